// The holds of a call-hold run (see race_check::CallHolds), as the scenario
// thread and the watches' threads move them along under one lock: the
// listener frozen while send puts the message in; from its thaw its calls
// counted, from hook-check's start hook-check's; the held call of each kept
// at its entry until the other claimant has done its part, or the hold's
// bound has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "race_check/scenario/run_pacer.hpp"
#include "race_check/scenario/stream_capture.hpp"
#include "race_check/types/call_trace.hpp"
#include "race_check/types/timeline.hpp"
#include "stress/pacing/call_recorder.hpp"
#include "stress/pacing/listener_freeze.hpp"
#include "stress/pacing/listener_readiness.hpp"

namespace stress {

struct CallHoldMachine {
    using Clock = std::chrono::steady_clock;

    CallHoldMachine(const race_check::CallHolds& holds, ProcessHolder& holder);

    // The run has started: the sandbox's root and the timeline.
    void start(const std::string& root, std::shared_ptr<race_check::Timeline> events);
    void session_known(const race_check::RunSession& session);
    // Waits at most `limit` until the listener is ready for the message.
    void await_ready(Clock::duration limit);
    // Freezes the listener, at most for the hold's bound.
    void freeze_for_send();
    // hook-check is to start: lets the listener go and waits (within the
    // bound) until it is held at its call, or, with no hold at all, until
    // its claim has ended; or keeps it frozen for a run where hook-check
    // claims first. From then on hook-check's calls count.
    void before_hook();
    // A watched call of a claimant: recorded, and held when the schedule names it.
    void on_call(race_check::Claimant claimant, const platform::WatchedCall& call);
    // Ends every hold and waits until no claimant waits at a call.
    void end();
    // What the pacer did so far.
    race_check::PacingRecord record();

    // Guarded by `lock`, as is everything below; the watchdog shares them.
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;  // nothing is held any more
    ListenerFreeze freeze;
    Clock::time_point freeze_deadline = Clock::time_point::max();
    race_check::CallHoldOutcome& outcome() { return recorder.trace().outcome; }

private:
    bool listener_claim_ended();
    template <typename Done>
    bool wait(std::unique_lock<std::mutex>& guard, Clock::time_point deadline, bool poll_capture, Done done);
    void hold_listener_call(std::unique_lock<std::mutex>& guard);
    void hold_hook_call(std::unique_lock<std::mutex>& guard);

    const race_check::CallHolds holds;
    const race_check::CallHoldRun run;
    std::shared_ptr<race_check::Timeline> timeline;
    std::shared_ptr<const race_check::StreamCapture> capture;
    CallRecorder recorder;
    ListenerReadiness readiness;
    bool counting_listener = false;  // from the listener's thaw
    bool counting_hook = false;      // from hook-check's start
    bool listener_claim_seen = false;
    bool listener_waiting = false;  // the listener waits at its held call
    bool hook_waiting = false;      // hook-check waits at its held call
    bool listener_go = false;       // the listener's held call may go on
    Clock::duration call_holds_total{0};
};

}  // namespace stress
