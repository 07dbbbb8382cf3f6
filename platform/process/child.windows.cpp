// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include "platform/internal/windows_handle.hpp"
#include "platform/process/child.hpp"
#include "platform/process/internal/job.windows.hpp"

namespace platform {

using windows::as_handle;

namespace {

int exit_code_of(DWORD code) { return static_cast<int>(static_cast<std::int32_t>(code)); }

}  // namespace

const int terminated_exit_code = 1;

void Child::leave_running() {
    // The job must not end it when we let go of the job's last handle. If
    // the limit cannot be cleared, the child ends with the job like any
    // child of ours: nothing outlives us that was not meant to.
    if (group_ != -1) (void)windows::set_kill_on_close(as_handle(group_), false);
    close_handles();
}

void Child::release_process() {
    // CloseHandle fails only for a handle that is not open; ours are.
    if (group_ != -1) {
        windows::forget_live_job(as_handle(group_));
        (void)CloseHandle(as_handle(group_));
    }
    if (process_ != -1) (void)CloseHandle(as_handle(process_));
}

Result<int> Child::wait() {
    if (exit_code_) return *exit_code_;
    if (WaitForSingleObject(as_handle(process_), INFINITE) != WAIT_OBJECT_0)
        return last_os_error("WaitForSingleObject");
    DWORD code = 0;
    if (!GetExitCodeProcess(as_handle(process_), &code)) return last_os_error("GetExitCodeProcess");
    exit_code_ = exit_code_of(code);
    return *exit_code_;
}

Result<ExitPoll> Child::try_wait() {
    if (exit_code_) return ExitPoll{*exit_code_};
    const DWORD state = WaitForSingleObject(as_handle(process_), 0);
    if (state == WAIT_TIMEOUT) return ExitPoll{};
    if (state != WAIT_OBJECT_0) return last_os_error("WaitForSingleObject");
    DWORD code = 0;
    if (!GetExitCodeProcess(as_handle(process_), &code)) return last_os_error("GetExitCodeProcess");
    exit_code_ = exit_code_of(code);
    return ExitPoll{*exit_code_};
}

Status Child::terminate() {
    // The whole job: what the child started ends with it, so nothing keeps
    // its output pipe open. Works after the child itself has exited, too.
    const auto code = static_cast<UINT>(terminated_exit_code);
    if (group_ != -1) {
        if (!TerminateJobObject(as_handle(group_), code)) return last_os_error("TerminateJobObject");
    } else if (!TerminateProcess(as_handle(process_), code)) {
        return last_os_error("TerminateProcess");
    }
    return success();
}

std::uint32_t Child::id() const { return GetProcessId(as_handle(process_)); }

}  // namespace platform
