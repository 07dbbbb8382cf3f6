// The call-hold strategy's plan and words: the enumeration of one-hold
// schedules from the recorded claims, and where a held run's window lies.
#include <gtest/gtest.h>

#include "stress/plan/call_exploration.hpp"
#include "stress/report/race_window.hpp"

namespace stress {
namespace {

using race_check::CallHolds;
using race_check::CallRef;
using race_check::ObservedCall;
using std::chrono::microseconds;

// The tests feed hand-built runs to a CallExplorer and a hand-built trace to race_window_text, so
// no process is started. call() makes one traced call, judged_run() wraps two lists of them in a
// run record, and record_both_claims() plays the two recording runs that come before any one-hold
// schedule. From there a test takes schedules by index and hands back judged or failed runs
// through learn(). call() fixes the occurrence at 1, which fits lists where no identity repeats.
ObservedCall call(std::int64_t at_us, const std::string& identity, std::uint64_t flags = 0, bool held = false) {
    ObservedCall observed;
    observed.at = microseconds(at_us);
    observed.ref = CallRef{identity, 1};
    observed.flags = flags;
    observed.held = held;
    return observed;
}

// A judged run under `holds` whose claimants made these calls; the listener's
// line with the body at `body_line_us` (none when 0).
RunRecord judged_run(const CallHolds& holds, std::vector<ObservedCall> listener, std::vector<ObservedCall> hook,
                     RunClass run_class = RunClass::ViaStream, std::int64_t body_line_us = 0) {
    RunRecord record;
    // learn() is given nothing but this record, so the holds have to be in its schedule for the
    // explorer to know which schedule the run answers.
    record.schedule.strategy = Strategy::CallHold;
    record.schedule.scenario.call_holds = holds;
    record.run_class = run_class;
    auto& seen = record.observation;
    // The timeline starts at the clock's epoch, which puts the listener's line on the same scale
    // as the calls' own times.
    seen.timeline = std::make_shared<race_check::Timeline>(race_check::Timeline::Clock::time_point{});
    if (body_line_us > 0) {
        seen.timeline->record_at(race_check::TimelineEventKind::ListenerLine,
                                 race_check::Timeline::Clock::time_point{} + microseconds(body_line_us), true);
    }
    // With the first recording run's line at 5'000, the listener's claim lasts 5'000 - 1'000 = 4
    // ms from the send's exit; hook-check's lasts 25'000 - 20'000 = 5 ms. The bound expected
    // further down is built on these, so changing them changes it.
    seen.send_exited = microseconds(1'000);
    seen.hook_started = microseconds(20'000);
    seen.hook_exited = microseconds(25'000);
    seen.calls = race_check::CallTrace{std::move(listener), std::move(hook), {}};
    return record;
}

const std::vector<ObservedCall> listener_claim{call(2'000, "newfstatat stop"), call(3'000, "openat inbox/#.msg"),
                                               call(3'500, "flock LOCK_EX claim.lock"),
                                               call(4'000, "rename inbox/#.msg -> claimed/#.msg.listener"),
                                               call(9'000, "getdents64 inbox")};
// Both claims open files, but only the last call here carries non-zero flags. That is what moves
// it to the front of the expected order while the other openat stays among the ordinary calls.
const std::vector<ObservedCall> hook_claim{call(21'000, "getdents64 inbox"), call(22'000, "openat inbox/#.msg", 0),
                                           call(23'000, "openat claimed/#.log", 01 | 0100)};

// Hands out the two recording runs and learns both claims from them: the
// listener's four calls up to its line (the fifth came after it) and
// hook-check's three.
void record_both_claims(CallExplorer& explorer) {
    // Run 0 holds nobody, so the listener can claim. Run 1 holds the listener before any of its
    // calls, which leaves the claim to hook-check.
    const auto first = explorer.schedule_for(0);
    const auto second = explorer.schedule_for(1);
    EXPECT_EQ(first.scenario.call_holds, (CallHolds{std::nullopt, std::nullopt, first_hold_bound}));
    EXPECT_EQ(second.scenario.call_holds, (CallHolds{CallRef::before_any(), std::nullopt, first_hold_bound}));
    explorer.learn(judged_run(*first.scenario.call_holds, listener_claim, {}, RunClass::ViaStream, 5'000));
    explorer.learn(judged_run(*second.scenario.call_holds, {}, hook_claim, RunClass::ViaHookCheck));
}

TEST(CallExplorer, RecordsBothClaimsThenHoldsBeforeEachCallWritingCallsFirstThenLocks) {
    CallExplorer explorer(7);
    record_both_claims(explorer);
    // Four listener calls and three of hook-check's give 4 + 3 = 7 one-hold schedules, none judged
    // or violated yet.
    EXPECT_EQ(explorer.progress(), (ExplorationProgress{4, 3, 7, 0, 0}));
    std::vector<CallHolds> handed;
    // Indices 0 and 1 went to the recording runs, so the seven one-hold schedules are 2 to 8.
    for (std::uint64_t index = 2; index < 9; ++index)
        handed.push_back(*explorer.schedule_for(index).scenario.call_holds);
    const auto listener_at = [](const char* identity) { return CallRef{identity, 1}; };
    // Within each group the listener's calls come before hook-check's, in recorded order. A hold
    // on hook-check is paired with holding the listener before any call, as in the second
    // recording run.
    const std::vector<std::pair<std::optional<CallRef>, std::optional<CallRef>>> expected{
        {listener_at("rename inbox/#.msg -> claimed/#.msg.listener"), std::nullopt},
        {CallRef::before_any(), CallRef{"openat claimed/#.log", 1}},  // opened for writing: it may mark
        {listener_at("flock LOCK_EX claim.lock"), std::nullopt},      // a lock only guards the mark
        {listener_at("newfstatat stop"), std::nullopt},
        {listener_at("openat inbox/#.msg"), std::nullopt},
        {CallRef::before_any(), CallRef{"getdents64 inbox", 1}},
        {CallRef::before_any(), CallRef{"openat inbox/#.msg", 1}},
    };
    ASSERT_EQ(handed.size(), expected.size());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].listener, expected[i].first) << i;
        EXPECT_EQ(handed[i].hook, expected[i].second) << i;
        // A few times the longer claim (the listener's 4 ms, hook-check's 5 ms) and a floor.
        EXPECT_EQ(handed[i].bound, microseconds(4 * 5'000 + 50'000)) << i;
    }
    // Every one-hold schedule judged, one broken: complete, and said so.
    for (std::size_t i = 0; i < handed.size(); ++i) {
        // These runs carry no calls: the holds in the schedule and the run class are enough to be
        // counted. Only i = 0 is a duplicate, hence 7 judged and 1 violated.
        explorer.learn(judged_run(handed[i], {}, {}, i == 0 ? RunClass::Duplicate : RunClass::ViaStream));
    }
    EXPECT_EQ(explorer.progress(), (ExplorationProgress{4, 3, 7, 7, 1}));
    EXPECT_TRUE(explorer.progress().complete());
    // Then two holds each, drawn from the recorded calls.
    const auto drawn = *explorer.schedule_for(9).scenario.call_holds;
    // Only the shape of the draw is checked, not which calls were picked.
    EXPECT_TRUE(drawn.listener && drawn.listener->occurrence == 1 && drawn.hook);
}

TEST(CallExplorer, AScheduleWhoseRunWasNotJudgedRunsOnceMore) {
    CallExplorer explorer(7);
    record_both_claims(explorer);
    const auto first = *explorer.schedule_for(2).scenario.call_holds;
    RunRecord failed = judged_run(first, {}, {}, RunClass::ProductFailure);
    explorer.learn(failed);
    // A product failure is no verdict, so index 3 gets the schedule of index 2 again. After the
    // second failure index 4 moves on, which keeps a schedule that keeps failing from using up the
    // campaign.
    EXPECT_EQ(*explorer.schedule_for(3).scenario.call_holds, first);
    explorer.learn(failed);
    EXPECT_NE(*explorer.schedule_for(4).scenario.call_holds, first) << "retried once only";
    EXPECT_EQ(explorer.progress().one_hold_judged, 0u);
}

TEST(RaceWindow, NamesTheHeldCallItsPredecessorAndTheOtherClaimantsCallsMeanwhile) {
    race_check::CallTrace trace;
    trace.listener = {call(100, "openat inbox/#.msg"),
                      call(200, "rename inbox/#.msg -> claimed/#.msg.listener", 0, true),
                      call(900, "getdents64 inbox")};
    trace.hook = {call(150, "getdents64 inbox"), call(300, "openat inbox/#.msg"),
                  call(400, "rename inbox/#.msg -> claimed/#.msg.hook")};
    // The window runs from the held call's time to the same claimant's next call, here 200 to 900.
    // Hook-check's calls at 300 and 400 fall inside it and make the 2; the one at 150 came before
    // the hold and is left out.
    EXPECT_EQ(race_window_text(trace, RunClass::Duplicate),
              "the listener made `openat inbox/#.msg` and was held before `rename inbox/#.msg -> "
              "claimed/#.msg.listener`; hook-check made 2 calls meanwhile, up to `rename inbox/#.msg -> "
              "claimed/#.msg.hook`: the listener's claim is not atomic between these two calls");
    EXPECT_EQ(race_window_text(trace, RunClass::ViaHookCheck, false),
              "the listener made `openat inbox/#.msg` just before; hook-check made 2 calls meanwhile, up to "
              "`rename inbox/#.msg -> claimed/#.msg.hook`");
    trace.listener[1].held = false;
    // Without a held call there is no window to name, even for a duplicate.
    EXPECT_EQ(race_window_text(trace, RunClass::Duplicate), std::nullopt);
    trace.hook[0].held = true;
    // Hook-check's first call has no predecessor to name. Its window is 150 to 300, so of the
    // listener's calls at 100, 200 and 900 only the rename at 200 counts.
    EXPECT_EQ(race_window_text(trace, RunClass::Lost),
              "hook-check was held before its first call `getdents64 inbox`; the listener made 1 call meanwhile, up "
              "to `rename inbox/#.msg -> claimed/#.msg.listener`");
}

}  // namespace
}  // namespace stress
