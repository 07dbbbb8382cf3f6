// The aligned strategy's arithmetic: its draw from a seed, its staircase and its first estimate.
#include "stress/plan/alignment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "tests/unit/stress/slice_estimate.hpp"

namespace stress {
namespace {

using std::chrono::microseconds;

// An estimate of centre 500 and step 200 allows slices from 500 - 200 = 300 to 500 + 200 = 700
// microseconds. The schedule depends on estimate, seed and index alone, so asking twice must give
// equal schedules; that is what lets a run be replayed.
TEST(AlignedSchedule, SameSeedAndIndexSameScheduleWithinTheStepAndOnTime) {
    const auto e = slice_estimate(500, 200);
    std::set<std::int64_t> slices;
    for (std::uint64_t index = 0; index < 200; ++index) {
        const auto schedule = aligned_schedule(e, 7, index);
        EXPECT_EQ(schedule, aligned_schedule(e, 7, index));
        ASSERT_TRUE(schedule.listener_hold);
        const auto slice = schedule.listener_hold->slice.count();
        EXPECT_GE(slice, 300);
        EXPECT_LE(slice, 700);
        // Released at send's exit; hook-check starts a millisecond after the slice.
        EXPECT_EQ(schedule.hook_after_send, microseconds(slice + 1'000));
        // The release is counted from hook-check's start, so the negated delay lands on send's
        // exit: a slice of 300 starts hook-check 1,300 after send and releases the listener 1,300
        // before that.
        EXPECT_EQ(schedule.listener_hold->release_after_hook, -schedule.hook_after_send);
        EXPECT_EQ(schedule.expected_send, microseconds(3'000));
        slices.insert(slice);
    }
    // The range holds 401 whole microseconds, so 200 draws must repeat some; 100 distinct values
    // is a loose floor.
    EXPECT_GT(slices.size(), 100u) << "the draws hardly differ";
    EXPECT_NE(aligned_schedule(e, 7, 3), aligned_schedule(e, 8, 3));
    // A slice is never shorter than the floor, however the step reaches.
    for (std::uint64_t index = 0; index < 50; ++index) {
        // Centre 20 less step 400 would reach -380; the draw is held at 10 or more.
        EXPECT_GE(aligned_schedule(slice_estimate(20, 400), 1, index).listener_hold->slice.count(), 10);
    }
}

TEST(AlignedSchedule, StaircaseMovesTowardsTheHandOver) {
    const struct {
        const char* what;
        std::vector<RunClass> runs;
        std::int64_t center, step;
    } cases[] = {
        {"the listener delivered: shorter", {RunClass::ViaStream}, 400, 100},
        {"hook-check delivered: longer", {RunClass::ViaHookCheck}, 600, 100},
        {"a reversal halves the step", {RunClass::ViaHookCheck, RunClass::ViaStream}, 550, 50},
        {"three one way double it", {RunClass::ViaStream, RunClass::ViaStream, RunClass::ViaStream}, 100, 200},
        {"failures move nothing", {RunClass::SetupFailure, RunClass::BoundHit}, 500, 100},
        {"a duplicate pulls the centre to its slice", {RunClass::Duplicate}, 400, 75},
    };
    for (const auto& c : cases) {
        auto e = slice_estimate(500, 100);
        // The slice of 300 matters to the duplicate row, where the centre goes halfway from 500 to
        // 300. The other moves start from the centre: a reversal goes 500 + 100 = 600, halves the
        // step, then 600 - 50 = 550. Three one way go 400, 300, then double the step before
        // moving, to 100.
        for (const auto run_class : c.runs) move_slice(e, run_class, 300);
        EXPECT_EQ(e.center, c.center) << c.what;
        EXPECT_EQ(e.step, c.step) << c.what;
    }
    auto e = slice_estimate(30, 100);
    // 30 - 100 would be negative; the centre stops at 10.
    move_slice(e, RunClass::ViaStream, 30);
    EXPECT_EQ(e.center, 10) << "the centre stays above the floor";
}

// A run the aligner learns from: the measuring run (hook-check's latency
// only), or a judged run under `schedule` whose listener `held` or not.
RunRecord aligned_run(const RunSchedule& schedule, RunClass run_class, bool held) {
    RunRecord record;
    record.schedule = schedule;
    record.run_class = run_class;
    record.observation.hook_started = std::chrono::milliseconds(10);
    record.observation.hook_exited = std::chrono::milliseconds(30);
    record.observation.hook_exit_code = 0;
    record.observation.hold_failed = !held;
    return record;
}

TEST(AlignedSchedule, ARunWhoseListenerCouldNotBeHeldMovesNoSlice) {
    // One seed for all three, so schedules can differ only through what each aligner has learned.
    Aligner untaught(7), taught_unheld(7), taught(7);
    for (Aligner* aligner : {&untaught, &taught_unheld, &taught}) {
        aligner->learn(aligned_run(aligner->schedule_for(0), RunClass::ViaHookCheck, true));
    }
    const auto first = taught.schedule_for(1);
    ASSERT_TRUE(first.pacing.listener_hold && first.pacing.listener_hold->slice.count() > 0);
    // Each makes its estimate now, from the measuring run alone.
    EXPECT_EQ(untaught.schedule_for(1), first);
    EXPECT_EQ(taught_unheld.schedule_for(1), first);
    // The two records differ in the hold flag alone, so the unheld one must leave its aligner
    // level with the one that learned nothing.
    taught_unheld.learn(aligned_run(first, RunClass::ViaStream, false));
    taught.learn(aligned_run(first, RunClass::ViaStream, true));
    EXPECT_EQ(taught_unheld.schedule_for(2), untaught.schedule_for(2));
    EXPECT_NE(taught.schedule_for(2), untaught.schedule_for(2));
}

TEST(AlignedSchedule, FirstEstimateFromTheProductsLatencies) {
    ProductLatencies latencies;
    latencies.listener = {900, 400, 700};
    latencies.hook = {8'000};
    latencies.send = {2'000, 3'000, 4'000};
    // The quickest delivery is the second entry, 400, so the input need not be sorted; half of it
    // is 200.
    const auto e = first_estimate(latencies);
    EXPECT_EQ(e.center, 200) << "half the quickest delivery";
    EXPECT_EQ(e.step, 100);
    EXPECT_EQ(e.expected_send, 3'000);
    latencies.listener.clear();
    // 8'000 / 4 = 2'000.
    EXPECT_EQ(first_estimate(latencies).center, 2'000) << "without a delivery: a quarter of hook-check's run";
}

}  // namespace
}  // namespace stress
