#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "platform/environment.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform {

std::vector<std::pair<std::string, std::string>> environment_entries() {
    std::vector<std::pair<std::string, std::string>> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (auto split = split_environment_entry(windows::narrow(entry))) entries.push_back(std::move(*split));
    }
    (void)FreeEnvironmentStringsW(block);  // fails only for a block not ours: nothing to recover
    return entries;
}

std::optional<std::string> get_environment(const char* name) {
    const std::wstring wide_name = windows::wide(name);
    std::wstring value(128, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // 0 is also the length of an empty value; only the error tells them apart.
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);  // too small: `length` counts the terminator too
    }
    return utf16_to_utf8(windows::utf16(value));
}

Status set_environment(const char* name, const std::optional<std::string>& value) {
    const std::wstring wide_name = windows::wide(name);
    // A value that is not valid UTF-8 is stored as one that is not valid
    // UTF-16, so it reads back as absent.
    std::wstring wide_value;
    if (value) {
        const std::u16string converted = utf8_to_utf16_keeping_errors(*value);
        wide_value.assign(reinterpret_cast<const wchar_t*>(converted.data()), converted.size());
    }
    // The C runtime keeps a copy of its own for getenv, which cannot hold an
    // empty value (it removes the variable instead); the process environment,
    // which we read and children inherit, is set after it and can.
    if (const errno_t error = _wputenv_s(wide_name.c_str(), wide_value.c_str()); error != 0) {
        // The C runtime's errno, as the OS error it stands for: a refused name or no memory.
        return os_error(std::string("_wputenv_s ") + name,
                        error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    }
    if (!SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr)) {
        // Removing a variable that is not there is no failure.
        if (value || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
            return last_os_error(std::string("SetEnvironmentVariableW ") + name);
        }
    }
    return success();
}

}  // namespace platform
