// Child processes: start from an argument list with environment overrides,
// standard streams inherited, piped or from the null device; wait, exit
// poll and forced termination.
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

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/process/pipe_end.hpp"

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
    // (platform/call_watch/call_watch.hpp); null: not watched.
    std::shared_ptr<ChildCallFilter> call_watch = nullptr;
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
    // returned once it has run. One child per watch. A filter that the child
    // installs itself fails here.
    virtual Status start_watched(const std::function<Status()>& /*create*/) {
        return OsError{"watch calls", 0, "a watched child installs the filter itself here"};
    }
};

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

}  // namespace platform
