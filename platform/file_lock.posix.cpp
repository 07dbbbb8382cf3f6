#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.hpp"

namespace platform {

Result<FileLock> FileLock::take(const std::string& path, bool wait) {
    // Close-on-exec: a child we start must not keep the lock after we let it go.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return last_os_error("open " + path);
    FileLock lock(fd);  // closes the file on every failure below
    int result;
    do {
        result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return last_os_error("flock " + path);  // EWOULDBLOCK is EAGAIN: kind WouldBlock
    return lock;
}

void FileLock::release() {
    if (!held()) return;
    const int fd = static_cast<int>(std::exchange(native_, invalid));
    // Closing the only descriptor of the open file lets the lock go too; the
    // explicit unlock says so, and fails only for a descriptor not open.
    (void)::flock(fd, LOCK_UN);
    (void)::close(fd);
}

}  // namespace platform
