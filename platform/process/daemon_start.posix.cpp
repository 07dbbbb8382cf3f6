#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/daemon_start.hpp"

extern char** environ;

namespace platform {

namespace {

// The daemon's side of the double fork, in the grandchild: only
// async-signal-safe calls (the starter may have other threads).
[[noreturn]] void become_daemon(const char* program, char** argv) {
    const int null_device = ::open("/dev/null", O_RDWR);
    if (null_device < 0) _exit(127);
    for (int fd = 0; fd < 3; ++fd) {
        if (dup2(null_device, fd) < 0) _exit(127);
    }
    // Nothing of the starter's reaches the daemon: its pipes (a listener's
    // output) must end when the starter does.
    if (close_range(3, ~0U, 0) != 0) _exit(127);
    sigset_t empty;
    (void)sigemptyset(&empty);  // cannot fail for a set of our own
    (void)sigprocmask(SIG_SETMASK, &empty, nullptr);
    execve(program, argv, environ);
    _exit(127);
}

}  // namespace

Status start_daemon(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t middle = fork();
    if (middle < 0) return last_os_error("fork");
    if (middle == 0) {
        // Out of the starter's session and group: a hold or an end of them
        // does not reach the daemon.
        if (setsid() < 0) _exit(1);
        const pid_t daemon = fork();
        if (daemon == 0) become_daemon(program.c_str(), argv.data());
        _exit(daemon < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR) return last_os_error("waitpid");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return OsError{"fork " + program, 0, "the daemon's intermediate process could not start it"};
    }
    return success();
}

}  // namespace platform
