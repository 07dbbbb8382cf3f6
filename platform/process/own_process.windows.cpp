// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "platform/internal/windows_wide.hpp"
#include "platform/process/own_process.hpp"

namespace platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
    // argv holds the arguments in the ANSI code page; the wide command line
    // has them as typed.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::narrow(wide[i]));
    (void)LocalFree(wide);  // fails only for a block not ours: nothing to recover
    return arguments;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

void end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    (void)std::fflush(nullptr);  // nothing is left to report a failure to
    ExitProcess(static_cast<UINT>(status));
}

std::optional<std::string> current_executable_path() {
    // The path may be longer than MAX_PATH: grow the buffer while the call fills it.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        if (length == 0) return std::nullopt;
        if (length < size) return windows::narrow(std::wstring_view(path.data(), length));
    }
    return std::nullopt;
}

}  // namespace platform
