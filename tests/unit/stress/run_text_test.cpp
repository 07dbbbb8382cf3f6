// A schedule in the short words of the console and the reports.
#include "stress/report/run_text.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace stress {
namespace {

using std::chrono::microseconds;

// Each plan goes through schedule_text and the whole string is compared, so a changed space or
// digit fails the test as a changed word does.
TEST(RunSchedule, ShortTexts) {
    // The release counts from hook-check's start: 1.150 ms after send's exit less 1.150 ms is the
    // exit itself. The listener then runs for 0.150 ms.
    race_check::PacingPlan held{microseconds(1'150),
                                {},
                                race_check::TimedHold{microseconds(-1'150), microseconds(150)}};
    // Zero slice: one release, worded "until". Non-zero slice: "let run", then held again. The
    // offset's sign picks "before" or "after", and zero drops the distance.
    const struct {
        race_check::PacingPlan schedule;
        const char* text;
    } cases[] = {
        {race_check::PacingPlan::after_gap(microseconds(12'000)), "hook +12.000 ms"},
        {race_check::PacingPlan::after_gap(microseconds(-50)), "hook -0.050 ms"},
        {held,
         "hook +1.150 ms, listener held from send's start, let run 0.150 ms from 1.150 ms before hook-check's start, "
         "then held until hook-check's exit"},
        {{microseconds(0), {}, race_check::TimedHold{microseconds(2'500'000), {}}},
         "hook +0.000 ms, listener held from send's start until 2500.000 ms after hook-check's start"},
        {{microseconds(800), {}, race_check::TimedHold{microseconds(-800), {}}},
         "hook +0.800 ms, listener held from send's start until 0.800 ms before hook-check's start"},
        {{microseconds(0), {}, race_check::TimedHold{microseconds(0), microseconds(60)}},
         "hook +0.000 ms, listener held from send's start, let run 0.060 ms from hook-check's start, then held until "
         "hook-check's exit"},
    };
    for (const auto& c : cases) EXPECT_EQ(schedule_text(c.schedule), c.text);
}

}  // namespace
}  // namespace stress
