#include <windows.h>

#include "platform/file_lock.hpp"
#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform {

namespace {

// The whole file, and any length it may grow to.
constexpr DWORD whole_low = MAXDWORD;
constexpr DWORD whole_high = MAXDWORD;

}  // namespace

Result<FileLock> FileLock::take(const std::string& path, bool wait) {
    // Shared for reading, writing and deletion, so the lock is the only thing
    // that keeps another opener out; not inheritable (no security attributes).
    const HANDLE file = CreateFileW(windows::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_os_error("CreateFileW " + path);
    FileLock lock(windows::as_native(file));  // closes the file on every failure below
    // A handle opened without FILE_FLAG_OVERLAPPED makes LockFileEx wait
    // until the lock is granted; the OVERLAPPED only names the offset 0.
    OVERLAPPED from_start{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(file, flags, 0, whole_low, whole_high, &from_start)) {
        OsError error = last_os_error("LockFileEx " + path);
        if (error.code == ERROR_LOCK_VIOLATION) error.kind = ErrorKind::WouldBlock;
        return error;
    }
    return lock;
}

void FileLock::release() {
    if (!held()) return;
    const HANDLE file = windows::as_handle(std::exchange(native_, invalid));
    OVERLAPPED from_start{};
    // Closing the handle lets the lock go too; the explicit unlock does it at
    // once rather than when the system gets to it.
    (void)UnlockFileEx(file, 0, whole_low, whole_high, &from_start);
    (void)CloseHandle(file);
}

}  // namespace platform
