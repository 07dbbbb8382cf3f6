// The listener of the race scenario while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/process/child.hpp"
#include "race_check/scenario/listener_readers.hpp"
#include "race_check/scenario/stream_capture.hpp"
#include "race_check/types/timeline.hpp"
#include "runner/failure/threads.hpp"

namespace race_check {

// The running listener and the threads reading its output. What the listener
// starts (a daemon that send and hook-check talk to) lives as long as the
// listener: shutting down terminates the listener (with its group), waits for
// it, then ends what it left behind in the sandbox (its processes that left
// its group or session, found by the listener's command mark), and joins both
// readers within the grace. A failure before the scenario's own shutdown, the
// constructor's included, does the same on the way out, so no product process
// and no reader thread outlive the check.
class Listener {
public:
    using Clock = std::chrono::steady_clock;

    // Records the listener's start on `timeline` and starts its readers: its
    // output into `capture`, its errors discarded. `command_mark` marks what it
    // starts in the sandbox (command_process_mark).
    Listener(platform::Child child, std::shared_ptr<StreamCapture> capture, std::string command_mark,
             std::shared_ptr<Timeline> timeline);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { shut_down(); }

    std::uint32_t id() const { return child_.id(); }

    // Waits at most `limit` for the listener to exit, polling every `pause`;
    // a listener whose output overflowed the capture is not waited for.
    void wait_for_exit(Clock::duration limit, Clock::duration pause, const StreamCapture& capture);

    // Terminates (also when already exited), waits, ends the leftovers, joins
    // the readers; every result ignored.
    void shut_down();

private:
    void record_exit();

    platform::Child child_;
    std::string command_mark_;
    std::shared_ptr<Timeline> timeline_;
    bool exit_recorded_ = false;
    std::shared_ptr<ReaderDeadline> deadline_ = std::make_shared<ReaderDeadline>();
    runner::JoinHandle stream_reader_;
    runner::JoinHandle error_reader_;
    bool shut_down_ = false;
};

}  // namespace race_check
