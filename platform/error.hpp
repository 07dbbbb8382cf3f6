// Errors of operating-system calls, and the small result type every platform
// function returns. No OS types appear here.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// The few error kinds that callers act on; everything else is Other.
enum class ErrorKind {
    Other,
    NotFound,
    AlreadyExists,
    WouldBlock,
    BrokenPipe,
    Interrupted,
    WriteZero,
    InvalidData,
    NotRegularFile,
    TooLarge,
};

struct OsError {
    std::string call;     // the failing call, with its object where that helps ("open /tmp/x")
    int code = 0;         // the OS error number; 0 when the error is our own
    std::string message;  // the OS message for `code`, or our own text
    ErrorKind kind = ErrorKind::Other;

    // "open /tmp/x: No such file or directory (os error 2)"; without a code: "call: message".
    std::string describe() const;
};

// The OS error of the last failed call on this thread (errno / GetLastError).
OsError last_os_error(std::string call);
// An OsError for a given OS error number.
OsError os_error(std::string call, int code);

struct Unit {};

// A value or an OsError.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(OsError error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    const OsError& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, OsError> state_;
};

using Status = Result<Unit>;
inline Status success() { return Unit{}; }

}  // namespace platform
