// The call-hold strategy's plan: the enumeration of one-hold schedules from
// the recorded claims, and what it learns of the runs it hands out.
#include <gtest/gtest.h>

#include "stress/plan/call_exploration.hpp"
#include "stress/report/campaign_report.hpp"
#include "tests/unit/stress/observed_call.hpp"

namespace stress {
namespace {

using race_check::CallHolds;
using race_check::CallRef;
using race_check::ObservedCall;
using std::chrono::microseconds;

// A judged run under `holds` whose claimants made these calls; the listener's
// line with the body at `body_line_us` (none when 0); `reached`: the held
// claimant came to its held call.
RunRecord judged_run(const CallHolds& holds, std::vector<ObservedCall> listener, std::vector<ObservedCall> hook,
                     RunClass run_class = RunClass::ViaStream, std::int64_t body_line_us = 0, bool reached = true) {
    RunRecord record;
    record.schedule.strategy = Strategy::CallHold;
    record.schedule.pacing.call_holds = holds;
    record.run_class = run_class;
    auto& seen = record.observation;
    // The timeline starts at the clock's zero point, so an event recorded at zero plus N
    // microseconds lies N microseconds into the run, on the same scale as the times below.
    seen.timeline = std::make_shared<race_check::Timeline>(race_check::Timeline::Clock::time_point{});
    if (body_line_us > 0) {
        seen.timeline->record_at(race_check::TimelineEventKind::ListenerLine,
                                 race_check::Timeline::Clock::time_point{} + microseconds(body_line_us), true);
    }
    // These times fix the claim lengths that the hold bound is worked out from: hook-check runs
    // from 20 to 25 ms, so its claim takes 5 ms, and a listener line at 5 ms comes 4 ms after
    // send's exit.
    seen.send_exited = microseconds(1'000);
    seen.hook_started = microseconds(20'000);
    seen.hook_exited = microseconds(25'000);
    seen.calls = race_check::CallTrace{std::move(listener), std::move(hook), {}};
    // A schedule that holds hook-check also keeps the listener back, but the call under test is
    // then hook-check's. So the listener's flag is set only when it is held alone, and otherwise
    // hook-check's flag tells whether the hold was reached.
    seen.calls->outcome.listener_reached = reached && holds.listener && !holds.hook;
    seen.calls->outcome.hook_reached = reached && holds.hook.has_value();
    return record;
}

// The first and the last call have the same identity; that repeat is how the next pulse of the
// listener's loop is recognised. The rename is the call that marks the message.
const std::vector<ObservedCall> listener_claim{observed_call(2'000, "newfstatat stop"),
                                               observed_call(3'000, "openat inbox/#.msg"),
                                               observed_call(3'500, "flock LOCK_EX claim.lock"),
                                               observed_call(4'000, "rename inbox/#.msg -> claimed/#.msg.listener"),
                                               observed_call(9'000, "newfstatat stop")};
// The two opens differ in their last argument, and only the second is later ranked as a call that
// may mark the message.
const std::vector<ObservedCall> hook_claim{observed_call(21'000, "getdents64 inbox"),
                                           observed_call(22'000, "openat inbox/#.msg", 0),
                                           observed_call(23'000, "openat claimed/#.log", 01 | 0100)};

// Hands out the two recording runs and learns both claims from them: the
// listener's four calls up to its line (the fifth came after it: its next
// pulse, which begins with a call it made already) and
// hook-check's three.
void record_both_claims(CallExplorer& explorer) {
    // Both recordings are handed out before either is learned from. The first holds nobody, so the
    // listener claims undisturbed; the second holds the listener before any call, so hook-check
    // does.
    const auto first = *explorer.schedule_for(0);
    const auto second = *explorer.schedule_for(1);
    EXPECT_EQ(first.pacing.call_holds, (CallHolds{std::nullopt, std::nullopt, first_hold_bound}));
    EXPECT_EQ(second.pacing.call_holds, (CallHolds{CallRef::before_any(), std::nullopt, first_hold_bound}));
    // The body's line at 5'000 falls between the fourth and the fifth call, which is what leaves
    // four calls in the listener's claim.
    explorer.learn(judged_run(*first.pacing.call_holds, listener_claim, {}, RunClass::ViaStream, 5'000));
    explorer.learn(judged_run(*second.pacing.call_holds, {}, hook_claim, RunClass::ViaHookCheck));
}

TEST(CallExplorer, RecordsBothClaimsThenHoldsBeforeEachCallWritingCallsFirstThenLocks) {
    CallExplorer explorer(7);
    record_both_claims(explorer);
    // In order: the listener's calls, hook-check's calls, the one-hold schedules (4 + 3 = 7),
    // those judged and those that broke exactly-once.
    EXPECT_EQ(explorer.progress(), (ExplorationProgress{4, 3, 7, 0, 0}));
    std::vector<CallHolds> handed;
    // Indexes 0 and 1 went to the recordings, so 2 to 8 are the seven one-hold schedules. They can
    // be handed out in a row without learning in between.
    for (std::uint64_t index = 2; index < 9; ++index)
        handed.push_back(*explorer.schedule_for(index)->pacing.call_holds);
    const auto listener_at = [](const char* identity) { return CallRef{identity, 1}; };
    // Calls that may mark the message come first, then locks, then the rest; within a rank the
    // listener's calls precede hook-check's, each in recorded order. A hold on hook-check is
    // paired with the listener held before any call, or the listener could take the message first.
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
        // These records carry no calls: the class and the reached flag are enough to judge a
        // schedule already enumerated. The duplicate counts as judged as well as violated, giving
        // seven and one.
        explorer.learn(judged_run(handed[i], {}, {}, i == 0 ? RunClass::Duplicate : RunClass::ViaStream));
    }
    EXPECT_EQ(explorer.progress(), (ExplorationProgress{4, 3, 7, 7, 1}));
    // Complete means that the enumeration is finished, not that nothing broke.
    EXPECT_TRUE(explorer.progress().complete());
    // Then two holds each, drawn from the recorded calls.
    const auto drawn = *explorer.schedule_for(9)->pacing.call_holds;
    // Once the single holds are used up, both claimants are held in the same run, the listener at
    // a recorded call and no longer before any.
    EXPECT_TRUE(drawn.listener && drawn.listener->occurrence == 1 && drawn.hook);
}

TEST(CallExplorer, AScheduleWhoseRunWasNotJudgedRunsOnceMore) {
    CallExplorer explorer(7);
    record_both_claims(explorer);
    const auto first = *explorer.schedule_for(2)->pacing.call_holds;
    // The held call was reached here, so it is the class alone, a product failure, that keeps the
    // run from being judged.
    RunRecord failed = judged_run(first, {}, {}, RunClass::ProductFailure);
    explorer.learn(failed);
    // The retry comes before the next new schedule: index 3 repeats index 2, and index 4 moves on
    // after the second failure. Neither attempt adds to the judged count.
    EXPECT_EQ(*explorer.schedule_for(3)->pacing.call_holds, first);
    explorer.learn(failed);
    EXPECT_NE(*explorer.schedule_for(4)->pacing.call_holds, first) << "retried once only";
    EXPECT_EQ(explorer.progress().one_hold_judged, 0u);
}

TEST(CallExplorer, AHoldWhoseCallDidNotComeRunsOnceMoreThenCountsAsUnreached) {
    CallExplorer explorer(7);
    record_both_claims(explorer);
    std::vector<CallHolds> handed;
    for (std::uint64_t index = 2; index < 9; ++index)
        handed.push_back(*explorer.schedule_for(index)->pacing.call_holds);
    // The listener's `newfstatat stop` does not come in its run; every other hold fires.
    const CallHolds missing = handed[3];
    for (const auto& holds : handed) {
        // The missing hold's run still ends in a class that could be judged, ViaStream, so only
        // the reached flag separates it from the other six.
        explorer.learn(judged_run(holds, {}, {}, RunClass::ViaStream, 0, holds != missing));
    }
    // Six are judged and one still has its second attempt to come, so the exploration must not be
    // called finished yet.
    EXPECT_FALSE(explorer.progress().complete());
    EXPECT_EQ(exploration_text(explorer.progress()),
              "one-hold interleavings of the listener's 4 and hook-check's 3 calls: 6 of 7 ran; none broke "
              "exactly-once so far\n");
    // The retry goes ahead of the drawn two-hold schedules, although all seven have been handed
    // out by now.
    EXPECT_EQ(*explorer.schedule_for(9)->pacing.call_holds, missing) << "run once more";
    explorer.learn(judged_run(missing, {}, {}, RunClass::ViaStream, 0, false));
    // The sixth number is the unreached count. 6 judged + 1 unreached = 7, so an unreachable call
    // cannot keep the exploration open for good.
    EXPECT_EQ(explorer.progress(), (ExplorationProgress{4, 3, 7, 6, 0, 1}));
    EXPECT_TRUE(explorer.progress().complete());
    EXPECT_EQ(exploration_text(explorer.progress()),
              "every one of the 7 one-hold interleavings of the listener's 4 and hook-check's 3 calls: 6 ran, 1 could "
              "not be reached: its call did not come before the claim ended; none broke exactly-once\n");
    // Unreached: it is not handed out a third time.
    EXPECT_NE(*explorer.schedule_for(10)->pacing.call_holds, missing) << "not a third time";
}

// The run's listener could not be held.
RunRecord unheld(RunRecord record) {
    // The record is taken by value, so the caller's copy stays as it was and the call can wrap a
    // freshly built record.
    record.observation.hold_failed = true;
    return record;
}

TEST(CallExplorer, ARunWhoseListenerCouldNotBeHeldIsNotTakenAsPaced) {
    CallExplorer explorer(7);
    // A recording whose listener could not be held records nothing: it is handed out again.
    const auto recording = *explorer.schedule_for(0)->pacing.call_holds;
    // These are the same calls, class and line as in the recording that succeeds below; only the
    // failed hold makes the explorer discard them.
    explorer.learn(unheld(judged_run(recording, listener_claim, {}, RunClass::ViaStream, 5'000)));
    EXPECT_EQ(explorer.progress().listener_calls, 0u);
    EXPECT_EQ(explorer.schedule_for(1)->pacing.call_holds, recording);
    explorer.learn(judged_run(recording, listener_claim, {}, RunClass::ViaStream, 5'000));
    // The repeated recording used up an index, so hook-check's recording comes at 2 here and the
    // one-hold schedules start at 3, one later than in the other tests.
    const auto second = *explorer.schedule_for(2)->pacing.call_holds;
    explorer.learn(judged_run(second, {}, hook_claim, RunClass::ViaHookCheck));

    // A one-hold schedule whose hold "fired" in a run not held: once more, then unreached.
    const auto first = *explorer.schedule_for(3)->pacing.call_holds;
    // A duplicate with its hold reached would normally count as judged and violated. The failed
    // hold must override both, or a run that was not paced as planned would be credited to that
    // schedule.
    const RunRecord not_held = unheld(judged_run(first, {}, {}, RunClass::Duplicate));
    EXPECT_FALSE(paced_like_its_campaign(not_held));
    EXPECT_TRUE(paced_like_its_campaign(judged_run(first, {}, {}, RunClass::Duplicate)));
    explorer.learn(not_held);
    EXPECT_EQ(*explorer.schedule_for(4)->pacing.call_holds, first);
    explorer.learn(not_held);
    EXPECT_EQ(explorer.progress().one_hold_judged, 0u);
    EXPECT_EQ(explorer.progress().one_hold_violated, 0u);
    // The second unheld attempt uses up the only retry, and the schedule ends as unreached, not as
    // judged.
    EXPECT_EQ(explorer.progress().one_hold_unreached, 1u);
}

// A listener that prints the body before it marks the message: its rename,
// after its line, is still its claim's; its next pulse is not.
TEST(ClaimCalls, GoOnPastTheLineUntilTheListenersLoopComesRound) {
    // The line comes at 4'000, between the open and the rename. Cutting the claim at the line
    // would drop the rename at 4'500 and make this listener look as if it never marked the
    // message. The claim ends instead where the first call, getdents64, comes round again at
    // 9'000, leaving three calls.
    const std::vector<ObservedCall> printed_first{observed_call(2'000, "getdents64 inbox"),
                                                  observed_call(3'000, "openat inbox/#.msg"),
                                                  observed_call(4'500, "rename inbox/#.msg -> claimed/#.msg.listener"),
                                                  observed_call(9'000, "getdents64 inbox")};
    const auto record = judged_run(CallHolds{}, printed_first, {}, RunClass::ViaStream, 4'000);
    const auto claim = claim_calls(record);
    ASSERT_EQ(claim.size(), 3u);
    EXPECT_EQ(claim.back().ref.identity, "rename inbox/#.msg -> claimed/#.msg.listener");
    // The rename is what makes the claim count as seen; the listing and the open before it would
    // not.
    EXPECT_TRUE(race_check::claim_seen(claim));
}

TEST(CallExplorer, AClaimWithNoCallThatCouldMarkTheMessageIsUnseenAndNotEnumerated) {
    // Listing the inbox and opening a message without write access leave no trace for a rival, so
    // neither can be the moment of the claim.
    const std::vector<ObservedCall> reading_claim{observed_call(2'000, "getdents64 inbox"),
                                                  observed_call(3'000, "openat inbox/#.msg")};
    const struct {
        const char* what;
        std::vector<ObservedCall> listener, hook;
        bool listener_unseen, hook_unseen;
        const char* reason;
        const char* line;
        const char* fall_back;
    } cases[] = {
        {"the listener reads, then prints", reading_claim, hook_claim, true, false, "listener_claim_unseen",
         "the listener's claim made no watched call that could mark the message: it is made where this program "
         "cannot see, such as another process's memory; holds at calls cannot test it\n",
         "stream_hook_race_stress: the listener's claim cannot be seen at its calls: strategy aligned for the rest of "
         "the campaign"},
        {"the listener makes no watched call at all",
         {},
         hook_claim,
         true,
         false,
         "listener_claim_unseen",
         "the listener's claim made no watched call that could mark the message: it is made where this program "
         "cannot see, such as another process's memory; holds at calls cannot test it\n",
         "stream_hook_race_stress: the listener's claim cannot be seen at its calls: strategy aligned for the rest of "
         "the campaign"},
        {"hook-check only reads", listener_claim, reading_claim, false, true, "hook_check_claim_unseen",
         "hook-check's claim made no watched call that could mark the message: it is made where this program cannot "
         "see, such as another process's memory; holds at calls cannot test it\n",
         "stream_hook_race_stress: hook-check's claim cannot be seen at its calls: strategy aligned for the rest of "
         "the campaign"},
        {"neither marks",
         reading_claim,
         {},
         true,
         true,
         "claims_unseen",
         "neither claim made a watched call that could mark the message: they are made where this program cannot "
         "see, such as another process's memory; holds at calls cannot test them\n",
         "stream_hook_race_stress: neither claim can be seen at its calls: strategy aligned for the rest of the "
         "campaign"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallExplorer explorer(7);
        const auto first = *explorer.schedule_for(0)->pacing.call_holds;
        const auto second = *explorer.schedule_for(1)->pacing.call_holds;
        // Both recordings are learned as held runs that delivered, so an unseen claim comes from
        // the calls themselves and not from a failed recording.
        explorer.learn(judged_run(first, c.listener, {}, RunClass::ViaStream, 5'000));
        explorer.learn(judged_run(second, {}, c.hook, RunClass::ViaHookCheck));
        const auto progress = explorer.progress();
        EXPECT_EQ(progress.listener_unseen, c.listener_unseen);
        EXPECT_EQ(progress.hook_unseen, c.hook_unseen);
        // An exploration with an unseen claim never counts as complete, or a campaign that tested
        // nothing at calls would read as a finished one.
        EXPECT_FALSE(progress.complete());
        // The case in which both claims are unseen has its own reason and its own texts, not one
        // of the single-claimant ones.
        EXPECT_EQ(incompleteness_reason(progress), c.reason);
        EXPECT_EQ(exploration_text(progress), c.line);
        EXPECT_EQ(fall_back_line(progress), c.fall_back);
        // The result is empty here, so a caller has to check it before use; the other tests
        // dereference it directly because their claims are seen.
        EXPECT_EQ(explorer.schedule_for(2), std::nullopt) << "no schedule at calls: the campaign goes on aligned";
    }
}

}  // namespace
}  // namespace stress
