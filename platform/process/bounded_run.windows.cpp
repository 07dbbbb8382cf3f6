// Reading a child's output pipes (and writing its input) so that no pipe can
// fill up and stall the child: reads and writes on anonymous pipes block, so
// each stream has a thread of its own. Without bounds for read_both, within a
// deadline and output caps for run_bounded.
//
// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/internal/windows_handle.hpp"
#include "platform/process/bounded_run.hpp"
#include "platform/process/child.hpp"
#include "platform/process/internal/bounded_run_seam.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

namespace {

// A thread doing blocking reads or writes on one pipe, which can be stopped:
// a pipe that a process we cannot end holds open would otherwise keep it
// blocked, and its join with it.
class PipeThread {
public:
    // Starts `body(stopping)` on a thread of its own; `body` looks at
    // `stopping` between its calls on `pipe`, and closes `pipe` only through
    // close_pipe. Throws std::system_error when the thread cannot start.
    template <class Body>
    PipeThread(PipeEnd& pipe, Body body)
        : pipe_(pipe), thread_([this, body] {
              body(stopping_);
              close_pipe();
          }) {}
    PipeThread(const PipeThread&) = delete;
    PipeThread& operator=(const PipeThread&) = delete;
    ~PipeThread() { stop(); }

    bool done() const { return done_; }

    // Waits for the thread to end by itself.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    // Cancels the thread's pending read or write, again and again until the
    // thread has ended (it may be between two calls when a cancel comes), and
    // joins it.
    void stop() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        for (;;) {
            {
                // Under the lock the handle is still open, so the cancel
                // cannot reach a handle that has taken its number since.
                std::lock_guard guard(lock_);
                if (done_) break;
                // Fails with ERROR_NOT_FOUND when nothing is pending: the
                // thread looks at `stopping_` before its next call.
                if (pipe_.is_open()) (void)CancelIoEx(windows::as_handle(pipe_.native()), nullptr);
            }
            Sleep(1);
        }
        thread_.join();
    }

private:
    void close_pipe() {
        std::lock_guard guard(lock_);
        pipe_.close();
        done_ = true;
    }

    PipeEnd& pipe_;
    std::mutex lock_;
    std::atomic<bool> done_{false}, stopping_{false};
    std::thread thread_;  // last: starts once the rest is in place
};

// Whether `error` is that of a call that PipeThread::stop cancelled.
bool cancelled(const OsError& error, bool stopping) { return stopping && error.code == ERROR_OPERATION_ABORTED; }

// Reads `pipe` to its end on a thread of its own, keeping at most `cap` bytes
// (or none, when not keeping); past the cap it stops and says so. The pipe is
// closed when the thread is done with it. A read that stop() cancels ends the
// reading like the end of the pipe.
class PipeDrainer {
public:
    // Throws std::system_error when the thread cannot start.
    PipeDrainer(PipeEnd& pipe, std::string& text, std::size_t cap, bool keep)
        : thread_(pipe, [this, &pipe, &text, cap, keep](const std::atomic<bool>& stopping) {
              char buffer[8192];
              while (!stopping && pipe.is_open()) {
                  auto n = pipe.read(buffer);
                  if (!n) {
                      if (!cancelled(n.error(), stopping)) status_ = n.error();
                      break;
                  }
                  if (n.value() == 0) break;
                  if (!keep) continue;
                  if (text.size() + n.value() > cap) {
                      capped_ = true;
                      break;
                  }
                  text.append(buffer, n.value());
              }
          }) {}

    void join() { thread_.join(); }
    void stop() { thread_.stop(); }
    bool done() const { return thread_.done(); }
    bool capped() const { return capped_; }
    const Status& status() const { return status_; }

private:
    std::atomic<bool> capped_{false};
    Status status_ = success();
    PipeThread thread_;  // last: starts once the rest is in place
};

OsError thread_start_error(const std::system_error& error) {
    return OsError{"start reader thread", error.code().value(), error.what()};
}

}  // namespace

Result<CollectedOutput> read_both(PipeEnd& out, PipeEnd& err) {
    CollectedOutput collected;
    try {
        PipeDrainer out_drainer(out, collected.out, SIZE_MAX, true);
        PipeDrainer err_drainer(err, collected.err, SIZE_MAX, true);
        out_drainer.join();
        err_drainer.join();
        for (const PipeDrainer* drainer : {&out_drainer, &err_drainer}) {
            if (!drainer->status()) return drainer->status().error();
        }
    } catch (const std::system_error& error) {
        return thread_start_error(error);
    }
    return collected;
}

Result<BoundedRun> run_bounded_ending_with(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                                           const RunBounds& bounds, const std::function<Status()>& end_child) {
    // Ending the child's job ends every process that could hold a pipe open,
    // which lets each thread finish; a pipe still held after that (the child
    // could not be ended, or handed a handle outside its job) has its thread
    // stopped.
    BoundedRun run;
    Status write_status = success();
    std::optional<PipeThread> writer;
    if (in.is_open()) {
        try {
            writer.emplace(in, [&](const std::atomic<bool>& stopping) {
                write_status = in.write_all(input);
                // Like a child that closed its input: it is judged by its exit and output.
                if (!write_status && cancelled(write_status.error(), stopping)) write_status = success();
            });
        } catch (const std::system_error& error) {
            return OsError{"start writer thread", error.code().value(), error.what()};
        }
    }
    try {
        PipeDrainer out_drainer(out, run.output.out, bounds.output_cap, bounds.keep_output);
        PipeDrainer err_drainer(err, run.output.err, bounds.output_cap, bounds.keep_output);
        std::optional<std::chrono::steady_clock::time_point> exited_at;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (out_drainer.capped()) run.end = RunEnd::OutputCapped;
            if (err_drainer.capped()) run.end = RunEnd::ErrorOutputCapped;
            if (run.end == RunEnd::Exited && now >= bounds.deadline) run.end = RunEnd::DeadlinePassed;
            if (run.end != RunEnd::Exited) break;
            if (!exited_at) {
                auto poll = child.try_wait();
                // An exit that can no longer be looked for is an error, never a child running past the deadline.
                if (!poll) {
                    (void)end_child();  // the poll's error is the one to report
                    return poll.error();
                }
                if (poll.value()) exited_at = now;
            }
            const bool drained = out_drainer.done() && err_drainer.done();
            if (exited_at && (drained || now >= *exited_at + bounds.grace_after_exit)) break;
            Sleep(drained ? 1 : 10);
        }
        // One cut short that cannot be ended is reported, never taken for a
        // run we ended; after an exit, what is left ends with the job's handle.
        // Returning stops the threads (the destructors), without waiting on
        // pipes that the child still holds.
        if (auto ended = end_child(); !ended && run.end != RunEnd::Exited) return ended.error();
        // The job's processes are ending: what they wrote is read to the end
        // of the pipes within the grace, and a pipe still open after it is
        // not waited for.
        const auto settled_by = std::chrono::steady_clock::now() + bounds.grace_after_exit;
        while (!(out_drainer.done() && err_drainer.done() && (!writer || writer->done())) &&
               std::chrono::steady_clock::now() < settled_by) {
            Sleep(1);
        }
        out_drainer.stop();
        err_drainer.stop();
        if (writer) writer->stop();
        // The end of the job closes the pipes, which a read takes for their end, not for an error.
        for (const PipeDrainer* drainer : {&out_drainer, &err_drainer}) {
            if (!drainer->status()) return drainer->status().error();
        }
    } catch (const std::system_error& error) {
        // The thread's error is the one to report; the record's end ends the child again.
        (void)end_child();
        return thread_start_error(error);
    }
    if (!write_status && write_status.error().kind != ErrorKind::BrokenPipe) run.input_error = write_status.error();
    return run;
}

}  // namespace platform
