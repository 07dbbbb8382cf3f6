// A text unit that reaches up into the report folder through an angle-bracket
// include, beside system and library headers that are no concern of the check.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <runner/report/reporter.hpp>
#include <string>

#include "runner/text/utf8.hpp"
