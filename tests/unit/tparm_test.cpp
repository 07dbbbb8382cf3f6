/*
 * Checks expand_capability, which runs the small stack language inside terminal capability
 * strings: parameters and constants are pushed, operators pop them, and output sequences such as
 * %d print what they pop. Tables of capability, parameters and expected text go through expand(),
 * which folds an error into the text. The error table calls expand_capability itself to see both
 * message and kind.
 */
#include "runner/terminal/tparm.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runner::expand_capability;

struct Expansion {
    std::string capability;
    std::vector<std::int32_t> parameters;
    std::string expected;
};

std::string expand(const std::string& capability, const std::vector<std::int32_t>& parameters) {
    auto result = expand_capability(capability, parameters);
    if (!result) return "error: " + result.error().describe();
    return result.value();
}

// The colour string of 256-colour terminals: 30+c, 90+c-8, or 38;5;c.
const std::string XTERM_256_SETAF = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

// A parameter that was not passed and a variable that was not set both read as 0. Arithmetic wraps
// at 32 bits, so 2147483647 + 1 gives -2147483648. %A, %O and %! take a value as true when it is
// above zero, so %! turns -3 into 1. %c writes the low byte, and 0x142 prints B, but 0 is written
// as 0x80.
TEST(Tparm, ExpandsEveryOperator) {
    const std::vector<Expansion> cases = {
        {"plain \x1b[m text", {}, "plain \x1b[m text"},
        {"\x1b[3%p1%dm", {1}, "\x1b[31m"},
        {"100%%", {}, "100%"},
        {"%p1%c%p2%c", {65, 0x142}, "AB"},
        {"%p1%c", {0}, "\x80"},
        {"%'x'%c%'%'%c", {}, "x%"},
        {"%{42}%d,%{}%d,%{2147483647}%d", {}, "42,0,2147483647"},
        {"%p9%d", {1, 2}, "0"},
        {"%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d", {3, 4}, "7 -1 12"},
        {"%p1%p2%/%d %p1%p2%m%d", {-7, 2}, "-3 -1"},
        {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", {12, 10}, "8 14 6"},
        {"%{2147483647}%{1}%+%d %{65536}%{65536}%*%d", {}, "-2147483648 0"},
        {"%p1%p2%<%d%p1%p2%>%d%p1%p2%=%d%p1%p1%=%d", {1, 2}, "1001"},
        {"%p1%p2%A%d%p1%p2%O%d", {1, 2}, "11"},
        {"%p1%p2%A%d%p1%p2%O%d", {0, 5}, "01"},
        {"%p1%p2%A%d%p1%p2%O%d", {-1, -1}, "00"},
        {"%p1%!%d%p2%!%d%p3%!%d", {0, 5, -3}, "101"},
        {"%p1%~%d", {0}, "-1"},
        {"%i%p1%d;%p2%d;%p3%d", {0, 9, 7}, "1;10;7"},
        {"%p1%Pa%ga%ga%+%d%p2%PZ%gZ%d", {5, 3}, "103"},
        {"%ga%d%gZ%d", {}, "00"},
        {"%p1%o %p1%x %p1%X", {255}, "377 ff FF"},
        {"%p1%x", {-1}, "ffffffff"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.capability, c.parameters), c.expected) << c.capability;
}

// A colon comes before the flags - and +, since %- and %+ alone are operators. In %8.4d the
// precision adds zeros first and the width then adds spaces, so -42 becomes three spaces and
// -0042.
TEST(Tparm, FormatsNumbersAsPrintfDoes) {
    const std::vector<Expansion> cases = {
        {"[%p1%5d]", {42}, "[   42]"},
        {"[%p1%:-5d]", {42}, "[42   ]"},
        {"[%p1%:+d][%p2%:+d]", {42, -42}, "[+42][-42]"},
        {"[%p1% d]", {42}, "[ 42]"},
        {"[%p1%.4d][%p2%8.4d]", {42, -42}, "[0042][   -0042]"},
        {"[%p1%05d]", {42}, "[00042]"},
        {"[%p1%.0d]", {0}, "[]"},
        {"[%p1%#o][%p1%#x][%p1%#X]", {8}, "[010][0x8][0X8]"},
        {"[%p1%:-#8.3x]", {10}, "[0x00a   ]"},
        {"[%p1%:+x][%p1% x][%p1%#d]", {10}, "[a][a][10]"},
        {"[%p1%:d]", {7}, "[7]"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.capability, c.parameters), c.expected) << c.capability;
    // 65535 is the largest width and precision accepted; 65536 is an overflow error in the error
    // table further down.
    EXPECT_EQ(expand("%p1%65535d", {1}), std::string(65534, ' ') + "1");
    EXPECT_EQ(expand("%p1%.65535d", {1}), std::string(65534, '0') + "1");
}

TEST(Tparm, TakesTheBranchesOfNestedConditionals) {
    // Skipping a branch has to count inner %? and %; pairs. With parameters 0 and 1 the inner %e
    // must not be taken for the outer one, so the result is C.
    const std::string nested = "%?%p1%t%?%p2%tA%eB%;%eC%;.";
    const std::string chain = "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;";
    // %t tests for nonzero, so -5 takes the yes branch although %A and %O treat negative values as
    // false.
    const std::vector<Expansion> cases = {
        {"%?%p1%tyes%;.", {1}, "yes."},
        {"%?%p1%tyes%;.", {0}, "."},
        {"%?%p1%tyes%eno%;", {-5}, "yes"},
        {nested, {1, 1}, "A."},
        {nested, {1, 0}, "B."},
        {nested, {0, 1}, "C."},
        {chain, {1}, "one"},
        {chain, {2}, "two"},
        {chain, {3}, "other"},
        // A skipped part's "%%" is no "%e".
        {"%?%{0}%t%%e%e;x%;", {}, ";x"},
        {XTERM_256_SETAF, {1}, "\x1b[31m"},
        {XTERM_256_SETAF, {9}, "\x1b[91m"},
        {XTERM_256_SETAF, {200}, "\x1b[38;5;200m"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.capability, c.parameters), c.expected) << c.capability;
}

// Division and remainder by zero give 0. INT32_MIN / -1 has no 32-bit result and is undefined in
// C++, so it needs its own handling, which gives INT32_MIN with remainder 0.
TEST(Tparm, SettlesTheCasesTheFormatLeavesOpen) {
    const std::vector<Expansion> cases = {
        {"%p1%p2%/%d %p1%p2%m%d", {7, 0}, "0 0"},
        {"%p1%p2%/%d %p1%p2%m%d", {INT32_MIN, -1}, "-2147483648 0"},
        // A sequence cut off by the end keeps what came before it.
        {"ab%", {}, "ab"},
        {"ab%p", {}, "ab"},
        {"ab%{12", {}, "ab"},
        {"ab%'x", {}, "ab"},
        {"ab%p1%:-5", {}, "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.capability, c.parameters), c.expected) << c.capability;
}

// An empty stack is reported before a wrong type, as %l shows with and without a constant pushed.
// The unknown byte 0xE9 is shown as the UTF-8 form of U+00E9, which keeps the message valid text.
TEST(Tparm, ReportsEachErrorWithItsMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%d", "stack is empty"},
        {"%c", "stack is empty"},
        {"%{1}%+", "stack is empty"},
        {"%!", "stack is empty"},
        {"%?%t", "stack is empty"},
        {"%Pa", "stack is empty"},
        {"%l", "stack is empty"},
        {"%s", "stack is empty"},
        {"%{1}%l", "a non-str was used with %l"},
        {"%{1}%s", "a non-str was used with %s"},
        {"%p0", "bad param number"},
        {"%pa", "bad param number"},
        {"%{1}%P1", "bad variable name in %P"},
        {"%g!", "bad variable name in %g"},
        {"%'ab'", "malformed character constant"},
        {"%{2147483648}", "int constant too large"},
        {"%{99999999999}", "int constant too large"},
        {"%{1a}", "bad int constant"},
        {"%{1}%65536d", "format width overflow"},
        {"%{1}%.65536d", "format precision overflow"},
        {"%{1}%5-d", "invalid format specifier"},
        {"%{1}%.5.d", "invalid format specifier"},
        {"%{1}%:z", "invalid format specifier"},
        {"%z", "unrecognized format option z"},
        {"%\xe9", "unrecognized format option \xc3\xa9"},
    };
    for (const auto& [capability, message] : cases) {
        auto result = expand_capability(capability);
        // ASSERT leaves the test here, because error() below needs a failed result.
        ASSERT_FALSE(result) << capability;
        EXPECT_EQ(result.error().describe(), message) << capability;
        EXPECT_EQ(result.error().kind, platform::ErrorKind::InvalidData) << capability;
    }
}

}  // namespace
