#include "platform/process.hpp"

#include "platform/write_all.posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

extern char** environ;

namespace platform {

namespace {

// Process groups of children that are still ours; ended when we are interrupted.
constexpr int max_groups = 256;
std::atomic<pid_t> live_groups[max_groups];

void end_live_groups_and_reraise(int signal_number) {
    for (auto& group : live_groups) {
        const pid_t id = group.load();
        if (id > 0) kill(-id, SIGKILL);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Installs, once: SIGPIPE ignored (a write to a child that has gone returns
// EPIPE instead of killing us), and the interrupt handlers that end our
// children's groups. A signal that was ignored when we started stays ignored.
void prepare_process_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        signal(SIGPIPE, SIG_IGN);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            sigaction(signal_number, nullptr, &previous);
            if (previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = end_live_groups_and_reraise;
            sigemptyset(&action.sa_mask);
            sigaction(signal_number, &action, nullptr);
        }
    });
}

void register_group(pid_t group) {
    for (auto& slot : live_groups) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, group)) return;
    }
}

void unregister_group(pid_t group) {
    for (auto& slot : live_groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

// Our environment with the overrides applied: a name given replaces the
// inherited variable of the same name; new names are added in order.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : spec.environment) {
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

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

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

Result<Child> Child::start(const ProcessSpec& spec) {
    prepare_process_signals();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    struct Cleanup {
        posix_spawn_file_actions_t* a;
        posix_spawnattr_t* b;
        ~Cleanup() {
            posix_spawn_file_actions_destroy(a);
            posix_spawnattr_destroy(b);
        }
    } cleanup{&actions, &attributes};

    // Each piped stream: our end stays close-on-exec; the child's end is
    // duplicated onto its standard stream (which clears close-on-exec there only).
    std::optional<PipeEnd> ours[3];
    PipeEnd theirs[3];
    const StdioMode modes[3] = {spec.stdin_mode, spec.stdout_mode, spec.stderr_mode};
    for (int fd = 0; fd < 3; ++fd) {
        switch (modes[fd]) {
            case StdioMode::Inherit: break;
            case StdioMode::Null:
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
                break;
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
                posix_spawn_file_actions_adddup2(&actions, static_cast<int>(theirs[fd].native()), fd);
                break;
            }
        }
    }

    // A group of its own, default signal dispositions (our ignored SIGPIPE
    // must not be inherited) and an empty signal mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
    sigset_t empty;
    sigemptyset(&empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (spec.own_group) flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);

    std::vector<std::string> argument_texts{spec.program};
    argument_texts.insert(argument_texts.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argument_texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_texts = child_environment(spec);
    std::vector<char*> envp;
    for (auto& e : environment_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (rc != 0) return os_error("posix_spawn " + spec.program, rc);
    Child child;
    child.process_ = pid;
    if (spec.own_group) {
        register_group(pid);
        child.group_ = pid;
    }
    child.stdin_ = std::move(ours[0]);
    child.stdout_ = std::move(ours[1]);
    child.stderr_ = std::move(ours[2]);
    return child;
}

void Child::release() {
    if (group_ > 0) unregister_group(static_cast<pid_t>(group_));
    process_ = group_ = -1;
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
}

Result<int> Child::wait() {
    if (exit_code_) return *exit_code_;
    int status = 0;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0) {
        if (errno != EINTR) return last_os_error("waitpid");
    }
    exit_code_ = exit_code_of(status);
    return *exit_code_;
}

Result<ExitPoll> Child::try_wait() {
    if (exit_code_) return ExitPoll{*exit_code_};
    int status = 0;
    const pid_t rc = waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
    if (rc < 0) return last_os_error("waitpid");
    if (rc == 0) return ExitPoll{};
    exit_code_ = exit_code_of(status);
    return ExitPoll{*exit_code_};
}

Status Child::terminate() {
    // The whole group: what the child started ends with it, so nothing keeps
    // its output pipe open. Works after the child itself was reaped, too.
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
