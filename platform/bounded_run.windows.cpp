// Reading a child's output pipes (and writing its input) so that no pipe can
// fill up and stall the child: reads and writes on anonymous pipes block, so
// each stream has a thread of its own. Without bounds for read_both, within a
// deadline and output caps for run_bounded.
//
// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/process.hpp"

namespace platform {

namespace {

// Reads `pipe` to its end on a thread of its own, keeping at most `cap` bytes
// (or none, when not keeping); past the cap it stops and says so. The pipe is
// closed when the thread is done with it.
class PipeDrainer {
public:
    // Throws std::system_error when the thread cannot start.
    PipeDrainer(PipeEnd& pipe, std::string& text, std::size_t cap, bool keep)
        : thread_([this, &pipe, &text, cap, keep] {
              char buffer[8192];
              while (pipe.is_open()) {
                  auto n = pipe.read(buffer);
                  if (!n) {
                      status_ = n.error();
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
              pipe.close();
              done_ = true;
          }) {}
    PipeDrainer(const PipeDrainer&) = delete;
    PipeDrainer& operator=(const PipeDrainer&) = delete;
    ~PipeDrainer() { join(); }

    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    bool capped() const { return capped_; }
    const Status& status() const { return status_; }

private:
    std::atomic<bool> done_{false}, capped_{false};
    Status status_ = success();
    std::thread thread_;  // last: starts once the flags are in place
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

Result<BoundedRun> run_bounded(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                               const RunBounds& bounds) {
    // Ending the child's job ends every process that could hold a pipe open,
    // which lets each thread finish.
    BoundedRun run;
    std::optional<std::thread> writer;
    Status write_status = success();
    if (in.is_open()) {
        try {
            writer.emplace([&] {
                write_status = in.write_all(input);
                in.close();
            });
        } catch (const std::system_error& error) {
            return OsError{"start writer thread", error.code().value(), error.what()};
        }
    }
    struct JoinWriter {
        std::optional<std::thread>& thread;
        ~JoinWriter() {
            if (thread) thread->join();
        }
    } join_writer{writer};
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
                if (poll && poll.value()) exited_at = now;
            }
            const bool drained = out_drainer.done() && err_drainer.done();
            if (exited_at && (drained || now >= *exited_at + bounds.grace_after_exit)) break;
            Sleep(drained ? 1 : 10);
        }
        // One cut short that cannot be ended is reported, never taken for a
        // run we ended; after an exit, what is left ends with the job's handle.
        if (auto ended = child.terminate(); !ended && run.end != RunEnd::Exited) return ended.error();
        out_drainer.join();
        err_drainer.join();
        // The end of the job closes the pipes, which a read takes for their end, not for an error.
        for (const PipeDrainer* drainer : {&out_drainer, &err_drainer}) {
            if (!drainer->status()) return drainer->status().error();
        }
    } catch (const std::system_error& error) {
        // The thread's error is the one to report; the record's end ends the child again.
        (void)child.terminate();
        return thread_start_error(error);
    }
    if (writer) {
        writer->join();
        writer.reset();
    }
    if (!write_status && write_status.error().kind != ErrorKind::BrokenPipe) run.input_error = write_status.error();
    return run;
}

}  // namespace platform
