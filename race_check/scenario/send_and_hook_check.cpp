/*
 * Runs send and hook-check in one of two orders and writes their times, exit codes and output into
 * the observation. With a zero or positive hook_after_send, hook-check waits for send's exit and
 * is skipped when send fails. With a negative one, send runs on an OverlappedSend thread while
 * hook-check runs on the caller's. Either way record_send runs on the caller's thread once send is
 * done; the send thread itself writes nothing to the observation.
 */
#include "race_check/scenario/send_and_hook_check.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "runner/failure/failure.hpp"
#include "runner/failure/threads.hpp"

namespace race_check {

using Clock = std::chrono::steady_clock;

namespace {

// Records a run cut short by its time bound, then fails the check for any cut.
void record_and_raise_if_cut_short(std::string_view name, platform::RunEnd end, std::string_view err,
                                   std::chrono::seconds bound, RaceObservation& observation) {
    // Set first, because the call below raises for a cut-short run.
    if (end == platform::RunEnd::DeadlinePassed) observation.bound_hit = true;
    raise_if_cut_short(name, end, err, bound);
}

// send's run to completion, and when it was seen to exit.
struct SendOutcome {
    CompletedRun run;
    Clock::time_point exited;
};

SendOutcome run_send_timed(const ProductContext& product, const RaceObservation& observation) {
    // Braced initialisers are evaluated left to right, so the clock is read only after run_send
    // has returned.
    return SendOutcome{run_send(product, observation.agent, observation.body), Clock::now()};
}

// send on a thread of its own, so hook-check can start before it exits; a
// failure it raises is raised again on the scenario's thread by `join`.
class OverlappedSend {
public:
    // The thread uses both arguments by reference and writes into this object, so all three must
    // stay in place until it has ended.
    OverlappedSend(const ProductContext& product, const RaceObservation& observation) {
        auto started = runner::spawn_thread(std::nullopt, [this, &product, &observation] {
            try {
                outcome_ = run_send_timed(product, observation);
            } catch (...) {
                error_ = std::current_exception();
            }
        });
        if (!started) runner::raise_error("failed to spawn thread", started.error());
        thread_ = std::move(started.value());
    }
    OverlappedSend(const OverlappedSend&) = delete;
    OverlappedSend& operator=(const OverlappedSend&) = delete;
    // When hook-check raises, join() is never called; waiting here still ends the thread before
    // its references go, and a failure of send's own is dropped.
    ~OverlappedSend() { (void)thread_.join(); }

    SendOutcome join() {
        (void)thread_.join();
        // After the thread has ended, exactly one of error_ and outcome_ is set. The outcome is
        // moved out, so join() serves one call.
        if (error_) std::rethrow_exception(error_);
        return std::move(*outcome_);
    }

private:
    runner::JoinHandle thread_;
    std::optional<SendOutcome> outcome_;
    std::exception_ptr error_;
};

// Records send's end; false when it did not exit with 0 (the run ends early).
bool record_send(const SendOutcome& send, RunPacer& pacer, std::chrono::seconds bound, Clock::time_point started,
                 RaceObservation& observation) {
    // Told first, since the next line may raise and the pacer would then not hear of the exit.
    pacer.send_exited();
    record_and_raise_if_cut_short("send", send.run.end, send.run.err, bound, observation);
    // Uses the time noted at the exit, not the present: in the overlapped case hook-check has
    // finished before this runs.
    observation.timeline->record_at(TimelineEventKind::SendExited, send.exited);
    observation.send_exited = send.exited - started;
    observation.send_exit_code = send.run.exit_code;
    if (send.run.exit_code == 0) return true;
    observation.send_stderr = send.run.err;
    return false;
}

// hook-check started at `when`, run to completion and recorded; false when it
// did not exit with 0.
bool hook_check_at(Clock::time_point when, RunPacer& pacer, const ProductContext& product, Clock::time_point started,
                   RaceObservation& observation) {
    observation.stage = RaceStage::HookCheck;
    // Returns only when the pacer lets hook-check go, so the start recorded below may be later
    // than `when`.
    pacer.await_hook_start(when);
    observation.timeline->record(TimelineEventKind::HookStarted);
    observation.hook_started = Clock::now() - started;
    HookCheckRun hook = run_hook_check(product, observation.session_id);
    pacer.hook_exited();
    record_and_raise_if_cut_short("hook-check", hook.end, hook.err, product.child_bound, observation);
    observation.timeline->record(TimelineEventKind::HookExited);
    observation.hook_exited = Clock::now() - started;
    observation.hook_exit_code = hook.exit_code;
    if (hook.exit_code != 0) {
        observation.hook_stderr = std::move(hook.err);
        return false;
    }
    observation.hook_output = std::move(hook.out);
    return true;
}

}  // namespace

bool send_and_hook_check(const ProductContext& product, const HookPlacement& placement, RunPacer& pacer,
                         Clock::time_point started, RaceObservation& observation) {
    observation.stage = RaceStage::Send;
    pacer.send_starting();
    observation.timeline->record(TimelineEventKind::SendStarted);
    if (placement.hook_after_send.count() >= 0) {
        const SendOutcome send = run_send_timed(product, observation);
        if (!record_send(send, pacer, product.child_bound, started, observation)) return false;
        return hook_check_at(send.exited + placement.hook_after_send, pacer, product, started, observation);
    }
    // With expected_send at 40 ms, a hook_after_send of -10 ms gives a lead of 30 ms; -50 ms would
    // give -10 ms, which is raised to 0.
    const auto lead = std::max(placement.expected_send + placement.hook_after_send, std::chrono::microseconds(0));
    // Taken before the thread is spawned, so the time spawning takes counts towards the lead.
    const auto hook_at = Clock::now() + lead;
    OverlappedSend send(product, observation);
    const bool hook_exited_0 = hook_check_at(hook_at, pacer, product, started, observation);
    // record_send stands left of &&, so send is recorded even when hook-check did not exit with 0.
    return record_send(send.join(), pacer, product.child_bound, started, observation) && hook_exited_0;
}

}  // namespace race_check
