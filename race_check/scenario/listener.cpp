/*
 * Runs the listener's life from the start of its output readers to its end. Both readers share one
 * deadline, which stays open until shut_down has ended the process, and the exit is recorded once,
 * by whichever of wait_for_exit and shut_down notices it first.
 */
#include "race_check/scenario/listener.hpp"

#include <thread>
#include <utility>

#include "platform/process/descendants.hpp"
#include "product/contract.hpp"
#include "runner/failure/failure.hpp"

namespace race_check {

Listener::Listener(platform::Child child, std::shared_ptr<StreamCapture> capture, std::string command_mark,
                   std::shared_ptr<Timeline> timeline)
    : child_(std::move(child)), command_mark_(std::move(command_mark)), timeline_(std::move(timeline)) {
    timeline_->record(TimelineEventKind::ListenerStarted);
    // A constructor that throws gets no destructor call, so the clean-up has to be done here.
    try {
        auto out = child_.take_stdout();
        if (!out) runner::raise_failure("stream child stdout missing");
        if (auto err = child_.take_stderr()) error_reader_ = start_discarding_reader(std::move(*err), deadline_);
        stream_reader_ = start_stream_reader(std::move(*out), std::move(capture), deadline_);
    } catch (...) {
        shut_down();
        throw;
    }
}

void Listener::wait_for_exit(Clock::duration limit, Clock::duration pause, const StreamCapture& capture) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !capture.overflowed()) {
        auto poll = child_.try_wait();
        // When the state cannot be read, the exit stays unrecorded and shut_down records it.
        if (!poll) return;
        if (poll.value().has_value()) {
            record_exit();
            return;
        }
        std::this_thread::sleep_for(pause);
    }
}

void Listener::shut_down() {
    if (shut_down_) return;
    // Set first, so the destructor's call after an explicit one does nothing.
    shut_down_ = true;
    (void)child_.terminate();
    (void)child_.wait();
    record_exit();
    // Only now: a daemon of the listener's serves send and hook-check while it runs.
    platform::end_descendants_carrying(command_mark_);
    // A process still holding a pipe open would keep end of input from coming; the deadline bounds
    // both joins.
    deadline_->set(Clock::now() + product::grace_after_exit);
    stream_reader_.join();
    error_reader_.join();
}

void Listener::record_exit() {
    if (exit_recorded_) return;
    exit_recorded_ = true;
    timeline_->record(TimelineEventKind::ListenerExited);
}

}  // namespace race_check
