// Child processes: start from an argument list with environment overrides,
// standard streams inherited, piped or from the null device; pipes; wait,
// exit poll, forced termination, and runs collected within bounds.
//
// A child gets its three standard streams and no other descriptor or handle
// of ours. A child is started in a group of its own (a process group on
// POSIX, a kill-on-close job object on Windows) so that terminating it also
// ends what it started. No child outlives our process: on POSIX we adopt
// every orphaned descendant (child subreaper, see own_all_descendants) and
// each child gets SIGKILL when the thread that started it ends; on Windows
// the job ends with our last handle to it. If our process is interrupted
// (Ctrl-C, SIGTERM, SIGHUP), every child and descendant is ended and the
// registered interrupt cleanups run before the process ends with the same
// signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

enum class StdioMode { Inherit, Pipe, Null };

class ChildCallFilter;

struct ChildRequest {
    std::string program;                                           // path of the executable
    std::vector<std::string> arguments;                            // after the program
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours, in order
    StdioMode stdin_mode = StdioMode::Inherit;
    StdioMode stdout_mode = StdioMode::Inherit;
    StdioMode stderr_mode = StdioMode::Inherit;
    // Start the child in a group of its own; false keeps it in ours, so that
    // terminating our group ends it too.
    bool own_group = true;
    // On POSIX the child gets SIGKILL when the thread that started it ends;
    // false lets it outlive us (with Child::leave_running).
    bool ends_with_starter = true;
    // Watches the system calls of the child and of everything it starts
    // (platform/call_watch.hpp); null: not watched.
    std::shared_ptr<ChildCallFilter> call_watch = nullptr;
};

// An owned pipe end (file descriptor or HANDLE), closed when destroyed.
class PipeEnd {
public:
    PipeEnd() = default;
    explicit PipeEnd(std::intptr_t native) : native_(native) {}
    PipeEnd(PipeEnd&& other) noexcept : native_(std::exchange(other.native_, invalid)) {}
    PipeEnd& operator=(PipeEnd&& other) noexcept;
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd() { close(); }

    bool is_open() const { return native_ != invalid; }
    void close();
    std::intptr_t native() const { return native_; }

    // Reads up to buffer.size() bytes; 0 means end of input. Interrupted reads are retried.
    Result<std::size_t> read(std::span<char> buffer);
    // Waits at most `limit` for something to read (or the end of input); false when nothing came.
    Result<bool> wait_readable(std::chrono::milliseconds limit);
    // Writes every byte: partial writes go on, interrupted ones are retried,
    // a write that accepts nothing fails (kind WriteZero).
    Status write_all(std::span<const char> bytes);

    static constexpr std::intptr_t invalid = -1;

private:
    std::intptr_t native_ = invalid;
};

// What starting a child with a watch of its system calls needs from the
// watch. On Linux the child installs `program()` as its seccomp filter just
// before it executes the program, and the descriptor on which the kernel
// reports the filtered calls comes back to the watch through `adopt`, before
// the start waits for the exec (the program's loader makes watched calls).
// On Windows a process's debugger is the thread that created it: the start
// hands the creation to the watch through `start_watched`. Each OS's start
// uses its own part; the other part fails.
class ChildCallFilter {
public:
    virtual ~ChildCallFilter() = default;
    // The classic BPF program, as the bytes of an array of struct sock_filter
    // (8 bytes each); fails when no filter can be made here.
    virtual Result<std::vector<std::uint8_t>> program() const = 0;
    // Takes the notification descriptor of the child `child_id` that has
    // just installed the filter and starts answering its calls. One child per watch.
    virtual Status adopt(PipeEnd notifications, std::uint32_t child_id) = 0;
    // Runs `create` (the child's creation, under the debugging interface) on
    // the thread that goes on to watch the child, and returns what it
    // returned once it has run. One child per watch.
    virtual Status start_watched(const std::function<Status()>& create) = 0;
};

struct CollectedOutput {
    std::string out;
    std::string err;
};

// Reads both pipes at once until both have ended, so neither can fill up and
// stall the child. A closed (absent) end counts as already ended. Unbounded:
// for children of our own; the product's runs go through run_bounded.
Result<CollectedOutput> read_both(PipeEnd& out, PipeEnd& err);

// The exit code of a child ended by Child::terminate: -1 on POSIX (killed by
// a signal), 1 on Windows (ended with that code).
extern const int terminated_exit_code;

// The exit code once the child has exited.
using ExitPoll = std::optional<int>;

class Child {
public:
    // Starts the child without waiting for it. A program that cannot be run
    // fails the start itself, naming the failing call.
    static Result<Child> start(const ChildRequest& wanted);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Ends the child with its group and waits for it, unless left running.
    ~Child();

    // Lets go of the child: our handles are closed and the process goes on
    // running (outside any bound of ours).
    void leave_running();

    // Our ends of the child's piped streams; each is handed out once.
    std::optional<PipeEnd> take_stdin();
    std::optional<PipeEnd> take_stdout();
    std::optional<PipeEnd> take_stderr();

    // Blocks until the child has exited; its exit code, -1 when it was ended by a signal.
    Result<int> wait();
    // Does not block: the exit code when the child has exited, nothing while
    // it runs. An exited child is not yet reaped, so its group can still be
    // terminated safely.
    Result<ExitPoll> try_wait();
    // Ends the child and its group at once; wait() then reports
    // terminated_exit_code. After wait() has reaped the child, its group is
    // left alone (its id may have been reused).
    Status terminate();

    std::uint32_t id() const;

private:
    Child() = default;
    // Closes our handles to the child and the group; the process is not touched.
    void close_handles();
    // The OS's part of close_handles: on POSIX the child leaves the register
    // of live children unless reaped; on Windows the process and job handles close.
    void release_process();
    // Ends and waits for the child unless it has been reaped or left running, then closes our handles.
    void end_and_close();

    std::intptr_t process_ = -1;  // pid / process HANDLE
    std::intptr_t group_ = -1;    // process group id / job HANDLE
    std::optional<int> exit_code_;
    bool reaped_ = false;  // POSIX: waited for, so the id is no longer ours
    std::optional<PipeEnd> stdin_, stdout_, stderr_;
};

// Bounds on one run of a child to completion.
struct RunBounds {
    std::chrono::steady_clock::time_point deadline;  // the child is ended when it passes
    std::size_t output_cap = SIZE_MAX;               // bytes kept of each output stream; more ends the child
    bool keep_output = true;                         // false: the output is read and dropped, never capped
    // How long the pipes are still read once the child has exited: a process
    // it left behind may hold them open.
    std::chrono::milliseconds grace_after_exit{1000};
};

enum class RunEnd { Exited, DeadlinePassed, OutputCapped, ErrorOutputCapped };

struct BoundedRun {
    CollectedOutput output;              // what was read, at most output_cap bytes of each stream
    RunEnd end = RunEnd::Exited;         // anything but Exited: the child was ended by us
    std::optional<OsError> input_error;  // writing the input failed (a closed input is not an error)
};

// Writes `input` to `in` (when open) and closes it, and reads both output
// pipes at once (so neither can fill up and stall the child) until both have
// ended and the child has exited, within the bounds; then ends the child's
// group (what it left there, or all of it when cut short). The caller waits
// for the child. A closed (absent) end counts as ended. Fails when reading
// fails, or when a child cut short cannot be ended (waiting for it would have
// no bound).
Result<BoundedRun> run_bounded(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                               const RunBounds& bounds);

// From now on no descendant of ours outlives our process: on Linux the
// orphans of our descendants come to us (child subreaper) and every
// descendant left when the process exits is ended; on Windows each child's
// job already does this. Called once or more.
void own_all_descendants();

// While it lives, every process whose environment holds `entry` exactly
// ("NAME=value") ends with our process even when we are killed outright
// (SIGKILL) and cannot end it ourselves: a daemon that left its session and
// came to us as an orphan has no parent-death signal. On Linux a guard
// process, forked with the first one, waits for our end and then kills every
// process that carries a mark still registered (at most 64 at once; a mark of
// 4 KiB or more is not guarded); on Windows every descendant of a child is in
// the child's kill-on-close job already.
class EndsWithUs {
public:
    explicit EndsWithUs(std::string entry);
    EndsWithUs(const EndsWithUs&) = delete;
    EndsWithUs& operator=(const EndsWithUs&) = delete;
    ~EndsWithUs();

private:
    std::string entry_;
};

// Ends what our ended child runs left behind (a process that left its
// group, or its session) and whose environment holds `entry` ("NAME=value")
// exactly, and reaps the leftovers that have exited. With
// own_all_descendants in force every such leftover has come to us as an
// orphan; what still runs below a live Child record is that record's to end,
// and a record's child is never reaped here. On Windows the jobs already
// hold every descendant, so there is nothing to find.
void end_descendants_carrying(const std::string& entry);

// Work to do if the process is interrupted: while it is registered, `action`
// runs after every child and descendant has been ended, before the process
// ends with the signal. It runs on a thread of its own, never in a signal handler.
// While one lives, the interrupt path waits before it runs the cleanups: a
// thing made and registered for cleanup inside one is never missed by an
// interrupt that lands in between. They nest: on one thread the outermost one
// holds the interrupt back until it ends. Once an interrupt waits, a thread
// that opens a first one parks until the process ends.
class InterruptsDeferred {
public:
    InterruptsDeferred();
    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
    ~InterruptsDeferred();
};

class InterruptCleanup {
public:
    explicit InterruptCleanup(std::function<void()> action);
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;
    ~InterruptCleanup();

private:
    std::uint64_t id_;
};

// Whether the interrupt path has begun. It is marked before any child is
// ended, so work that finished while this was still false was not cut short
// by the interrupt.
bool interrupt_begun();

// The process's arguments as UTF-8 text, the program's name first.
std::vector<std::string> process_arguments(int argc, char** argv);

std::uint32_t current_process_id();

// Ends the program with `status` once standard output and error are flushed:
// what returning it from main does, but on Windows without the C runtime's
// static destructors, one of which (the threads library's clean-up of its
// thread-local keys) can wait forever on a lock a thread left taken as it
// ended. Our own state needs no destructor at exit: files are closed and
// children ended before this is called, and the OS closes the rest.
[[noreturn]] void end_process(int status);

// The absolute path of the running program's executable (/proc/self/exe on
// Linux, the module's file name on Windows); none when the OS cannot tell.
std::optional<std::string> current_executable_path();

// Whether the process with this id is still running (an exited child that has
// not been waited for counts as ended).
bool process_running(std::uint32_t id);

}  // namespace platform
