#include "platform/process.hpp"

#include "platform/process_shared.hpp"
#include "platform/write_all.posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Children started by Child and not yet reaped, with whether each leads a
// group of its own. The lock is held while a child starts and is registered,
// and while a sweep decides whom to reap. Once the interrupt path has begun,
// no child starts.
struct LiveChildren {
    std::mutex lock;
    std::map<pid_t, bool> own_group;
    bool interrupted = false;
};

LiveChildren& live_children() {
    static LiveChildren children;
    return children;
}

// The write end of the pipe the signal handler tells the interrupt thread through.
int interrupt_pipe_write = -1;

void note_interrupt(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)::write(interrupt_pipe_write, &byte, 1);
    errno = saved;
}

// The whole of a small /proc file; empty when the process has gone.
std::string read_proc_file(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Our own children, whichever thread started them. As a child subreaper we
// are the parent of every orphan below us too, so the leftovers of an ended
// run are found among them without a walk over every process of the system.
std::vector<pid_t> direct_children() {
    std::vector<pid_t> children;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return children;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string list = read_proc_file("/proc/self/task/" + std::string(task->d_name) + "/children");
        const char* at = list.c_str();
        for (char* end = nullptr;; at = end) {
            const long pid = std::strtol(at, &end, 10);
            if (end == at) break;
            children.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(tasks);
    return children;
}

// The state letter of a process ('Z' for a zombie); 0 when it has gone.
char state_of(pid_t pid) {
    const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) S ...": the name may hold spaces and parentheses.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool environment_holds(pid_t pid, const std::string& entry) {
    const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        if (text.compare(start, end - start, entry) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Ends every child and, as their orphans come to us, every descendant: the
// process is ending. Gives up after about a second.
void end_all_descendants() {
    for (int pass = 0; pass < 100; ++pass) {
        const auto children = direct_children();
        if (children.empty()) return;
        for (const pid_t child : children) {
            kill(child, SIGKILL);
            (void)waitpid(child, nullptr, WNOHANG);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The interrupt thread: waits for a signal's note, ends every child and
// descendant, runs the cleanups, and ends the process with that signal.
void handle_interrupts(int read_end) {
    unsigned char byte = 0;
    while (::read(read_end, &byte, 1) != 1) {}
    const int signal_number = byte;
    process_shared::note_interrupt_begun();
    {
        std::lock_guard guard(live_children().lock);
        live_children().interrupted = true;
        for (const auto& [pid, own_group] : live_children().own_group) kill(own_group ? -pid : pid, SIGKILL);
        end_all_descendants();
    }
    process_shared::run_interrupt_cleanups();
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

// Our environment with the overrides applied: a name given replaces the
// inherited variable of the same name; new names are added in order.
std::vector<std::string> child_environment(const ProcessSpec& wanted) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : wanted.environment) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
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

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int exit_code_of(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : -1; }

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
    int report_fd;  // close-on-exec; the failing step and errno are written here
    int open_max;   // descriptors to mark close-on-exec if close_range is missing
};

enum class ExecStep : int { SetGroup, ParentDeathSignal, Streams, Exec };

[[noreturn]] void fail_in_child(const ExecPlan& plan, ExecStep step) {
    const int report[2] = {static_cast<int>(step), errno};
    (void)::write(plan.report_fd, report, sizeof report);
    _exit(127);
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
    // inherited descriptor (a shell's fd 10) would otherwise be held open by it.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < plan.open_max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Default dispositions (our ignored SIGPIPE and our interrupt handlers
    // must not carry over) and the empty mask the caller blocked around the start.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    execve(plan.program, plan.argv, plan.envp);
    fail_in_child(plan, ExecStep::Exec);
}

const char* step_call(ExecStep step) {
    switch (step) {
        case ExecStep::SetGroup: return "setpgid";
        case ExecStep::ParentDeathSignal: return "prctl PR_SET_PDEATHSIG";
        case ExecStep::Streams: return "dup2";
        case ExecStep::Exec: return "execve";
    }
    return "exec";
}

// Blocks the interrupt signals on this thread while it lives, so that the
// forked child cannot run our handler before it has reset it.
class InterruptsBlocked {
public:
    InterruptsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : interrupt_signals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
    ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

}  // namespace

void process_shared::prepare_process_handling() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A write to a child that has gone returns EPIPE instead of killing us.
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            interrupt_pipe_write = fds[1];
            std::thread(handle_interrupts, fds[0]).detach();
            // A signal that was ignored when we started stays ignored.
            for (int signal_number : interrupt_signals) {
                struct sigaction previous {};
                sigaction(signal_number, nullptr, &previous);
                if (previous.sa_handler == SIG_IGN) continue;
                struct sigaction action {};
                action.sa_handler = note_interrupt;
                sigemptyset(&action.sa_mask);
                action.sa_flags = SA_RESTART;
                sigaction(signal_number, &action, nullptr);
            }
        }
    });
}

void own_all_descendants() {
    static std::once_flag once;
    std::call_once(once, [] {
        process_shared::prepare_process_handling();
        // Orphans of our descendants come to us instead of init, so that
        // the sweeps can find and reap them.
        (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::atexit(end_all_descendants);
    });
}

const int terminated_exit_code = -1;

void PipeEnd::close() {
    if (native_ != invalid) ::close(static_cast<int>(std::exchange(native_, invalid)));
}

Result<std::size_t> PipeEnd::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(native_), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return last_os_error("read");
    }
}

Result<bool> PipeEnd::wait_readable(std::chrono::milliseconds limit) {
    pollfd fd{static_cast<int>(native_), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(limit.count()));
    if (ready < 0) return errno == EINTR ? Result<bool>(false) : Result<bool>(last_os_error("poll"));
    return ready > 0;
}

Status PipeEnd::write_all(std::span<const char> bytes) {
    return posix::write_all_fd(static_cast<int>(native_), {bytes.data(), bytes.size()});
}

Result<CollectedOutput> read_both(PipeEnd& out, PipeEnd& err) {
    CollectedOutput collected;
    struct Source {
        PipeEnd* pipe;
        std::string* text;
    } sources[2] = {{&out, &collected.out}, {&err, &collected.err}};
    char buffer[8192];
    for (;;) {
        pollfd fds[2];
        Source* polled[2];
        nfds_t count = 0;
        for (auto& source : sources) {
            if (!source.pipe->is_open()) continue;
            fds[count] = pollfd{static_cast<int>(source.pipe->native()), POLLIN, 0};
            polled[count++] = &source;
        }
        if (count == 0) return collected;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return last_os_error("poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            auto n = polled[i]->pipe->read(buffer);
            if (!n) return n.error();
            if (n.value() == 0) {
                polled[i]->pipe->close();
            } else {
                polled[i]->text->append(buffer, n.value());
            }
        }
    }
}

Result<BoundedRun> run_bounded(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                               const RunBounds& bounds) {
    BoundedRun run;
    // The input is written as the child takes it, within the same bounds: a
    // child that never reads its input must not stall us on a full pipe.
    if (in.is_open() && input.empty()) in.close();
    if (in.is_open() && fcntl(static_cast<int>(in.native()), F_SETFL, O_NONBLOCK) != 0) {
        return last_os_error("fcntl O_NONBLOCK");
    }
    struct Source {
        PipeEnd* pipe;
        std::string* text;
        RunEnd capped;
    } sources[2] = {{&out, &run.output.out, RunEnd::OutputCapped}, {&err, &run.output.err, RunEnd::ErrorOutputCapped}};
    std::optional<Clock::time_point> exited_at;
    char buffer[8192];
    while (run.end == RunEnd::Exited) {
        pollfd fds[3];
        PipeEnd* polled[3];
        nfds_t count = 0;
        for (auto& source : sources) {
            if (!source.pipe->is_open()) continue;
            fds[count] = pollfd{static_cast<int>(source.pipe->native()), POLLIN, 0};
            polled[count++] = source.pipe;
        }
        const nfds_t outputs = count;
        if (in.is_open()) {
            fds[count] = pollfd{static_cast<int>(in.native()), POLLOUT, 0};
            polled[count++] = &in;
        }
        const auto now = Clock::now();
        if (now >= bounds.deadline) {
            run.end = RunEnd::DeadlinePassed;
            break;
        }
        if (!exited_at) {
            auto poll_exit = child.try_wait();
            if (poll_exit && poll_exit.value()) exited_at = now;
        }
        if (exited_at && (outputs == 0 || now >= *exited_at + bounds.grace_after_exit)) break;
        // With the outputs open, the exit is looked for every 20 ms; once they
        // have ended, the exit follows at once, so it is looked for sooner.
        const int pause_ms = outputs == 0 ? 1 : 20;
        if (poll(fds, count, pause_ms) < 0) {
            if (errno == EINTR) continue;
            return last_os_error("poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (polled[i] == &in) {
                const ssize_t written = ::write(static_cast<int>(in.native()), input.data(), input.size());
                if (written < 0 && errno != EAGAIN && errno != EINTR) {
                    // A child that has closed its input is judged by its exit and output.
                    if (errno != EPIPE) run.input_error = last_os_error("write");
                    in.close();
                } else if (written > 0) {
                    input.remove_prefix(static_cast<std::size_t>(written));
                    if (input.empty()) in.close();
                }
                continue;
            }
            Source& source = polled[i] == &out ? sources[0] : sources[1];
            auto n = source.pipe->read(buffer);
            if (!n) return n.error();
            if (n.value() == 0) {
                source.pipe->close();
            } else if (!bounds.keep_output) {
                continue;  // read and dropped
            } else if (source.text->size() + n.value() > bounds.output_cap) {
                run.end = source.capped;
            } else {
                source.text->append(buffer, n.value());
            }
        }
    }
    // The child is unreaped, so its group's id is still ours to end.
    (void)child.terminate();
    return run;
}

void end_descendants_carrying(const std::string& entry) {
    process_shared::prepare_process_handling();
    auto& children = live_children();
    // A killed process takes a moment to go, and its own children come to us
    // when it has: they are looked for again until no carrier is left alive,
    // within a bound. Children of live records are theirs to end and reap.
    for (int pass = 0; pass < 200; ++pass) {
        bool alive = false;
        {
            std::lock_guard guard(children.lock);
            for (const pid_t child : direct_children()) {
                if (children.own_group.contains(child)) continue;
                const char state = state_of(child);
                if (state == 'Z') {
                    (void)waitpid(child, nullptr, WNOHANG);
                } else if (state != 0 && environment_holds(child, entry)) {
                    kill(child, SIGKILL);
                    alive = true;
                }
            }
        }
        if (!alive) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Result<Child> Child::start(const ProcessSpec& wanted) {
    process_shared::prepare_process_handling();

    // Each piped stream: our end stays close-on-exec; the child's end is
    // put in place by dup2, which clears close-on-exec on the copy only.
    std::optional<PipeEnd> ours[3];
    PipeEnd theirs[3];
    const StdioMode modes[3] = {wanted.stdin_mode, wanted.stdout_mode, wanted.stderr_mode};
    for (int fd = 0; fd < 3; ++fd) {
        switch (modes[fd]) {
            case StdioMode::Inherit: break;
            case StdioMode::Null: {
                const int device = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
                if (device < 0) return last_os_error("open /dev/null");
                theirs[fd] = PipeEnd(device);
                break;
            }
            case StdioMode::Pipe: {
                auto pipe = make_pipe();
                if (!pipe) return pipe.error();
                if (fd == 0) {
                    theirs[fd] = std::move(pipe.value().read);
                    ours[fd] = std::move(pipe.value().write);
                } else {
                    theirs[fd] = std::move(pipe.value().write);
                    ours[fd] = std::move(pipe.value().read);
                }
                break;
            }
        }
        if (theirs[fd].is_open()) {
            auto moved = above_standard_streams(static_cast<int>(theirs[fd].native()));
            if (!moved) return moved.error();
            theirs[fd] = std::move(moved.value());
        }
    }
    auto report = make_pipe();
    if (!report) return report.error();

    std::vector<std::string> argument_texts{wanted.program};
    argument_texts.insert(argument_texts.end(), wanted.arguments.begin(), wanted.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argument_texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_texts = child_environment(wanted);
    std::vector<char*> envp;
    for (auto& e : environment_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    ExecPlan plan{wanted.program.c_str(),
                  argv.data(),
                  envp.data(),
                  {},
                  wanted.own_group,
                  wanted.ends_with_starter,
                  getpid(),
                  static_cast<int>(report.value().write.native()),
                  static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536))};
    for (int fd = 0; fd < 3; ++fd) plan.streams[fd] = theirs[fd].is_open() ? static_cast<int>(theirs[fd].native()) : -1;

    // The child is registered before an interrupt can be handled, so the
    // interrupt path ends it too, however the timing falls.
    pid_t pid = 0;
    {
        const InterruptsBlocked blocked;
        std::lock_guard guard(live_children().lock);
        if (live_children().interrupted) return OsError{"fork", 0, "the process is being interrupted"};
        pid = fork();
        if (pid == 0) exec_in_child(plan);
        if (pid < 0) return last_os_error("fork");
        live_children().own_group[pid] = wanted.own_group;
    }
    Child child;
    child.process_ = pid;
    if (wanted.own_group) child.group_ = pid;

    // The report pipe ends at exec (close-on-exec) or carries why the start failed.
    report.value().write.close();
    int failure[2] = {0, 0};
    std::size_t got = 0;
    for (;;) {
        auto n = report.value().read.read({reinterpret_cast<char*>(failure) + got, sizeof failure - got});
        if (!n || n.value() == 0) break;
        got += n.value();
        if (got == sizeof failure) break;
    }
    if (got == sizeof failure) {
        (void)child.wait();
        const auto step = static_cast<ExecStep>(failure[0]);
        return os_error(std::string(step_call(step)) + (step == ExecStep::Exec ? " " + wanted.program : ""),
                        failure[1]);
    }
    child.stdin_ = std::move(ours[0]);
    child.stdout_ = std::move(ours[1]);
    child.stderr_ = std::move(ours[2]);
    return child;
}

void Child::leave_running() { close_handles(); }

void Child::close_handles() {
    if (process_ != -1 && !reaped_) {
        // Left running: no longer ours to reap or spare.
        std::lock_guard guard(live_children().lock);
        live_children().own_group.erase(static_cast<pid_t>(process_));
    }
    process_ = group_ = -1;
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
}

Result<int> Child::wait() {
    if (reaped_) return *exit_code_;
    // Waits without reaping, then reaps under the lock, so that no sweep sees
    // the id free while it is still in the register.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return last_os_error("waitid");
    }
    std::lock_guard guard(live_children().lock);
    int status = 0;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0) {
        if (errno != EINTR) return last_os_error("waitpid");
    }
    live_children().own_group.erase(static_cast<pid_t>(process_));
    reaped_ = true;
    exit_code_ = exit_code_of(status);
    return *exit_code_;
}

Result<ExitPoll> Child::try_wait() {
    if (exit_code_) return ExitPoll{*exit_code_};
    // WNOWAIT: the exited child stays a zombie, so its id (and its group's)
    // cannot be reused before terminate and wait are done with it.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return last_os_error("waitid");
    }
    if (info.si_pid == 0) return ExitPoll{};
    exit_code_ = exit_code_of(info);
    return ExitPoll{*exit_code_};
}

Status Child::terminate() {
    if (reaped_) return success();
    // The whole group: what the child started ends with it, so nothing keeps
    // its output pipe open. Works after the child itself exited, too, while
    // it is unreaped.
    const pid_t target = group_ > 0 ? -static_cast<pid_t>(group_) : static_cast<pid_t>(process_);
    if (kill(target, SIGKILL) != 0) return last_os_error("kill");
    return success();
}

std::uint32_t Child::id() const { return static_cast<std::uint32_t>(process_); }

std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

bool process_running(std::uint32_t id) {
    if (kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH) return false;
    // A zombie has ended; its state letter in /proc/<id>/stat follows the name in parentheses.
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return stat.is_open();
    return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

}  // namespace platform
