// A run's schedule recorded in its JSON object, read back and found again by the run's index.
#include "stress/records/schedule_json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "stress/plan/alignment.hpp"
#include "stress/records/record_lines.hpp"
#include "tests/unit/stress/slice_estimate.hpp"

namespace stress {
namespace {

using std::chrono::microseconds;

// Wraps a schedule in a run line written by hand. The outer index is separate from the schedule's
// own, so one schedule can stand under several run numbers, and the class is fixed as duplicate,
// which the replay test below relies on.
std::string run_object(const RunSchedule& schedule, std::uint64_t index = 4) {
    return R"({"type":"run","index":)" + std::to_string(index) + R"(,"class":"duplicate","schedule":)" +
           schedule_json(schedule) + "}";
}

TEST(RunSchedule, RecordedAndReadBack) {
    const RunSchedule uniform{9, 4, Strategy::Uniform, race_check::PacingPlan::after_gap(microseconds(7'000))};
    // Times are whole microseconds, and an absent hold or calls is written as null rather than
    // left out.
    EXPECT_EQ(
        schedule_json(uniform),
        R"({"seed":9,"index":4,"strategy":"uniform","hook_after_send_us":7000,"expected_send_us":0,"hold":null,"calls":null})");
    // The seed is the largest 64-bit value, which a signed integer or a double could not carry
    // exactly. The pacing was drawn from seed 3 instead, so reading back must take it from the
    // record and not draw it again from the recorded seed.
    const RunSchedule aligned{18446744073709551615ULL, 4, Strategy::Aligned,
                              aligned_schedule(slice_estimate(500, 200), 3, 4)};
    // The quotes inside the call's name must be escaped in the JSON and restored on reading.
    race_check::PacingPlan two_holds;
    two_holds.call_holds = race_check::CallHolds{race_check::CallRef{"rename a \"q\" -> b", 2},
                                                 race_check::CallRef{"flock LOCK_EX db", 1}, microseconds(80'000)};
    race_check::PacingPlan hook_held;
    hook_held.call_holds = race_check::CallHolds{race_check::CallRef::before_any(),
                                                 race_check::CallRef{"openat inbox", 3}, microseconds(1)};
    const RunSchedule call_hold{5, 2, Strategy::CallHold, two_holds};
    EXPECT_EQ(schedule_json(call_hold),
              R"({"seed":5,"index":2,"strategy":"call-hold","hook_after_send_us":0,"expected_send_us":0,"hold":null,)"
              R"("calls":{"listener":{"call":"rename a \"q\" -> b","occurrence":2},)"
              R"("hook":{"call":"flock LOCK_EX db","occurrence":1},"bound_us":80000}})");
    // The reason is streamed into the failure message, so a schedule that cannot be read says why.
    for (const auto& schedule : {uniform, aligned, call_hold, RunSchedule{5, 3, Strategy::CallHold, hook_held}}) {
        std::string reason;
        EXPECT_EQ(schedule_from_run_object(nlohmann::json::parse(run_object(schedule)), reason), schedule) << reason;
    }
    // Each row pins the full reason. The first includes the JSON library's own message, so a
    // change of its wording shows up here. The two values of 60000001 lie one microsecond past the
    // minute of 60,000,000.
    const struct {
        const char* object;
        const char* reason;
    } malformed[] = {
        {R"({"type":"run"})", "malformed schedule: [json.exception.out_of_range.403] key 'schedule' not found"},
        {R"({"schedule":{"seed":1,"index":0,"strategy":"fast","hook_after_send_us":0,"expected_send_us":0,"hold":null}})",
         "malformed schedule: unknown strategy"},
        {R"({"schedule":{"seed":1,"index":0,"strategy":"uniform","hook_after_send_us":60000001,"expected_send_us":0,"hold":null}})",
         "malformed schedule: hook_after_send_us is beyond a minute"},
        {R"({"schedule":{"seed":1,"index":0,"strategy":"aligned","hook_after_send_us":0,"expected_send_us":0,"hold":{"release_after_hook_us":0,"slice_us":-5}}})",
         "malformed schedule: slice_us is negative"},
        {R"({"schedule":{"seed":1,"index":0,"strategy":"call-hold","hook_after_send_us":0,"expected_send_us":0,"hold":null,"calls":{"listener":null,"hook":null,"bound_us":60000001}}})",
         "malformed schedule: bound_us is not within a minute"},
    };
    for (const auto& m : malformed) {
        std::string reason;
        EXPECT_FALSE(schedule_from_run_object(nlohmann::json::parse(m.object), reason));
        EXPECT_EQ(reason, m.reason);
    }
}

TEST(Replay, FindsTheRunByIndexAmongTheLines) {
    const RunSchedule schedule{5, 14, Strategy::Aligned, aligned_schedule(slice_estimate(500, 200), 5, 14)};
    // The index asked for is the run line's own: both runs carry a schedule with index 14, yet
    // only the second line is run 14. The summary line has no index and must not disturb the
    // search.
    const std::string file =
        run_object(schedule, 1) + "\n" + run_object(schedule, 14) + "\n" + R"({"type":"summary","runs":2})" + "\n";
    const auto found = RecordLines(file).run_to_replay(14);
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(found));
    EXPECT_EQ(std::get<RunToReplay>(found).schedule, schedule);
    EXPECT_EQ(std::get<RunToReplay>(found).run_class, RunClass::Duplicate);
    // A missing run comes back as the string alternative, holding the message for the user.
    EXPECT_EQ(std::get<std::string>(RecordLines(file).run_to_replay(4)), "no run with index 4");
}

}  // namespace
}  // namespace stress
