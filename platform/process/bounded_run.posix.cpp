// Reading a child's output pipes (and writing its input) in one poll loop,
// so that no pipe can fill up and stall the child: without bounds for
// read_both, within a deadline and output caps for run_bounded.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/bounded_run.hpp"
#include "platform/process/child.hpp"
#include "platform/process/internal/bounded_run_seam.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The child's pipes as one poll set: both outputs read as they fill, the
// input written as the child takes it. A pipe at its end is closed.
class Pump {
public:
    Pump(PipeEnd& out, PipeEnd& err, CollectedOutput& collected, std::size_t cap, bool keep)
        : outputs_{{&out, &collected.out, RunEnd::OutputCapped}, {&err, &collected.err, RunEnd::ErrorOutputCapped}},
          cap_(cap),
          keep_(keep) {}

    // The input to write, from a pipe end made non-blocking.
    void feed(PipeEnd& in, std::string_view input) {
        in_ = &in;
        input_ = input;
    }

    bool outputs_open() const { return outputs_[0].pipe->is_open() || outputs_[1].pipe->is_open(); }

    // Waits at most `timeout_ms` (-1: without limit) for a ready pipe and
    // serves each ready one once. Gives the run's end when an output passed
    // the cap; fails when polling or reading fails.
    Result<std::optional<RunEnd>> serve(int timeout_ms) {
        pollfd fds[3];
        PipeEnd* polled[3];
        nfds_t count = 0;
        for (const Output& output : outputs_) {
            if (!output.pipe->is_open()) continue;
            fds[count] = pollfd{static_cast<int>(output.pipe->native()), POLLIN, 0};
            polled[count++] = output.pipe;
        }
        if (in_ != nullptr && in_->is_open()) {
            fds[count] = pollfd{static_cast<int>(in_->native()), POLLOUT, 0};
            polled[count++] = in_;
        }
        if (poll(fds, count, timeout_ms) < 0) {
            if (errno == EINTR) return std::optional<RunEnd>();
            return last_os_error("poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (polled[i] == in_) {
                write_input();
                continue;
            }
            auto capped = read_output(polled[i] == outputs_[0].pipe ? outputs_[0] : outputs_[1]);
            if (!capped || capped.value()) return capped;
        }
        return std::optional<RunEnd>();
    }

    std::optional<OsError> input_error;  // writing the input failed (a closed input is not an error)

private:
    struct Output {
        PipeEnd* pipe;
        std::string* text;
        RunEnd capped;  // how the run ends when this output passes the cap
    };

    Result<std::optional<RunEnd>> read_output(Output& output) {
        auto n = output.pipe->read(buffer_);
        if (!n) return n.error();
        if (n.value() == 0) {
            output.pipe->close();
        } else if (!keep_) {
            // read and dropped
        } else if (output.text->size() + n.value() > cap_) {
            return std::optional<RunEnd>(output.capped);
        } else {
            output.text->append(buffer_, n.value());
        }
        return std::optional<RunEnd>();
    }

    void write_input() {
        const ssize_t written = ::write(static_cast<int>(in_->native()), input_.data(), input_.size());
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            // A child that has closed its input is judged by its exit and output.
            if (errno != EPIPE) input_error = last_os_error("write");
            in_->close();
        } else if (written > 0) {
            input_.remove_prefix(static_cast<std::size_t>(written));
            if (input_.empty()) in_->close();
        }
    }

    Output outputs_[2];
    std::size_t cap_;
    bool keep_;
    PipeEnd* in_ = nullptr;
    std::string_view input_;
    char buffer_[8192];
};

}  // namespace

Result<CollectedOutput> read_both(PipeEnd& out, PipeEnd& err) {
    CollectedOutput collected;
    Pump pump(out, err, collected, SIZE_MAX, true);
    while (pump.outputs_open()) {
        if (auto served = pump.serve(-1); !served) return served.error();
    }
    return collected;
}

Result<BoundedRun> run_bounded_ending_with(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                                           const RunBounds& bounds, const std::function<Status()>& end_child) {
    BoundedRun run;
    Pump pump(out, err, run.output, bounds.output_cap, bounds.keep_output);
    // The input is written as the child takes it, within the same bounds: a
    // child that never reads its input must not stall us on a full pipe.
    if (in.is_open() && input.empty()) in.close();
    if (in.is_open()) {
        if (fcntl(static_cast<int>(in.native()), F_SETFL, O_NONBLOCK) != 0) return last_os_error("fcntl O_NONBLOCK");
        pump.feed(in, input);
    }
    std::optional<Clock::time_point> exited_at;
    while (run.end == RunEnd::Exited) {
        const auto now = Clock::now();
        if (now >= bounds.deadline) {
            run.end = RunEnd::DeadlinePassed;
            break;
        }
        if (!exited_at) {
            auto poll_exit = child.try_wait();
            // An exit that can no longer be looked for is an error, never a child running past the deadline.
            if (!poll_exit) {
                (void)end_child();  // the poll's error is the one to report
                return poll_exit.error();
            }
            if (poll_exit.value()) exited_at = now;
        }
        const bool outputs_open = pump.outputs_open();
        if (exited_at && (!outputs_open || now >= *exited_at + bounds.grace_after_exit)) break;
        // With the outputs open, the exit is looked for every 20 ms; once they
        // have ended, the exit follows at once, so it is looked for sooner.
        auto served = pump.serve(outputs_open ? 20 : 1);
        if (!served) return served.error();
        if (served.value()) run.end = *served.value();
    }
    run.input_error = std::move(pump.input_error);
    // The child is unreaped, so its group's id is still ours to end. One cut
    // short that cannot be ended would leave the caller's wait unbounded;
    // after an exit, what is left is the descendant sweep's.
    if (auto ended = end_child(); !ended && run.end != RunEnd::Exited) return ended.error();
    return run;
}

}  // namespace platform
