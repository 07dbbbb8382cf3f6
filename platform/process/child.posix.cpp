// The child record on POSIX: waiting without giving up the child's id too
// early, and ending the child's process group.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/process/child.hpp"
#include "platform/process/internal/live_children.posix.hpp"

namespace platform {

namespace {

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int exit_code_of(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : -1; }

}  // namespace

const int terminated_exit_code = -1;

void Child::leave_running() { close_handles(); }

void Child::release_process() {
    if (process_ == -1 || reaped_) return;
    // Left running: no longer ours to reap or spare.
    auto& children = posix::live_children();
    std::lock_guard guard(children.lock);
    children.own_group.erase(static_cast<pid_t>(process_));
}

Result<int> Child::wait() {
    if (reaped_) return *exit_code_;
    // Waits without reaping, then reaps under the lock, so that no sweep sees
    // the id free while it is still in the register.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return last_os_error("waitid");
    }
    auto& children = posix::live_children();
    std::lock_guard guard(children.lock);
    int status = 0;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0) {
        if (errno != EINTR) return last_os_error("waitpid");
    }
    children.own_group.erase(static_cast<pid_t>(process_));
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

}  // namespace platform
