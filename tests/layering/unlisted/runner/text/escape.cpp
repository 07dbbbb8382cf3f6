// A text unit in a folder with a row, whose includes are all allowed.
#include "platform/error.hpp"
#include "runner/text/utf8.hpp"
