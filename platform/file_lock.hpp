// An exclusive advisory lock on a file, taken between processes and between
// two opens of the file in one process: flock on POSIX, LockFileEx on
// Windows. Advisory: it keeps out only those who take it too; the file's
// bytes are neither read nor written.
//
// The lock belongs to the open file, not to its name: a lock file that is
// removed or renamed while held no longer excludes anyone, so it stays put.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/error.hpp"

namespace platform {

class FileLock {
public:
    // Opens the file (creating it when it is missing) and waits until the lock is ours.
    static Result<FileLock> acquire(const std::string& path);
    // As acquire, but fails at once with kind WouldBlock while another holds the lock.
    static Result<FileLock> try_acquire(const std::string& path);

    FileLock(FileLock&& other) noexcept : native_(std::exchange(other.native_, invalid)) {}
    FileLock& operator=(FileLock&& other) noexcept {
        std::swap(native_, other.native_);
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    bool held() const { return native_ != invalid; }
    // Lets the lock go and closes the file; a lock already let go stays so.
    void release();

private:
    static constexpr std::intptr_t invalid = -1;  // also INVALID_HANDLE_VALUE
    explicit FileLock(std::intptr_t native) : native_(native) {}
    static Result<FileLock> take(const std::string& path, bool wait);

    std::intptr_t native_ = invalid;  // the descriptor or HANDLE
};

inline Result<FileLock> FileLock::acquire(const std::string& path) { return take(path, true); }
inline Result<FileLock> FileLock::try_acquire(const std::string& path) { return take(path, false); }

}  // namespace platform
