#include "stress/pacing/call_hold_machine.hpp"

#include <algorithm>
#include <variant>

namespace stress {

using race_check::Claimant;
using race_check::TimelineEventKind;

namespace {

// How often a wait for the listener's line with the body looks at the capture.
constexpr auto capture_poll = std::chrono::milliseconds(1);

}  // namespace

CallHoldMachine::CallHoldMachine(const race_check::CallHolds& holds_, ProcessHolder& holder)
    : freeze(holder), holds(holds_), run(race_check::call_hold_run(holds_)) {}

void CallHoldMachine::start(const std::string& root, std::shared_ptr<race_check::Timeline> events) {
    const std::lock_guard guard(lock);
    recorder.set_names(race_check::RunNames{root, {}, {}, {}});
    freeze.set_timeline(events);
    timeline = std::move(events);
}

void CallHoldMachine::session_known(const race_check::RunSession& session) {
    const std::lock_guard guard(lock);
    freeze.set_listener(session.listener_id);
    recorder.set_names(session.names);
    capture = session.capture;
}

void CallHoldMachine::await_ready(Clock::duration limit) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, limit, [&] { return readiness.ready() || ended; });
}

void CallHoldMachine::freeze_for_send() {
    const std::lock_guard guard(lock);
    freeze_deadline = Clock::now() + holds.bound;
    freeze.freeze();
    changed.notify_all();
}

void CallHoldMachine::before_hook() {
    std::unique_lock guard(lock);
    counting_listener = true;
    const auto deadline = Clock::now() + holds.bound;
    if (std::holds_alternative<race_check::HookFirstRecording>(run) ||
        std::holds_alternative<race_check::HookHeldAt>(run)) {
        // Frozen from the message's landing: it stays still while hook-check runs.
        outcome().listener_reached = freeze.frozen();
        freeze_deadline = deadline;
        changed.notify_all();
    } else {
        freeze.thaw();
        if (std::holds_alternative<race_check::ListenerFirstRecording>(run)) {
            wait(guard, deadline, true, [&] { return listener_claim_ended(); });
        } else {
            wait(guard, deadline, false, [&] { return listener_waiting; });
        }
    }
    counting_hook = true;
}

void CallHoldMachine::on_call(Claimant claimant, const platform::WatchedCall& call) {
    std::unique_lock guard(lock);
    const bool listener = claimant == Claimant::Listener;
    if (listener && readiness.note(call)) changed.notify_all();
    if (ended || !(listener ? counting_listener : counting_hook)) return;
    auto observed =
        recorder.observe(claimant, call,
                         std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timeline->origin()));
    // A claimant may print before it marks: past its line with the body its
    // calls are still its claim's until it makes one it made already (its
    // loop going round); from then on its polling is not part of the claim.
    if (listener && listener_claim_ended() && observed.ref.occurrence > 1) {
        counting_listener = false;
        return;
    }
    const auto& wanted = listener ? holds.listener : holds.hook;
    observed.held = wanted && *wanted == observed.ref;
    recorder.keep(claimant, observed);
    if (!observed.held) return;
    if (listener) {
        hold_listener_call(guard);
    } else {
        hold_hook_call(guard);
    }
}

void CallHoldMachine::end() {
    std::unique_lock guard(lock);
    ended = true;
    listener_go = true;
    freeze.thaw();
    changed.notify_all();
    changed.wait(guard, [&] { return !listener_waiting && !hook_waiting; });
}

race_check::PacingRecord CallHoldMachine::record() {
    const std::lock_guard guard(lock);
    return {freeze.frozen_total() + call_holds_total, recorder.trace(), freeze.failed()};
}

// Whether the listener has printed its line with the body. Called under `lock`.
bool CallHoldMachine::listener_claim_ended() {
    const auto& body = recorder.names().body;
    if (!listener_claim_seen && capture && !body.empty()) listener_claim_seen = capture->contains(body);
    return listener_claim_seen;
}

// Waits under `guard` until `done` holds, the run has ended, or `deadline`;
// false when the deadline came first. `poll_capture`: also looks at the
// capture every millisecond, whose growth nobody signals.
template <typename Done>
bool CallHoldMachine::wait(std::unique_lock<std::mutex>& guard, Clock::time_point deadline, bool poll_capture,
                           Done done) {
    while (!ended && !done()) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        changed.wait_until(guard, poll_capture ? std::min(deadline, now + capture_poll) : deadline);
    }
    return true;
}

// The listener waits at its call until hook-check has exited (or has come
// to its own held call), or the bound.
void CallHoldMachine::hold_listener_call(std::unique_lock<std::mutex>& guard) {
    outcome().listener_reached = true;
    listener_waiting = true;
    const auto since = Clock::now();
    timeline->record_at(TimelineEventKind::ListenerHeld, since);
    changed.notify_all();
    if (!wait(guard, since + holds.bound, false, [&] { return listener_go; })) outcome().cut_short = true;
    const auto now = Clock::now();
    timeline->record_at(TimelineEventKind::ListenerReleased, now);
    call_holds_total += now - since;
    listener_waiting = false;
    changed.notify_all();
}

// hook-check waits at its call while the listener, let go, runs its claim
// to its line with the body, or the bound.
void CallHoldMachine::hold_hook_call(std::unique_lock<std::mutex>& guard) {
    outcome().hook_reached = true;
    hook_waiting = true;
    const auto since = Clock::now();
    timeline->record_at(TimelineEventKind::HookHeld, since);
    listener_go = true;
    freeze.thaw();
    changed.notify_all();
    if (!wait(guard, since + holds.bound, true, [&] { return listener_claim_ended(); })) outcome().cut_short = true;
    const auto now = Clock::now();
    timeline->record_at(TimelineEventKind::HookReleased, now);
    call_holds_total += now - since;
    hook_waiting = false;
    changed.notify_all();
}

}  // namespace stress
