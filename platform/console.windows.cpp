// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/console.hpp"
#include "platform/internal/console_text.hpp"
#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform {

namespace {

// One of the process's standard handles, looked up at each use.
class StandardHandle final : public ConsoleStream {
public:
    explicit StandardHandle(DWORD which) : which_(which) {}

    bool is_console() override {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(which_), &mode) != FALSE;
    }

    Status write_bytes(std::string_view bytes) override {
        return windows::write_all_handle(GetStdHandle(which_), bytes);
    }

    Status write_console(std::u16string_view text) override {
        // Older consoles refuse large writes; a piece never splits a surrogate pair.
        constexpr std::size_t piece_limit = 8192;
        while (!text.empty()) {
            std::size_t piece = std::min(text.size(), piece_limit);
            if (piece < text.size() && text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) --piece;
            DWORD written = 0;
            if (!WriteConsoleW(GetStdHandle(which_), text.data(), static_cast<DWORD>(piece), &written, nullptr)) {
                return last_os_error("WriteConsoleW");
            }
            if (written == 0) return OsError{"WriteConsoleW", 0, "failed to write whole buffer", ErrorKind::WriteZero};
            text.remove_prefix(written);
        }
        return success();
    }

private:
    DWORD which_;
};

}  // namespace

Status write_stdout(std::string_view bytes) {
    static StandardHandle handle(STD_OUTPUT_HANDLE);
    static ConsoleTextWriter writer(handle);
    return writer.write(bytes);
}

Status write_stderr(std::string_view bytes) {
    static StandardHandle handle(STD_ERROR_HANDLE);
    static ConsoleTextWriter writer(handle);
    return writer.write(bytes);
}

void set_binary_standard_streams() {
    // _setmode fails only for a descriptor the process lacks, which has no bytes to pass.
    for (FILE* stream : {stdin, stdout, stderr}) (void)_setmode(_fileno(stream), _O_BINARY);
}

namespace {

// Whether a standard handle is a console, or a pipe of an MSYS or Cygwin terminal.
bool handle_is_terminal(HANDLE out) {
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) return true;
    // MSYS and Cygwin terminals hand their programs a named pipe instead of a console.
    if (GetFileType(out) != FILE_TYPE_PIPE) return false;
    std::vector<char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(out, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) return false;
    return is_terminal_pipe_name(windows::narrow({info->FileName, info->FileNameLength / sizeof(wchar_t)}));
}

}  // namespace

bool stdout_is_terminal() { return handle_is_terminal(GetStdHandle(STD_OUTPUT_HANDLE)); }
bool stderr_is_terminal() { return handle_is_terminal(GetStdHandle(STD_ERROR_HANDLE)); }

std::optional<std::uint16_t> console_screen_attributes() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
    return info.wAttributes;
}

Status set_console_attributes(std::uint16_t attributes) {
    if (!SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attributes)) {
        return last_os_error("SetConsoleTextAttribute");
    }
    return success();
}

}  // namespace platform
