#include <windows.h>

#include "platform/error.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform {

namespace {

ErrorKind kind_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ErrorKind::NotFound;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return ErrorKind::AlreadyExists;
        // A pipe whose reader has gone: "being closed" when the reader closed
        // its end, "has been ended" when it was the last holder.
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE: return ErrorKind::BrokenPipe;
        case ERROR_OPERATION_ABORTED: return ErrorKind::Interrupted;
        default: return ErrorKind::Other;
    }
}

// The system's message for the code, without the line end it carries.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) return "Unknown error " + std::to_string(code);
    std::wstring text(buffer, length);
    (void)LocalFree(buffer);  // fails only for a block not ours: nothing to recover
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return windows::narrow(text);
}

}  // namespace

OsError os_error(std::string call, int code) {
    const auto win32 = static_cast<DWORD>(code);
    return OsError{std::move(call), code, system_message(win32), kind_of(win32)};
}

OsError last_os_error(std::string call) { return os_error(std::move(call), static_cast<int>(GetLastError())); }

}  // namespace platform
