/*
 * Drives a CallHoldPacer through whole runs without a product process: the test calls each
 * command's handler by hand, and a FakeProcessHolder notes the freezes and thaws. The driver's
 * constructor brings a run to the point where the listener is known. A test then goes through
 * send, the wait before hook-check, the calls of both claimants and the end, which yields the
 * record to check. A call that is to be held blocks its handler, so such calls run on a second
 * thread wherever the test has to go on meanwhile.
 */
#include "stress/pacing/call_hold_pacer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "race_check/types/race_observation.hpp"
#include "tests/unit/stress/pacing/fake_process_holder.hpp"

namespace stress {
namespace {

using race_check::CallHolds;
using race_check::CallRef;
using race_check::ProductCommand;
using race_check::TimelineEventKind;
using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

// Shows up in the holder's steps as "hold 7" and "release 7".
constexpr std::uint32_t frozen_listener_id = 7;
const std::string sandbox_root = "/sandbox";
const race_check::RunNames run_names{sandbox_root, "agent_1", "sess_1", "RACE_TOKEN_body"};

// A watch that watches nothing: the test calls the handlers itself.
class NoWatch final : public platform::ChildCallFilter {
public:
    // Yields an error instead of a filter program, so no call reaches a handler unless a test
    // makes it.
    platform::Result<std::vector<std::uint8_t>> program() const override {
        return platform::OsError{"seccomp", 0, "not watched"};
    }
    platform::Status adopt(platform::PipeEnd, std::uint32_t) override { return platform::success(); }
};

// Paths are absolute, as under a real root; the record is expected to give them without the
// "/sandbox/" in front.
platform::WatchedCall claim_call(const std::string& name, const std::string& path) {
    platform::WatchedCall watched;
    watched.name = name;
    watched.path = sandbox_root + "/" + path;
    return watched;
}

// The open and the mark share one path and differ in name alone, which is enough to make them two
// identities, each with its own count of occurrences.
const platform::WatchedCall listener_open = claim_call("openat", ".dorv/quarnhold/agent_1/inbox/1.msg");
const platform::WatchedCall listener_mark = claim_call("unlink", ".dorv/quarnhold/agent_1/inbox/1.msg");
const platform::WatchedCall hook_open = claim_call("openat", ".dorv/quarnhold/agent_1/claimed");

// Builds the identity with the same names the pacer gets through session_known, so that a hold
// asked for here can match a call made through a handler.
CallRef ref_of(const platform::WatchedCall& watched, std::uint32_t occurrence = 1) {
    return CallRef{race_check::call_identity(watched, run_names), occurrence};
}

// One call-hold run driven as the scenario drives it, each product command's
// handler kept so the test can make its calls.
struct CallHoldRunDriver {
    // The order matters: the run starts, then the listener command, whose handler is the last one
    // stored, and only then is the session known. The pacer's lambda captures `this` and stores
    // every handler it is given, in the order the commands start.
    explicit CallHoldRunDriver(const CallHolds& holds, std::size_t holds_granted = FakeProcessHolder::every_hold)
        : holder(holds_granted),
          pacer(
              holds,
              [this](const std::string& watched_root, platform::CallHandler handler) {
                  EXPECT_EQ(watched_root, sandbox_root);
                  handlers.push_back(std::move(handler));
                  return std::make_shared<NoWatch>();
              },
              holder) {
        pacer.run_started(sandbox_root, timeline);
        EXPECT_NE(pacer.command_starting(ProductCommand::Listener), nullptr);
        listener = handlers.back();
        capture->record_lines(timeline, run_names.body);
        pacer.session_known(race_check::RunSession{frozen_listener_id, run_names, capture});
    }
    // send starts, makes a call of its own and exits.
    void send() {
        // send_starting comes before the command itself, so the listener is frozen by the time
        // send makes its call. That call uses the listener's path on purpose: it must not turn up
        // among the listener's calls.
        pacer.send_starting();
        pacer.command_starting(ProductCommand::Send);
        handlers.back()(listener_open);
        pacer.send_exited();
    }
    // The listener prints its line with the body: its claim is over.
    void listener_prints_body() { capture->append_line(run_names.body); }
    platform::CallHandler hook_check_starts() {
        pacer.command_starting(ProductCommand::HookCheck);
        return handlers.back();
    }
    std::size_t count(TimelineEventKind kind) const {
        std::size_t found = 0;
        for (const auto& event : timeline->events()) found += event.kind == kind;
        return found;
    }

    // Members are built in this order: the holder and the handler list exist before the pacer that
    // uses them and outlive it. The timeline and capture come later, which is fine because they
    // are first used in the constructor's body.
    FakeProcessHolder holder;
    std::vector<platform::CallHandler> handlers;
    CallHoldPacer pacer;
    std::shared_ptr<race_check::Timeline> timeline = std::make_shared<race_check::Timeline>();
    std::shared_ptr<race_check::StreamCapture> capture = std::make_shared<race_check::StreamCapture>();
    // A copy, so it stays valid when later commands make the handler list grow.
    platform::CallHandler listener;
};

// Ten seconds, far longer than these tests take; a hold that ends within it was ended by the run
// and not by its bound.
constexpr microseconds unended_bound{10'000'000};

// With no hold asked for, the pacer only records. Of the listener's five calls, the one before
// send and the one after its line are left out, which leaves open 1, open 2 and mark 1. The early
// open does not count towards the occurrences either.
TEST(CallHoldPacer, ARecordingRunKeepsEachClaimantsCallsFromItsClaimOnlyAndHoldsNoCall) {
    CallHoldRunDriver run(CallHolds{std::nullopt, std::nullopt, unended_bound});
    run.listener(listener_open);  // before its thaw: not part of the claim
    run.send();
    EXPECT_EQ(run.holder.steps(), std::vector<std::string>{"hold 7"});
    // hook-check waits until the listener's claim has ended.
    auto hook_due = std::async(std::launch::async, [&] { run.pacer.await_hook_start(Clock::now()); });
    // The second step is the thaw. Without this wait the calls below could be made while the
    // listener still counts as frozen, outside its claim.
    ASSERT_TRUE(run.holder.await_steps(2));
    run.listener(listener_open);
    run.listener(listener_open);
    run.listener(listener_mark);
    run.listener_prints_body();
    // Returns because the body was printed; from here on the listener's claim is over.
    hook_due.get();
    run.listener(listener_open);  // its polling, past its claim
    run.hook_check_starts()(hook_open);
    run.pacer.hook_exited();
    const auto record = run.pacer.end();

    ASSERT_TRUE(record.calls);
    const auto& listener = record.calls->listener;
    ASSERT_EQ(listener.size(), 3u);
    EXPECT_EQ(listener[0].ref, ref_of(listener_open, 1));
    EXPECT_EQ(listener[1].ref, ref_of(listener_open, 2));
    EXPECT_EQ(listener[2].ref, ref_of(listener_mark, 1));
    EXPECT_EQ(listener[0].path, ".dorv/quarnhold/agent_1/inbox/1.msg");
    ASSERT_EQ(record.calls->hook.size(), 1u);
    EXPECT_EQ(record.calls->hook[0].ref, ref_of(hook_open));
    for (const auto& seen : listener) EXPECT_FALSE(seen.held);
    EXPECT_EQ(record.calls->outcome, race_check::CallHoldOutcome{});
    // One freeze and one thaw in the whole run: ending it does not release a listener that already
    // runs.
    EXPECT_EQ(run.holder.steps(), (std::vector<std::string>{"hold 7", "release 7"}));
}

// A listener that prints its line before it marks: however soon its line
// reaches us, the mark that follows is its claim's; its polling, which makes
// calls it made already, is not.
TEST(CallHoldPacer, AClaimThatPrintsBeforeItMarksKeepsItsMarkPastItsLine) {
    CallHoldRunDriver run(CallHolds{std::nullopt, std::nullopt, unended_bound});
    run.send();
    auto hook_due = std::async(std::launch::async, [&] { run.pacer.await_hook_start(Clock::now()); });
    ASSERT_TRUE(run.holder.await_steps(2));
    run.listener(listener_open);
    run.listener_prints_body();
    // Once this returns the pacer has taken in the line, so the mark below surely comes after it.
    hook_due.get();
    run.listener(listener_mark);  // after its line
    // This open has been made before, which tells polling from claiming. The mark after it is
    // dropped as well, so the record stays at open 1 and mark 1.
    run.listener(listener_open);  // its loop come round
    run.listener(listener_mark);
    run.pacer.hook_exited();
    const auto record = run.pacer.end();

    ASSERT_TRUE(record.calls);
    const auto& listener = record.calls->listener;
    ASSERT_EQ(listener.size(), 2u);
    EXPECT_EQ(listener[0].ref, ref_of(listener_open, 1));
    EXPECT_EQ(listener[1].ref, ref_of(listener_mark, 1));
}

// The hold names the mark's first occurrence, so the open before it passes straight through. The
// body is never printed here: what lets hook-check start is the listener waiting at its call.
TEST(CallHoldPacer, AListenerHeldAtItsCallWaitsThereUntilTheRunEndsAndHookCheckStartsOnceItWaits) {
    CallHoldRunDriver run(CallHolds{ref_of(listener_mark), std::nullopt, unended_bound});
    run.send();
    auto hook_due = std::async(std::launch::async, [&] { run.pacer.await_hook_start(Clock::now()); });
    ASSERT_TRUE(run.holder.await_steps(2));
    run.listener(listener_open);
    std::atomic<bool> let_go = false;
    // The handler does not return while the call is held, hence the thread of its own; the flag is
    // set only after it returns.
    auto held = std::async(std::launch::async, [&] {
        run.listener(listener_mark);
        let_go = true;
    });
    hook_due.get();
    run.hook_check_starts()(hook_open);
    run.pacer.hook_exited();
    // Hook-check has come and gone and the listener still waits; only the end of the run lets it
    // go.
    EXPECT_FALSE(let_go);
    const auto record = run.pacer.end();
    // Must follow end(), or it would wait for the hold's ten-second bound.
    held.get();

    ASSERT_TRUE(record.calls);
    ASSERT_EQ(record.calls->listener.size(), 2u);
    EXPECT_TRUE(record.calls->listener[1].held);
    EXPECT_TRUE(record.calls->outcome.listener_reached);
    // No hold was asked for hook-check, so its call went through and does not count as reached.
    EXPECT_FALSE(record.calls->outcome.hook_reached);
    EXPECT_FALSE(record.calls->outcome.cut_short);
    EXPECT_EQ(run.count(TimelineEventKind::ListenerHeld), 2u);  // frozen for send, then at its call
    EXPECT_EQ(run.count(TimelineEventKind::ListenerReleased), 2u);
    EXPECT_GT(record.held, Clock::duration::zero());
}

// A listener hold of before_any() keeps the listener frozen from send onwards, before it makes any
// call of its claim. Hook-check's own hold is what thaws it, and the listener's line in turn lets
// hook-check go on.
TEST(CallHoldPacer, HookCheckHeldAtItsCallWaitsWhileTheThawedListenerRunsItsClaimToItsLine) {
    CallHoldRunDriver run(CallHolds{CallRef::before_any(), ref_of(hook_open), unended_bound});
    run.send();
    // Can be called on the test's own thread, since it waits for neither a thaw nor a line.
    run.pacer.await_hook_start(Clock::now());  // the listener stays frozen
    EXPECT_EQ(run.holder.steps(), std::vector<std::string>{"hold 7"});
    const auto hook = run.hook_check_starts();
    auto held = std::async(std::launch::async, [&] { hook(hook_open); });
    ASSERT_TRUE(run.holder.await_steps(2));  // thawed at hook-check's hold
    // A wait of zero only asks whether the handler has returned; a timeout means hook-check is
    // still held.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    run.listener(listener_mark);
    run.listener_prints_body();
    // Returns before end() is called, so it is the printed line that freed hook-check.
    held.get();
    const auto record = run.pacer.end();

    ASSERT_TRUE(record.calls);
    // No single call of the listener was held; being frozen before its first one is what counts as
    // reached for before_any().
    EXPECT_TRUE(record.calls->outcome.listener_reached);
    EXPECT_TRUE(record.calls->outcome.hook_reached);
    EXPECT_FALSE(record.calls->outcome.cut_short);
    ASSERT_EQ(record.calls->hook.size(), 1u);
    EXPECT_TRUE(record.calls->hook[0].held);
    EXPECT_EQ(run.count(TimelineEventKind::HookHeld), 1u);
    EXPECT_EQ(run.count(TimelineEventKind::HookReleased), 1u);
}

// The bound is 20 ms, and neither a line nor the run's end comes to free the listener. The call
// can therefore be made on the test's own thread: it blocks for the bound and then goes on, with
// the outcome marked as both reached and cut short.
TEST(CallHoldPacer, AHoldNobodyEndsGoesOnAtItsBoundAndSaysItWasCutShort) {
    CallHoldRunDriver run(CallHolds{ref_of(listener_mark), std::nullopt, microseconds(20'000)});
    run.send();
    auto hook_due = std::async(std::launch::async, [&] { run.pacer.await_hook_start(Clock::now()); });
    ASSERT_TRUE(run.holder.await_steps(2));
    run.listener(listener_mark);  // returns once the bound has passed
    hook_due.get();
    const auto record = run.pacer.end();
    ASSERT_TRUE(record.calls);
    EXPECT_TRUE(record.calls->outcome.listener_reached);
    EXPECT_TRUE(record.calls->outcome.cut_short);
}

// Whether the timeline still had room for the failed freeze's event or not,
// the pacer's record says the listener was not held.
TEST(CallHoldPacer, AListenerThatCannotBeFrozenIsNotTakenForOneThatWasHeld) {
    for (const bool flooded : {false, true}) {
        SCOPED_TRACE(flooded ? "timeline full" : "timeline with room");
        CallHoldRunDriver run(CallHolds{CallRef::before_any(), std::nullopt, unended_bound}, /*holds_granted=*/0);
        // dropped() leaves zero only when an event has found no room, so the failed freeze's event
        // is sure to be lost too. That is why the count at the end is 0 when flooded and 1
        // otherwise, while hold_failed is true in both cases.
        if (flooded) {
            while (run.timeline->dropped() == 0) run.timeline->record(TimelineEventKind::ListenerLine);
        }
        run.send();
        // Returns although the listener was never frozen: a refused freeze must not leave
        // hook-check waiting.
        run.pacer.await_hook_start(Clock::now());
        const auto record = run.pacer.end();
        ASSERT_TRUE(record.calls);
        EXPECT_FALSE(record.calls->outcome.listener_reached);
        EXPECT_TRUE(record.hold_failed);
        EXPECT_EQ(run.count(TimelineEventKind::HoldFailed), flooded ? 0u : 1u);
    }
}

}  // namespace
}  // namespace stress
