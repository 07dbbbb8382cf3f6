// Schedules: their draw from a seed, the aligned strategy's arithmetic, and
// their texts and records.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "stress/plan/alignment.hpp"
#include "stress/records/campaign_codec.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/schedule_json.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "stress/records/types/campaign.hpp"
#include "stress/report/replay_text.hpp"
#include "stress/report/run_text.hpp"

namespace stress {
namespace {

using std::chrono::microseconds;

// Centre and step vary by test. The floor of 10 and the ceiling of 4,000 microseconds stay fixed,
// and the clamping checks below count on that floor.
SliceEstimate estimate(std::int64_t center, std::int64_t step) {
    SliceEstimate e;
    e.center = center;
    e.step = step;
    e.floor = 10;
    e.ceiling = 4'000;
    e.expected_send = 3'000;
    return e;
}

// Two calls with equal arguments must agree, so the draw may depend on nothing but the estimate,
// the seed and the index. Replaying and comparing runs rest on this.
TEST(AlignedSchedule, SameSeedAndIndexSameScheduleWithinTheStepAndOnTime) {
    const auto e = estimate(500, 200);
    std::set<std::int64_t> slices;
    for (std::uint64_t index = 0; index < 200; ++index) {
        const auto schedule = aligned_schedule(e, 7, index);
        EXPECT_EQ(schedule, aligned_schedule(e, 7, index));
        // ASSERT rather than EXPECT, because the next lines dereference the optional hold.
        ASSERT_TRUE(schedule.listener_hold);
        const auto slice = schedule.listener_hold->slice.count();
        // Centre 500 with step 200 allows 300 to 700, both ends included.
        EXPECT_GE(slice, 300);
        EXPECT_LE(slice, 700);
        // Released at send's exit; hook-check starts a millisecond after the slice.
        EXPECT_EQ(schedule.hook_after_send, microseconds(slice + 1'000));
        // With a slice of 450, hook-check starts 1,450 after send's exit and the release is 1,450
        // before that start, so at the exit. The listener is stopped again at 450, a full
        // millisecond before hook-check begins.
        EXPECT_EQ(schedule.listener_hold->release_after_hook, -schedule.hook_after_send);
        EXPECT_EQ(schedule.expected_send, microseconds(3'000));
        slices.insert(slice);
    }
    // The range has 401 whole values for 200 draws, so some repeats are expected. More than 100
    // distinct ones still rules out a draw that ignores the index.
    EXPECT_GT(slices.size(), 100u) << "the draws hardly differ";
    EXPECT_NE(aligned_schedule(e, 7, 3), aligned_schedule(e, 8, 3));
    // A slice is never shorter than the floor, however the step reaches.
    for (std::uint64_t index = 0; index < 50; ++index) {
        // Centre 20 less step 400 reaches down to -380, so without the floor many of these draws
        // would be negative.
        EXPECT_GE(aligned_schedule(estimate(20, 400), 1, index).listener_hold->slice.count(), 10);
    }
}

TEST(AlignedSchedule, StaircaseMovesTowardsTheHandOver) {
    // Every row starts at centre 500, step 100. The reversal goes to 600, halves the step to 50
    // and comes back to 550. Three the same way go 400, 300, then double the step to 200 and land
    // on 100. The duplicate moves the centre halfway from 500 to its slice of 300, so to 400, and
    // cuts the step to three quarters.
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
        // A fresh estimate for each row, since move_slice changes it in place and one row's steps
        // would otherwise leak into the next.
        auto e = estimate(500, 100);
        // The slice of 300 shows in the duplicate row's result; a plain delivery moves from the
        // centre, so 500 becomes 400 and not 200.
        for (const auto run_class : c.runs) move_slice(e, run_class, 300);
        EXPECT_EQ(e.center, c.center) << c.what;
        EXPECT_EQ(e.step, c.step) << c.what;
    }
    auto e = estimate(30, 100);
    // 30 less 100 would be -70, which is raised to the floor of 10.
    move_slice(e, RunClass::ViaStream, 30);
    EXPECT_EQ(e.center, 10) << "the centre stays above the floor";
}

// A run the aligner learns from: the measuring run (hook-check's latency
// only), or a judged run under `schedule` whose listener `held` or not.
RunRecord aligned_run(const RunSchedule& schedule, RunClass run_class, bool held) {
    // Hook-check runs from 10 ms to 30 ms and exits with 0, which gives a latency of 20 ms. No
    // listener or send times are set, so the aligner has only that one to learn from.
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
    // Three aligners with one seed, so any difference between their schedules comes from what they
    // were taught.
    Aligner untaught(7), taught_unheld(7), taught(7);
    // Pointers, so that the loop teaches the aligners themselves and not copies.
    for (Aligner* aligner : {&untaught, &taught_unheld, &taught}) {
        aligner->learn(aligned_run(aligner->schedule_for(0), RunClass::ViaHookCheck, true));
    }
    const auto first = taught.schedule_for(1);
    // A positive slice shows that run 1 is already an aligned run with a held listener. Otherwise
    // a failed hold would have nothing to spoil.
    ASSERT_TRUE(first.pacing.listener_hold && first.pacing.listener_hold->slice.count() > 0);
    // Each makes its estimate now, from the measuring run alone.
    EXPECT_EQ(untaught.schedule_for(1), first);
    EXPECT_EQ(taught_unheld.schedule_for(1), first);
    // The two lessons differ in nothing but whether the hold worked; the class, ViaStream, would
    // shorten the slice.
    taught_unheld.learn(aligned_run(first, RunClass::ViaStream, false));
    taught.learn(aligned_run(first, RunClass::ViaStream, true));
    // After the failed hold the next schedule equals that of the aligner which learned nothing
    // from run 1.
    EXPECT_EQ(taught_unheld.schedule_for(2), untaught.schedule_for(2));
    // The counter-check: the same run with a working hold does move the slice, so the equality
    // above does not come from learn ignoring every run.
    EXPECT_NE(taught.schedule_for(2), untaught.schedule_for(2));
}

TEST(AlignedSchedule, FirstEstimateFromTheProductsLatencies) {
    ProductLatencies latencies;
    // The quickest delivery, 400, stands in the middle, so taking the first or last entry would
    // fail. Half of it gives the centre of 200. The expected send of 3,000 is the middle of the
    // three send times.
    latencies.listener = {900, 400, 700};
    latencies.hook = {8'000};
    latencies.send = {2'000, 3'000, 4'000};
    const auto e = first_estimate(latencies);
    EXPECT_EQ(e.center, 200) << "half the quickest delivery";
    EXPECT_EQ(e.step, 100);
    EXPECT_EQ(e.expected_send, 3'000);
    // With no delivery on record the centre falls back on hook-check's 8,000, a quarter of which
    // is 2,000.
    latencies.listener.clear();
    EXPECT_EQ(first_estimate(latencies).center, 2'000) << "without a delivery: a quarter of hook-check's run";
}

TEST(RunSchedule, ShortTexts) {
    race_check::PacingPlan held{microseconds(1'150),
                                {},
                                race_check::TimedHold{microseconds(-1'150), microseconds(150)}};
    // Microseconds are shown as milliseconds with three decimals and an explicit sign, so -50
    // reads -0.050. Large values get no thousands separator: 2'500'000 reads 2500.000.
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

// The index defaults to 4 and goes on the run line alone; the schedule keeps whatever index it was
// built with.
std::string run_object(const RunSchedule& schedule, std::uint64_t index = 4) {
    return R"({"type":"run","index":)" + std::to_string(index) + R"(,"class":"duplicate","schedule":)" +
           schedule_json(schedule) + "}";
}

TEST(RunSchedule, RecordedAndReadBack) {
    const RunSchedule uniform{9, 4, Strategy::Uniform, race_check::PacingPlan::after_gap(microseconds(7'000))};
    EXPECT_EQ(
        schedule_json(uniform),
        R"({"seed":9,"index":4,"strategy":"uniform","hook_after_send_us":7000,"expected_send_us":0,"hold":null,"calls":null})");
    // Seed and pacing deliberately disagree here, 2^64 - 1 against a draw from 3, so both must
    // survive the round trip independently.
    const RunSchedule aligned{18446744073709551615ULL, 4, Strategy::Aligned,
                              aligned_schedule(estimate(500, 200), 3, 4)};
    race_check::PacingPlan two_holds;
    two_holds.call_holds = race_check::CallHolds{race_check::CallRef{"rename a \"q\" -> b", 2},
                                                 race_check::CallRef{"flock LOCK_EX db", 1}, microseconds(80'000)};
    // One side is a named call and the other before_any(), which must also come back equal. The
    // bound of one microsecond is small but accepted.
    race_check::PacingPlan hook_held;
    hook_held.call_holds = race_check::CallHolds{race_check::CallRef::before_any(),
                                                 race_check::CallRef{"openat inbox", 3}, microseconds(1)};
    const RunSchedule call_hold{5, 2, Strategy::CallHold, two_holds};
    EXPECT_EQ(schedule_json(call_hold),
              R"({"seed":5,"index":2,"strategy":"call-hold","hook_after_send_us":0,"expected_send_us":0,"hold":null,)"
              R"("calls":{"listener":{"call":"rename a \"q\" -> b","occurrence":2},)"
              R"("hook":{"call":"flock LOCK_EX db","occurrence":1},"bound_us":80000}})");
    for (const auto& schedule : {uniform, aligned, call_hold, RunSchedule{5, 3, Strategy::CallHold, hook_held}}) {
        std::string reason;
        EXPECT_EQ(schedule_from_run_object(nlohmann::json::parse(run_object(schedule)), reason), schedule) << reason;
    }
    // Rows two to four have no calls key, yet the reason must name the value that is wrong and not
    // the missing key.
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
        // Declared inside the loop, so a reason left by one row cannot satisfy the next.
        std::string reason;
        EXPECT_FALSE(schedule_from_run_object(nlohmann::json::parse(m.object), reason));
        EXPECT_EQ(reason, m.reason);
    }
}

TEST(Replay, FindsTheRunByIndexAmongTheLines) {
    const RunSchedule schedule{5, 14, Strategy::Aligned, aligned_schedule(estimate(500, 200), 5, 14)};
    const std::string file =
        run_object(schedule, 1) + "\n" + run_object(schedule, 14) + "\n" + R"({"type":"summary","runs":2})" + "\n";
    const auto found = RecordLines(file).run_to_replay(14);
    // std::get throws on the wrong alternative, so the test stops here if the search returned its
    // error string.
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(found));
    EXPECT_EQ(std::get<RunToReplay>(found).schedule, schedule);
    EXPECT_EQ(std::get<RunToReplay>(found).run_class, RunClass::Duplicate);
    EXPECT_EQ(std::get<std::string>(RecordLines(file).run_to_replay(4)), "no run with index 4");
}

TEST(Replay, Texts) {
    const RunSchedule schedule{5,
                               14,
                               Strategy::Aligned,
                               {microseconds(1'150),
                                {},
                                race_check::TimedHold{microseconds(-1'150), microseconds(150)}}};
    // Index 14 is run #15 in the text, which counts from one, while the command's --index below
    // keeps the recorded 14.
    EXPECT_EQ(replay_plan_line("runs.json", {schedule, RunClass::Duplicate}, 10, 2),
              "stream_hook_race_stress: replaying run #15 of runs.json 10 times, 2 at once (aligned schedule, seed 5: "
              "hook +1.150 ms, listener held from send's start, let run 0.150 ms from 1.150 ms before hook-check's "
              "start, then held until hook-check's exit)\n");
    // 6 + 3 + 1 makes the 10 in "3 of 10", so the bound hit counts as an attempt. Classes with no
    // runs are left out of the list.
    ClassCounts counts;
    counts.add(RunClass::ViaStream, 6);
    counts.add(RunClass::Duplicate, 3);
    counts.add(RunClass::BoundHit, 1);
    EXPECT_EQ(replay_result_line(RunClass::Duplicate, counts),
              "reproduced 3 of 10 times (duplicate); via stream 6, duplicate 3, bound hit 1\n");
    RunRecord violation;
    violation.index = 14;
    violation.schedule = schedule;
    Campaign campaign;
    campaign.product = "/opt/quarn";
    // The record named by its absolute path, so the command works from any folder.
    EXPECT_EQ(replay_command({violation, campaign, "", "out/../runs.json"}),
              shell_command({"stream_hook_race_stress", "--replay",
                             (std::filesystem::current_path() / "runs.json").string(), "--index", "14", "-n", "10",
                             "--product", "/opt/quarn"}));
    // The program name is state that outlasts this call and shapes later replay commands. Its
    // space forces quotes around it, while /opt/quarn needs none.
    set_replay_program("/opt/my tools/stream_hook_race_stress");
    // On POSIX: '/data/my runs'\''s.json'; on Windows the same path on the current drive.
    const std::string runs =
        shell_quoted(std::filesystem::absolute("/data/my runs's.json").lexically_normal().string());
    EXPECT_EQ(replay_command({violation, campaign, "", "/data/my runs's.json"}),
              "'/opt/my tools/stream_hook_race_stress' --replay " + runs + " --index 14 -n 10 --product /opt/quarn");
    // Puts the name back, as the commands built by later tests in the same process would otherwise
    // start with the other path.
    set_replay_program("stream_hook_race_stress");
    // With no record path there is nothing to replay from, so the text tells the user which
    // options would have recorded the schedule.
    EXPECT_EQ(replay_command({violation, campaign, "", ""}),
              "none: run with --json FILE or --keep DIR to record the schedule");
    // The timing text comes from the schedule alone here, since the record has no timeline and no
    // gap set.
    EXPECT_EQ(timing_text(violation),
              "hook +1.150 ms, listener held from send's start, let run 0.150 ms from 1.150 ms before hook-check's "
              "start, then held until hook-check's exit");
}

}  // namespace
}  // namespace stress
