/*
 * Builds an OsError from an errno number, pairing the C library's message with a kind.
 */
#include "platform/error.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

ErrorKind kind_of(int code) {
    switch (code) {
        case ENOENT: return ErrorKind::NotFound;
        case EEXIST: return ErrorKind::AlreadyExists;
        case EAGAIN: return ErrorKind::WouldBlock;
        case EPIPE: return ErrorKind::BrokenPipe;
        case EINTR: return ErrorKind::Interrupted;
        default: return ErrorKind::Other;
    }
}

}  // namespace

OsError os_error(std::string call, int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // text may point into buffer, so the message must copy it before this function returns.
    return OsError{std::move(call), code, text, kind_of(code)};
}

// errno must still be that of the failed call: another library call in between may overwrite it.
OsError last_os_error(std::string call) { return os_error(std::move(call), errno); }

}  // namespace platform
