// The threads that read the listener's two output pipes while it runs, so
// that neither pipe can fill and stall it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/process/pipe_end.hpp"
#include "race_check/scenario/stream_capture.hpp"
#include "runner/failure/threads.hpp"

namespace race_check {

// When the listener's readers give up: never, until it is set (once the
// listener has ended, the grace after that).
class ReaderDeadline {
public:
    void set(std::chrono::steady_clock::time_point when) { at_ = when.time_since_epoch().count(); }
    bool passed() const { return std::chrono::steady_clock::now().time_since_epoch().count() >= at_; }

private:
    std::atomic<std::chrono::steady_clock::rep> at_{std::chrono::steady_clock::duration::max().count()};
};

// Starts the stream reader on the listener's standard output: lines (CR LF or
// LF) are appended to the capture until end of input, a read error, a line
// that is not valid UTF-8, an overflow of the capture, or the deadline. Fails
// the check with "failed to spawn thread: ...".
runner::JoinHandle start_stream_reader(platform::PipeEnd listener_stdout, std::shared_ptr<StreamCapture> capture,
                                       std::shared_ptr<const ReaderDeadline> deadline);

// Reads the listener's standard error until its end or the deadline and
// drops it, so a listener that writes much there never stalls on a full pipe.
runner::JoinHandle start_discarding_reader(platform::PipeEnd listener_stderr,
                                           std::shared_ptr<const ReaderDeadline> deadline);

}  // namespace race_check
