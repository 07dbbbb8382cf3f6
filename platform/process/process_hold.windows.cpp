#include <windows.h>

#include "platform/internal/windows_handle.hpp"
#include "platform/process/process_hold.hpp"

namespace platform {

namespace {

// NtSuspendProcess and NtResumeProcess have one shape: a process handle in,
// an NTSTATUS out. They are ntdll's, not in the import libraries.
using ProcessCall = LONG(NTAPI*)(HANDLE);

ProcessCall ntdll_call(const char* name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<ProcessCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

// Opens the process for suspension and makes the call; the NTSTATUS is the
// error's code when it fails.
Status call_on_process(std::uint32_t child_id, const char* name) {
    const ProcessCall call = ntdll_call(name);
    if (call == nullptr) return OsError{name, 0, "not available"};
    const windows::OwnedHandle process(OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, child_id));
    if (process.get() == nullptr) return last_os_error("OpenProcess");
    const LONG status = call(process.get());
    if (status < 0) return OsError{name, static_cast<int>(status), "failed with NTSTATUS " + std::to_string(status)};
    return success();
}

}  // namespace

Status hold_processes(std::uint32_t child_id) { return call_on_process(child_id, "NtSuspendProcess"); }

Status release_processes(std::uint32_t child_id) { return call_on_process(child_id, "NtResumeProcess"); }

}  // namespace platform
