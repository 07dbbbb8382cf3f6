/*
 * Checks the writing of doubles and durations as plain decimal text without an exponent. Fixed
 * tables pin chosen values and the two ends of the range, and a run over pseudo-random values
 * checks the general rules by reading the text back. Durations are written as seconds under the
 * same rule that no needless zeros follow the point.
 */
#include "runner/text/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Shortest means the fewest digits that still give the same double, so 0.1 + 0.2 needs seventeen.
// Whole numbers have no point, and the sign of negative zero is kept.
TEST(PlainDecimal, WritesTheShortestDigitsWithoutExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {3.0, "3"},
        {2.0, "2"},
        {21.5, "21.5"},
        {0.0015, "0.0015"},
        {1e-9, "0.000000001"},
        {1.5e-7, "0.00000015"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {1e21, "1000000000000000000000"},
        {1.5e22, "15000000000000000000000"},
        {18446744073709551616.0, "18446744073709552000"},  // 2^64: the shortest digits, then zeros
        {-2.5, "-2.5"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::plain_decimal(c.value), c.text) << c.text;
}

TEST(PlainDecimal, ExtremesAreWrittenInFull) {
    const std::string smallest = runner::plain_decimal(std::numeric_limits<double>::denorm_min());
    // The smallest double has the shortest form 5e-324, so 323 zeros stand between the point and
    // the 5.
    EXPECT_EQ(smallest, "0." + std::string(323, '0') + "5");
    const std::string largest = runner::plain_decimal(std::numeric_limits<double>::max());
    // The largest double has 309 digits before the point: 17 significant ones, then 292 zeros.
    EXPECT_EQ(largest, "17976931348623157" + std::string(292, '0'));
}

// Over many values spread across the whole range: the text reads back as the
// same value, has no exponent, and has no superfluous zero after the point.
TEST(PlainDecimal, ReadsBackAsTheSameValue) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double value;
        // Using random bits as the double spreads the values over all exponents, which a uniform
        // range would not do.
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = runner::plain_decimal(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // A text without a point may rightly end in 0, as 20 does, so the rule applies only to
        // fractions.
        if (text.find('.') != std::string::npos) {
            ASSERT_NE(text.back(), '0') << text;
        }
        ++checked;
    }
    // Only about 1 in 2048 bit patterns is infinite or NaN, so nearly all 20000 must get this far.
    // The bound catches a loop that skips its work.
    EXPECT_GT(checked, 19000);
}

// Zeros right after the point are kept and those at the end are dropped: 1500us is 0.0015. One
// hour plus one nanosecond shows that a large whole part does not swallow the smallest fraction.
TEST(SecondsDecimal, WholeSecondsPlusNanoseconds) {
    EXPECT_EQ(runner::seconds_decimal(3s), "3");
    EXPECT_EQ(runner::seconds_decimal(nanoseconds(1)), "0.000000001");
    EXPECT_EQ(runner::seconds_decimal(1500us), "0.0015");
    EXPECT_EQ(runner::seconds_decimal(nanoseconds::zero()), "0");
    EXPECT_EQ(runner::seconds_decimal(21s + 500ms), "21.5");
    EXPECT_EQ(runner::seconds_decimal(1h + nanoseconds(1)), "3600.000000001");
    EXPECT_EQ(runner::seconds_decimal(nanoseconds(123456789)), "0.123456789");
}

}  // namespace
