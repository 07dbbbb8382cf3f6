#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/internal/write_all.posix.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

void PipeEnd::close() {
    // Linux releases the descriptor even when close reports an error, so
    // there is nothing to retry; a reader learns of a lost write from its data.
    if (native_ != invalid) (void)::close(static_cast<int>(std::exchange(native_, invalid)));
}

Result<std::size_t> PipeEnd::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(native_), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return last_os_error("read");
    }
}

Result<bool> PipeEnd::wait_readable(std::chrono::milliseconds limit) {
    pollfd fd{static_cast<int>(native_), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(limit.count()));
    if (ready < 0) return errno == EINTR ? Result<bool>(false) : Result<bool>(last_os_error("poll"));
    return ready > 0;
}

Status PipeEnd::write_all(std::span<const char> bytes) {
    return posix::write_all_fd(static_cast<int>(native_), {bytes.data(), bytes.size()});
}

}  // namespace platform
