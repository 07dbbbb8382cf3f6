// Write-all on a file descriptor, shared by the POSIX units.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/error.hpp"

namespace platform::posix {

// Writes every byte: partial writes go on, interrupted ones are retried, a
// write that accepts nothing fails (kind WriteZero).
inline Status write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error("write");
        }
        if (n == 0) return OsError{"write", 0, "failed to write whole buffer", ErrorKind::WriteZero};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return success();
}

}  // namespace platform::posix
