// One run's pacing, whatever holds it places. The run's caller makes the
// pacer and hands it to the scenario, which tells it what happens, in this
// order: the run has started, product commands start, the listener's settle,
// the session is known, send starts and exits, hook-check is due and exits,
// the run ends. The pacer decides how long the settle and the wait before
// hook-check last and which product process is held or let go meanwhile;
// what it did comes back from `end`. The scenario never asks which pacer it
// has: the defaults hold nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/process/child.hpp"
#include "race_check/scenario/product_invocation.hpp"
#include "race_check/scenario/stream_capture.hpp"
#include "race_check/types/call_trace.hpp"
#include "race_check/types/timeline.hpp"

namespace race_check {

// What a run's pacer did, handed back when the run ends.
struct PacingRecord {
    // The whole time a product process was held, to be added to the waits
    // so that a hold never reads as a lost message.
    std::chrono::steady_clock::duration held{0};
    // The claimants' watched calls and how the holds at them went, when the
    // run was paced at calls.
    std::optional<CallTrace> calls;
    // A hold the pacer meant to place could not be placed: the run went on,
    // but not as its schedule paced it. Kept here whole, as the timeline
    // keeps only its first events.
    bool hold_failed = false;
};

// What the pacer learns once the listener's session is known.
struct RunSession {
    std::uint32_t listener_id = 0;  // the listener's child id
    RunNames names;                 // masked in the calls' identities
    // The listener's output, where its line with the body shows.
    std::shared_ptr<const StreamCapture> capture;
};

// Returns once the steady clock has passed `when`: a sleep until a time may
// end a little early (Windows' timers, under Wine too), so it is taken again.
void sleep_until_passed(std::chrono::steady_clock::time_point when);

class RunPacer {
public:
    using Clock = std::chrono::steady_clock;

    RunPacer() = default;
    RunPacer(const RunPacer&) = delete;
    RunPacer& operator=(const RunPacer&) = delete;
    virtual ~RunPacer() = default;

    // The run has started in the sandbox at `root`, its events going to `timeline`.
    virtual void run_started(const std::string& root, std::shared_ptr<Timeline> timeline) {
        (void)root;
        (void)timeline;
    }
    // A product process is about to start as `command`: the watch on its
    // calls it is started with, or null for none. The watch is the pacer's
    // to keep until the pacer is gone, after every product process.
    virtual std::shared_ptr<platform::ChildCallFilter> command_starting(ProductCommand command) {
        (void)command;
        return nullptr;
    }
    // The listener has started: returns when its settle is over, after
    // `limit` (a pacer that sees the listener get ready may end it sooner
    // when `until_ready`).
    virtual void await_settled(Clock::duration limit, bool until_ready);
    virtual void session_known(const RunSession& session) { (void)session; }
    // send is about to start.
    virtual void send_starting() {}
    virtual void send_exited() {}
    // hook-check is planned to start at `planned`: returns when it is to
    // start (not before `planned`, and once the pacer's holds are in place).
    // Fails the check when the pacing cannot be done.
    virtual void await_hook_start(Clock::time_point planned);
    virtual void hook_exited() {}
    // The run is over or ends early: every hold ends. Called once.
    virtual PacingRecord end() { return {}; }
};

// The registered check's pacer: it holds nothing, and hook-check starts when planned.
class NoHoldPacer final : public RunPacer {};

}  // namespace race_check
