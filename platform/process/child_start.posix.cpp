// Starting a child on POSIX: everything the child needs is prepared before
// the fork; the forked copy puts its streams in place and executes the
// program, reporting a failing step through a close-on-exec pipe. A watched
// child installs its call filter last and hands its notification descriptor
// to us (call_filter_hand_over.posix.hpp) before it executes the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process/child.hpp"
#include "platform/process/internal/call_filter_hand_over.posix.hpp"
#include "platform/process/internal/call_filter_install.posix.hpp"
#include "platform/process/internal/interrupt_handling.hpp"
#include "platform/process/internal/interrupt_signals.posix.hpp"
#include "platform/process/internal/live_children.posix.hpp"
#include "platform/process/pipe_end.hpp"

extern char** environ;

namespace platform {

namespace {

// Our environment with the overrides applied: a name given replaces the
// inherited variable of the same name; new names are added in order.
std::vector<std::string> child_environment(const ChildRequest& wanted) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : wanted.environment) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& inherited) { return inherited.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

struct PipePair {
    PipeEnd read, write;
};

Result<PipePair> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return last_os_error("pipe2");
    return PipePair{PipeEnd(fds[0]), PipeEnd(fds[1])};
}

// A close-on-exec copy of `fd` numbered 3 or more, so that putting the
// child's streams in place (dup2 onto 0, 1, 2) never overwrites another of them.
Result<PipeEnd> above_standard_streams(int fd) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return last_os_error("fcntl F_DUPFD_CLOEXEC");
    return PipeEnd(copy);
}

// The child's end of one standard stream (none: ours is inherited), and our
// end when it is piped. Our end stays close-on-exec; the child's end is put
// in place by dup2, which clears close-on-exec on the copy only.
struct StreamEnds {
    PipeEnd theirs;
    std::optional<PipeEnd> ours;
};

Result<StreamEnds> stream_ends(int fd, StdioMode mode) {
    StreamEnds ends;
    switch (mode) {
        case StdioMode::Inherit: return ends;
        case StdioMode::Null: {
            const int device = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (device < 0) return last_os_error("open /dev/null");
            ends.theirs = PipeEnd(device);
            break;
        }
        case StdioMode::Pipe: {
            auto pipe = make_pipe();
            if (!pipe) return pipe.error();
            ends.theirs = std::move(fd == 0 ? pipe.value().read : pipe.value().write);
            ends.ours = std::move(fd == 0 ? pipe.value().write : pipe.value().read);
            break;
        }
    }
    auto moved = above_standard_streams(static_cast<int>(ends.theirs.native()));
    if (!moved) return moved.error();
    ends.theirs = std::move(moved.value());
    return ends;
}

// What the forked child needs, all prepared before the fork: between fork
// and exec only async-signal-safe calls are allowed (we are a copy of a
// process with other threads, whose locks may be held).
struct ExecPlan {
    const char* program;
    char** argv;
    char** envp;
    int streams[3];  // the descriptor for each standard stream, -1 to inherit ours
    bool own_group;
    bool ends_with_starter;
    pid_t parent;
    int report_fd;                  // close-on-exec; the failing step and errno are written here
    int open_max;                   // descriptors to mark close-on-exec if close_range is missing
    const sock_fprog* call_filter;  // null: the child is not watched
    int hand_over_fd;               // close-on-exec; the filter's notification descriptor is sent here
};

enum class ExecStep : int {
    SetGroup,
    ParentDeathSignal,
    Streams,
    SignalDefaults,
    SignalMask,
    NoNewPrivileges,
    CallFilter,
    CallFilterHandOver,
    Exec
};

const char* step_call(ExecStep step) {
    switch (step) {
        case ExecStep::SetGroup: return "setpgid";
        case ExecStep::ParentDeathSignal: return "prctl PR_SET_PDEATHSIG";
        case ExecStep::Streams: return "dup2";
        case ExecStep::SignalDefaults: return "signal SIG_DFL";
        case ExecStep::SignalMask: return "sigprocmask";
        case ExecStep::NoNewPrivileges: return posix::hand_over_step_call(posix::HandOverStep::NoNewPrivileges);
        case ExecStep::CallFilter: return posix::hand_over_step_call(posix::HandOverStep::Filter);
        case ExecStep::CallFilterHandOver: return posix::hand_over_step_call(posix::HandOverStep::Send);
        case ExecStep::Exec: return "execve";
    }
    return "exec";
}

[[noreturn]] void fail_in_child(const ExecPlan& plan, ExecStep step) {
    const int report[2] = {static_cast<int>(step), errno};
    // Nothing is left to tell when the report cannot be written: the exit
    // status 127 still shows the start failed.
    (void)::write(plan.report_fd, report, sizeof report);
    _exit(127);
}

// Comes last before the exec: from here on our own watched calls (a failure
// report's write) wait for the parent's watch, which has the descriptor by then.
void install_call_filter_in_child(const ExecPlan& plan) {
    posix::HandOverStep failed{};
    if (posix::install_and_hand_over(*plan.call_filter, plan.hand_over_fd, failed)) return;
    switch (failed) {
        case posix::HandOverStep::NoNewPrivileges: fail_in_child(plan, ExecStep::NoNewPrivileges);
        case posix::HandOverStep::Filter: fail_in_child(plan, ExecStep::CallFilter);
        case posix::HandOverStep::Send: fail_in_child(plan, ExecStep::CallFilterHandOver);
    }
    fail_in_child(plan, ExecStep::CallFilterHandOver);
}

[[noreturn]] void exec_in_child(const ExecPlan& plan) {
    if (plan.own_group && setpgid(0, 0) != 0) fail_in_child(plan, ExecStep::SetGroup);
    // The child gets SIGKILL when the thread that started it ends, so even a
    // SIGKILL of our process leaves no child running. If we are gone already,
    // the signal was never armed for us.
    if (plan.ends_with_starter) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(plan, ExecStep::ParentDeathSignal);
        if (getppid() != plan.parent) _exit(127);
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (plan.streams[fd] >= 0 && dup2(plan.streams[fd], fd) < 0) fail_in_child(plan, ExecStep::Streams);
    }
    // Nothing of ours but the three streams reaches the product: a caller's
    // inherited descriptor (a shell's fd 10) would otherwise be held open by
    // it. Without close_range every number is marked; most are not open
    // (EBADF), which is what the mark would make them anyway.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < plan.open_max; ++fd) (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Default dispositions (our ignored SIGPIPE and our interrupt handlers
    // must not carry over) and the empty mask the caller blocked around the start.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (signal(s, SIG_DFL) == SIG_ERR) fail_in_child(plan, ExecStep::SignalDefaults);
    }
    sigset_t empty;
    (void)sigemptyset(&empty);  // cannot fail for a set of our own
    if (sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) fail_in_child(plan, ExecStep::SignalMask);
    if (plan.call_filter != nullptr) install_call_filter_in_child(plan);
    execve(plan.program, plan.argv, plan.envp);
    fail_in_child(plan, ExecStep::Exec);
}

// How far the descriptor-closing fallback goes: our limit on open files,
// capped so that a huge limit does not make every start slow.
Result<int> highest_descriptor_bound() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return last_os_error("getrlimit RLIMIT_NOFILE");
    return static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536));
}

// Waits for the exec (the report pipe ends, close-on-exec) or the reason the
// start failed: the failing step and errno, when one came, or the read's own
// failure (then whether the exec happened is unknown, and the start fails).
std::optional<OsError> start_failure(PipePair& report, const std::string& program) {
    report.write.close();
    int failure[2] = {0, 0};
    std::size_t got = 0;
    while (got < sizeof failure) {
        auto n = report.read.read({reinterpret_cast<char*>(failure) + got, sizeof failure - got});
        if (!n) return n.error();
        if (n.value() == 0) break;
        got += n.value();
    }
    if (got != sizeof failure) return std::nullopt;
    const auto step = static_cast<ExecStep>(failure[0]);
    return os_error(std::string(step_call(step)) + (step == ExecStep::Exec ? " " + program : ""), failure[1]);
}

// Ends and reaps the child of a start that failed. Its failure is what the
// caller learns: should ending or waiting fail here, the record's destructor
// ends and reaps it in turn.
void end_failed_start(Child& child) {
    (void)child.terminate();
    (void)child.wait();
}

// The hand-over's sockets, the child's end numbered above the standard streams.
Result<posix::HandOverSockets> make_hand_over() {
    auto ends = posix::make_hand_over_sockets();
    if (!ends) return ends.error();
    auto theirs = above_standard_streams(static_cast<int>(ends.value().theirs.native()));
    if (!theirs) return theirs.error();
    ends.value().theirs = std::move(theirs.value());
    return ends;
}

// Bounds the wait for a forked child to install its filter: it has only a
// few system calls to make, but it is not ours to trust with an unbounded wait.
constexpr int hand_over_limit_ms = 30000;

// Hands the started child's notification descriptor to its watch, or the
// reason the start failed (the child is then ended and reaped by the caller).
std::optional<OsError> hand_over_notifications(ChildCallFilter& watch, pid_t child, posix::HandOverSockets& hand_over,
                                               PipePair& report, const std::string& program) {
    hand_over.theirs.close();
    auto notifications = posix::receive_notification_descriptor(hand_over.ours, hand_over_limit_ms);
    if (!notifications) return notifications.error();
    if (!notifications.value()) {
        if (auto failure = start_failure(report, program)) return failure;
        return OsError{"recvmsg", 0, "the child ended before it handed over its call filter"};
    }
    if (auto adopted = watch.adopt(std::move(*notifications.value()), static_cast<std::uint32_t>(child)); !adopted)
        return adopted.error();
    return std::nullopt;
}

}  // namespace

Result<Child> Child::start(const ChildRequest& wanted) {
    prepare_for_children();

    StreamEnds streams[3];
    const StdioMode modes[3] = {wanted.stdin_mode, wanted.stdout_mode, wanted.stderr_mode};
    for (int fd = 0; fd < 3; ++fd) {
        auto ends = stream_ends(fd, modes[fd]);
        if (!ends) return ends.error();
        streams[fd] = std::move(ends.value());
    }
    auto report = make_pipe();
    if (!report) return report.error();
    const auto open_max = highest_descriptor_bound();
    if (!open_max) return open_max.error();
    std::vector<sock_filter> filter_entries;
    sock_fprog filter{};
    posix::HandOverSockets hand_over;
    if (wanted.call_watch) {
        auto program = wanted.call_watch->program();
        if (!program) return program.error();
        filter_entries = posix::filter_entries(program.value());
        if (filter_entries.empty() || filter_entries.size() > BPF_MAXINSNS) {
            return OsError{"seccomp", 0, "the call filter's program is empty or too long"};
        }
        filter = {static_cast<unsigned short>(filter_entries.size()), filter_entries.data()};
        auto ends = make_hand_over();
        if (!ends) return ends.error();
        hand_over = std::move(ends.value());
    }

    std::vector<std::string> argument_texts{wanted.program};
    argument_texts.insert(argument_texts.end(), wanted.arguments.begin(), wanted.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argument_texts) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_texts = child_environment(wanted);
    std::vector<char*> envp;
    for (auto& entry : environment_texts) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ExecPlan plan{wanted.program.c_str(),
                  argv.data(),
                  envp.data(),
                  {},
                  wanted.own_group,
                  wanted.ends_with_starter,
                  getpid(),
                  static_cast<int>(report.value().write.native()),
                  open_max.value(),
                  wanted.call_watch ? &filter : nullptr,
                  static_cast<int>(hand_over.theirs.native())};
    for (int fd = 0; fd < 3; ++fd) {
        plan.streams[fd] = streams[fd].theirs.is_open() ? static_cast<int>(streams[fd].theirs.native()) : -1;
    }

    // The child is registered before an interrupt can be handled, so the
    // interrupt path ends it too, however the timing falls.
    pid_t pid = 0;
    {
        const posix::InterruptsBlocked blocked;
        auto& children = posix::live_children();
        std::lock_guard guard(children.lock);
        if (children.interrupted) return OsError{"fork", 0, "the process is being interrupted"};
        pid = fork();
        if (pid == 0) exec_in_child(plan);
        if (pid < 0) return last_os_error("fork");
        children.own_group[pid] = wanted.own_group;
    }
    Child child;
    child.process_ = pid;
    if (wanted.own_group) child.group_ = pid;

    if (wanted.call_watch) {
        // Before the exec report: the program's loader makes watched calls,
        // which wait until the watch answers them.
        if (auto failure =
                hand_over_notifications(*wanted.call_watch, pid, hand_over, report.value(), wanted.program)) {
            end_failed_start(child);
            return *failure;
        }
    }

    if (auto failure = start_failure(report.value(), wanted.program)) {
        end_failed_start(child);
        return *failure;
    }
    child.stdin_ = std::move(streams[0].ours);
    child.stdout_ = std::move(streams[1].ours);
    child.stderr_ = std::move(streams[2].ours);
    return child;
}

}  // namespace platform
