/*
 * Covers how time limits are read from three environment variables, how a duration is placed
 * against them, and how times are printed. Tests on the fixture change process-wide variables, so
 * they must set them before calling time_limits_from_environment. The TimeLimits tests build their
 * limits by hand. There a kind of check selects a threshold, the threshold sorts a duration into a
 * class, and a passing outcome may be turned into a failure.
 */
#include "runner/check/time_limits.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "raised_text.hpp"
#include "runner/failure/failure.hpp"
#include "scoped_environment.hpp"

namespace {

using namespace std::chrono_literals;
using runner::CheckKind;
using runner::CheckOutcome;
using runner::Duration;
using runner::TimeClass;
using runner::TimeLimits;
using runner::TimeThreshold;

class TimeLimitsFromEnvironment : public ::testing::Test {
protected:
    TimeLimitsFromEnvironment() {
        // A value left in the shell that starts the tests would otherwise replace the defaults, or
        // raise an error in tests that set just one of the three.
        environment.remove("CHECK_TIME_UNIT");
        environment.remove("CHECK_TIME_INTEGRATION");
        environment.remove("CHECK_TIME_DOCTEST");
    }
    ScopedEnvironment environment;
};

TEST_F(TimeLimitsFromEnvironment, AbsentVariablesGiveTheDefaults) {
    const TimeLimits limits = runner::time_limits_from_environment(true);
    EXPECT_TRUE(limits.ensure);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(limits.unit, (TimeThreshold{50ms, 100ms}));
    EXPECT_EQ(limits.integration, (TimeThreshold{500ms, 1000ms}));
    EXPECT_EQ(limits.doc, (TimeThreshold{500ms, 1000ms}));
    EXPECT_FALSE(runner::time_limits_from_environment(false).ensure);
}

TEST_F(TimeLimitsFromEnvironment, EachVariableSetsItsOwnKind) {
    environment.set("CHECK_TIME_UNIT", "1,2");
    environment.set("CHECK_TIME_INTEGRATION", "3,4");
    environment.set("CHECK_TIME_DOCTEST", "5,6");
    const TimeLimits limits = runner::time_limits_from_environment(false);
    EXPECT_EQ(limits.unit, (TimeThreshold{1ms, 2ms}));
    EXPECT_EQ(limits.integration, (TimeThreshold{3ms, 4ms}));
    EXPECT_EQ(limits.doc, (TimeThreshold{5ms, 6ms}));
}

// A pair is a warning time and a critical time in milliseconds. The two may be equal, zero is
// allowed, and a leading plus sign is accepted.
TEST_F(TimeLimitsFromEnvironment, AcceptedValues) {
    const struct {
        const char* value;
        TimeThreshold expected;
    } cases[] = {
        {"500,2000", {500ms, 2000ms}},
        {"500,500", {500ms, 500ms}},
        {"+500,+2000", {500ms, 2000ms}},
        {"0,0", {0ms, 0ms}},
    };
    for (const auto& c : cases) {
        environment.set("CHECK_TIME_INTEGRATION", c.value);
        EXPECT_EQ(runner::time_limits_from_environment(false).integration, c.expected) << c.value;
    }
}

// The text is split at the first comma, so "500,2000,3000" gives "500" and "2000,3000", and the
// second part is refused as a number. Spaces are not trimmed, a minus sign is refused, and twenty
// nines in a row are reported like any other non-number.
TEST_F(TimeLimitsFromEnvironment, MalformedValuesRaiseTheirMessage) {
    const std::string no_comma =
        "Duration variable CHECK_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got ";
    const std::string not_a_number =
        "Duration value in variable CHECK_TIME_INTEGRATION is expected to be a number, but got ";
    const std::string warn_above = "Test execution warn time should be less or equal to the critical time";
    const struct {
        const char* value;
        std::string message;
    } cases[] = {
        {"500", no_comma + "500"},
        {"", no_comma},
        {"500,2000,3000", not_a_number + "2000,3000"},
        {",2000", not_a_number},
        {" 500,2000", not_a_number + " 500"},
        {"500, 2000", not_a_number + " 2000"},
        {"x,y", not_a_number + "x"},
        {"-1,2", not_a_number + "-1"},
        {"2000,500", warn_above},
        {"99999999999999999999,1", not_a_number + "99999999999999999999"},
    };
    for (const auto& c : cases) {
        environment.set("CHECK_TIME_INTEGRATION", c.value);
        EXPECT_EQ(raised_text([] { runner::time_limits_from_environment(false); }), c.message) << c.value;
    }
}

TEST_F(TimeLimitsFromEnvironment, VariablesAreReadUnitFirstAndNonUtf8CountsAsAbsent) {
    // Both variables hold a value without a comma, and the message names the unit one, which shows
    // that it is read first.
    environment.set("CHECK_TIME_DOCTEST", "1");
    environment.set("CHECK_TIME_UNIT", "2");
    EXPECT_EQ(raised_text([] { runner::time_limits_from_environment(false); }),
              "Duration variable CHECK_TIME_UNIT expected to have 2 numbers separated by comma, but got 2");

    // The byte 0xFF cannot occur in UTF-8, so the value counts as unset and gives 50 and 100 ms
    // instead of an error. The doctest variable has to go as well, since its "1" would still
    // raise.
    environment.set("CHECK_TIME_UNIT", "\xff,1");
    environment.remove("CHECK_TIME_DOCTEST");
    EXPECT_EQ(runner::time_limits_from_environment(false).unit, (TimeThreshold{50ms, 100ms}));
}

TEST(TimeLimits, ThresholdOfEachKind) {
    const TimeLimits limits{false, {1ms, 2ms}, {3ms, 4ms}, {5ms, 6ms}};
    EXPECT_EQ(runner::threshold_for(limits, CheckKind::Unit), (TimeThreshold{1ms, 2ms}));
    EXPECT_EQ(runner::threshold_for(limits, CheckKind::Integration), (TimeThreshold{3ms, 4ms}));
    EXPECT_EQ(runner::threshold_for(limits, CheckKind::Doc), (TimeThreshold{5ms, 6ms}));
    // Unknown has no threshold among the limits passed in; it gets 60 and 120 seconds instead.
    EXPECT_EQ(runner::threshold_for(limits, CheckKind::Unknown), (TimeThreshold{60s, 120s}));
}

// A limit is reached when the time equals it: 500 ms is already a warning for an integration
// check, and one nanosecond less is still normal.
TEST(TimeLimits, ClassReachedAtEquality) {
    const TimeLimits limits{false, {50ms, 100ms}, {500ms, 1000ms}, {500ms, 1000ms}};
    const struct {
        CheckKind kind;
        Duration time;
        TimeClass expected;
    } cases[] = {
        {CheckKind::Integration, 0ns, TimeClass::Normal},
        {CheckKind::Integration, 500ms - 1ns, TimeClass::Normal},
        {CheckKind::Integration, 500ms, TimeClass::Warning},
        {CheckKind::Integration, 1000ms - 1ns, TimeClass::Warning},
        {CheckKind::Integration, 1000ms, TimeClass::Critical},
        {CheckKind::Unit, 100ms, TimeClass::Critical},
        {CheckKind::Unit, 99ms, TimeClass::Warning},
        {CheckKind::Unknown, 60s, TimeClass::Warning},
        {CheckKind::Unknown, 120s, TimeClass::Critical},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner::time_class(limits, c.kind, c.time), c.expected) << c.time.count() << "ns";
    }
}

TEST(TimeLimits, OnlyAPassingCheckAtItsCriticalTimeFailsAndOnlyWhenEnsured) {
    TimeLimits limits{true, {50ms, 100ms}, {500ms, 1000ms}, {500ms, 1000ms}};
    using Kind = CheckOutcome::Kind;
    // The limits are captured by reference, so clearing ensure further down changes what later
    // calls of this helper see.
    const auto after = [&](const CheckOutcome& outcome, Duration time) {
        return runner::apply_time_limit(outcome, limits, CheckKind::Integration, time).kind;
    };
    EXPECT_EQ(after(CheckOutcome::ok(), 1000ms), Kind::TimeLimitExceeded);
    EXPECT_EQ(after(CheckOutcome::ok(), 1000ms - 1ns), Kind::Ok);
    EXPECT_EQ(after(CheckOutcome::failed(), 5s), Kind::Failed);
    EXPECT_EQ(runner::apply_time_limit(CheckOutcome::failed_with_message("m"), limits, CheckKind::Unit, 5s).message,
              "m");
    EXPECT_EQ(after(CheckOutcome::ignored(), 5s), Kind::Ignored);
    // 119 s is over the warning time of an unknown kind but under its critical 120 s, so the check
    // still passes.
    EXPECT_EQ(runner::apply_time_limit(CheckOutcome::ok(), limits, CheckKind::Unknown, 119s).kind, Kind::Ok);

    limits.ensure = false;
    EXPECT_EQ(after(CheckOutcome::ok(), 5s), Kind::Ok);
}

// Times are rounded to the nearest millisecond, not cut: 1499999 ns gives 0.001s and 1500000 ns
// gives 0.002s. Rounding can carry into the seconds, as 999.5 ms becomes 1.000s.
TEST(TimeText, CheckTimeHasThreeDecimals) {
    const struct {
        Duration time;
        const char* text;
    } cases[] = {
        {0ns, "0.000s"},       {15ms, "0.015s"},        {1250ms, "1.250s"},       {1499999ns, "0.001s"},
        {1500000ns, "0.002s"}, {999500000ns, "1.000s"}, {3723456789ns, "3.723s"}, {123456789012ns, "123.457s"},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::check_time_text(c.time), c.text) << c.time.count() << "ns";
}

// Here the rounding is to hundredths: 4999999 ns shows as 0.00s and 5000000 ns as 0.01s. Long runs
// stay in seconds, so an hour is 3600.00s.
TEST(TimeText, RunTimeHasTwoDecimals) {
    const struct {
        Duration time;
        const char* text;
    } cases[] = {
        {0ns, "0.00s"},   {48200ms, "48.20s"}, {4999999ns, "0.00s"}, {5000000ns, "0.01s"},
        {995ms, "1.00s"}, {90ms, "0.09s"},     {3600s, "3600.00s"},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::run_time_text(c.time), c.text) << c.time.count() << "ns";
}

}  // namespace
