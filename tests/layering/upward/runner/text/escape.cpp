// A text unit that reaches up into the report folder.
#include "platform/error.hpp"
#include "runner/report/reporter.hpp"
#include "runner/text/utf8.hpp"
#include "sibling.hpp"
