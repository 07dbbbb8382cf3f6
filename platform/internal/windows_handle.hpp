// HANDLE helpers shared by the Windows units.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace platform::windows {

inline HANDLE as_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
inline std::intptr_t as_native(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// An owned handle, closed when the owner goes.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        // Fails only for a handle that is not open, which an owned one never is.
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) (void)CloseHandle(handle_);
    }

    HANDLE get() const { return handle_; }
    // Gives up ownership without closing.
    HANDLE release() { return std::exchange(handle_, nullptr); }

private:
    HANDLE handle_ = nullptr;
};

// Writes every byte: partial writes go on, a write that accepts nothing fails
// (kind WriteZero). WriteFile is never interrupted, so there is nothing to retry.
inline Status write_all_handle(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        constexpr std::size_t chunk_limit = 1u << 30;  // DWORD counts; stay well inside them
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), chunk_limit));
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return last_os_error("WriteFile");
        if (written == 0) return OsError{"WriteFile", 0, "failed to write whole buffer", ErrorKind::WriteZero};
        bytes.remove_prefix(written);
    }
    return success();
}

}  // namespace platform::windows
