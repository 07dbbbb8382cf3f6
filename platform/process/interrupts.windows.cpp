// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <mutex>

#include "platform/internal/warning.hpp"
#include "platform/process/child.hpp"
#include "platform/process/internal/interrupt_handling.hpp"
#include "platform/process/internal/job.windows.hpp"

namespace platform {

namespace {

// Runs on a thread the system starts for the console event; returning FALSE
// lets the default handler end the process, as it would without us.
BOOL WINAPI handle_console_interrupt(DWORD) {
    note_interrupt_begun();
    windows::terminate_live_jobs(static_cast<UINT>(terminated_exit_code));
    run_interrupt_cleanups();
    return FALSE;
}

}  // namespace

void prepare_for_children() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without the handler the children still end with their jobs.
        if (!SetConsoleCtrlHandler(handle_console_interrupt, TRUE)) {
            warn_degraded(last_os_error("SetConsoleCtrlHandler"), "Ctrl-C ends the program without cleaning up");
        }
    });
}

}  // namespace platform
