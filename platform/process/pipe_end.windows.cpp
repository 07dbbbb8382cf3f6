// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <chrono>

#include "platform/internal/windows_handle.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

using windows::as_handle;

void PipeEnd::close() {
    // Fails only for a handle that is not open, which an owned end never is.
    if (native_ != invalid) (void)CloseHandle(as_handle(std::exchange(native_, invalid)));
}

Result<std::size_t> PipeEnd::read(std::span<char> buffer) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(as_handle(native_), buffer.data(), size, &n, nullptr)) {
            // The writing end has been closed by everyone who held it.
            if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
            return last_os_error("ReadFile");
        }
        // A zero-byte write on the other side completes a read with nothing;
        // that is not the end of the pipe.
        if (n > 0 || size == 0) return std::size_t{n};
    }
}

Result<bool> PipeEnd::wait_readable(std::chrono::milliseconds limit) {
    // An anonymous pipe cannot be waited on: it is peeked at until something
    // is there, its writers are gone, or the limit has passed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(as_handle(native_), nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) return true;
            return last_os_error("PeekNamedPipe");
        }
        if (available > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(5);
    }
}

Status PipeEnd::write_all(std::span<const char> bytes) {
    return windows::write_all_handle(as_handle(native_), {bytes.data(), bytes.size()});
}

}  // namespace platform
