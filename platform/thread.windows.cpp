// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <process.h>

#include <algorithm>
#include <climits>

#include "platform/thread.hpp"

#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "platform/internal/thread_start.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform {

namespace {

unsigned __stdcall thread_main(void* start) {
    run_thread_start(start);
    return 0;
}

}  // namespace

// CloseHandle fails only for a handle that is not open, and ours is open
// until this call.
void release_thread(std::uintptr_t native) { (void)CloseHandle(reinterpret_cast<HANDLE>(native)); }

// SetThreadDescription exists from Windows 10 1607 on; looked up at run time
// so that the program still starts where it is missing.
void set_os_thread_name(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    // A refusal (out of memory) only loses the name a debugger shows; our own
    // copy of it is kept either way.
    if (set_description != nullptr) (void)set_description(GetCurrentThread(), windows::wide(name).c_str());
}

void ThreadHandle::join() {
    if (!joinable()) return;
    const std::uintptr_t native = std::exchange(native_, 0);
    // A wait that fails leaves the thread running on what its caller is about
    // to destroy: nothing safe is left.
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(native), INFINITE) != WAIT_OBJECT_0) {
        (void)write_stderr("fatal: " + last_os_error("WaitForSingleObject").describe() + "\n");
        fast_fail();
    }
    release_thread(native);
}

Result<ThreadHandle> start_thread(std::optional<std::string> name, std::size_t stack_size, std::function<void()> body) {
    auto record = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
    // The size reserves address space for the stack; pages are committed as it grows.
    // _beginthreadex rather than CreateThread, so the C runtime sets up the thread.
    const std::uintptr_t thread =
        _beginthreadex(nullptr, static_cast<unsigned>(std::min<std::size_t>(stack_size, UINT_MAX)), thread_main,
                       record.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        OsError error = last_os_error("_beginthreadex");
        // Windows reports the end of its thread capacity as lack of memory.
        if (error.code == ERROR_NOT_ENOUGH_MEMORY || error.code == ERROR_MAX_THRDS_REACHED)
            error.kind = ErrorKind::WouldBlock;
        return error;
    }
    record.release();
    ThreadHandle handle;
    handle.native_ = thread;
    return handle;
}

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

}  // namespace platform
