// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_text.hpp"
#include "platform/internal/windows_wide.hpp"
#include "platform/process/daemon_start.hpp"

namespace platform {

Status start_daemon(const std::string& program, const std::vector<std::string>& arguments) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    std::wstring command = windows::wide(command_line(program, arguments));
    // No handle is inherited; detached, the daemon has no console and so no
    // standard streams. It stays in our job: it ends with it.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &created)) {
        return last_os_error("CreateProcessW " + program);
    }
    const windows::OwnedHandle process(created.hProcess);
    const windows::OwnedHandle thread(created.hThread);
    return success();
}

}  // namespace platform
