// Raising a failure: a check fails by raising one, with a text and the source
// location where it was raised. The installed failure hook writes the failure
// message at once; then the failure unwinds, as a C++ exception, to the
// nearest catching point (the worker body, a thread's start routine, the
// process start: see catch_failure).
//
// A failure that cannot unwind ends the process after the hook, with
// "thread caused non-unwinding panic. aborting." on standard error: one raised
// while another exception is unwinding through the raising code (from a
// destructor run by the unwinding), or one whose exception would end in
// std::terminate (raised inside a noexcept function, or with no catching point
// above it; see install_failure_terminate_handler). A failure raised by the
// failure hook itself ends the process with "thread panicked while processing
// panic. aborting.".
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "runner/failure/backtrace_text.hpp"
#include "runner/failure/failure_hook.hpp"

namespace runner {

// What every raise does: counts the failure on the calling thread, calls the
// failure hook, then throws a Failure (or ends the process when it cannot
// unwind). Short backtraces leave out this call and the frames inside it.
[[noreturn]] void raise_counted(std::string text, bool fixed_text, Location location);

// The exception that carries a raised failure to its catching point.
class Failure : public std::exception {
public:
    Failure(std::optional<std::string> text, Location location) : text_(std::move(text)), location_(location) {}
    // A copy is not counted as being handled: only the exception object of a raise is.
    Failure(const Failure& other) : std::exception(other), text_(other.text_), location_(other.location_) {}
    Failure& operator=(const Failure& other) {
        text_ = other.text_;
        location_ = other.location_;
        return *this;
    }
    ~Failure() override;

    // The failure's text; none for a failure raised with a value of another type.
    const std::optional<std::string>& text() const { return text_; }
    const Location& location() const { return location_; }
    const char* what() const noexcept override;

private:
    friend void raise_counted(std::string, bool, Location);
    struct Raised {};
    // The exception object of a raise: while it lives, the failure counts as
    // being handled on the raising thread.
    Failure(std::string text, Location location, Raised)
        : text_(std::move(text)), location_(location), counted_(true) {}

    std::optional<std::string> text_;
    Location location_;
    bool counted_ = false;
};

// What a caught failure carried: its text, or the type of a value without one.
struct FailurePayload {
    std::optional<std::string> text;
    std::string type_name;  // when there is no text
};

// Raises a failure with a text composed at run time.
[[noreturn]] void raise_failure(std::string message, Location location = Location::current());
// Raises a failure with a fixed text.
[[noreturn]] void raise_failure(const char* message, Location location = Location::current());

// "<context>: <error description>".
[[noreturn]] void raise_error(std::string_view context, const platform::OsError& error,
                              Location location = Location::current());
// The generic error failure: an operation expected to succeed returned an error.
[[noreturn]] void raise_unexpected_error(const std::string& description, Location location = Location::current());
// The generic missing-value failure.
[[noreturn]] void raise_missing_value(Location location = Location::current());

// The equality assertion's message:
// "assertion `left == right` failed: <message>\n  left: <left>\n right: <right>".
std::string equality_failure_message(std::string_view message, std::string_view left, std::string_view right);

template <class Left, class Right>
void assert_equal(const Left& left, const Right& right, std::string_view message,
                  Location location = Location::current()) {
    if (left == right) return;
    raise_failure(equality_failure_message(message, std::to_string(left), std::to_string(right)), location);
}

// A catching point: runs `body` and catches what it raises. None when `body`
// returned; else what the failure carried. Any other C++ exception is a
// failure too (its what() is the text; other types carry none); as it was not
// raised through the hook, its failure message is written here, at
// `location`. An exception that is not a C++ exception (a foreign one, or the
// forced unwind of thread cancellation or exit) cannot be caught: the process
// writes "fatal runtime error: foreign exceptions cannot be caught, aborting"
// and aborts.
// Short backtraces show only the frames inside this call.
std::optional<FailurePayload> catch_failure(const std::function<void()>& body, Location location = Location::current());

// While it lives, failures raised on the calling thread are the check's own:
// their messages name the check's source path, with the line and column where
// they were raised. The runner holds one around a check's code; threads
// started through spawn_thread take their starter's. An empty path, and the
// time outside any scope, leave failures in the C++ file where they were raised.
class CheckFailureFile {
public:
    explicit CheckFailureFile(std::string source_path);
    ~CheckFailureFile();  // puts back the file it replaced
    CheckFailureFile(const CheckFailureFile&) = delete;
    CheckFailureFile& operator=(const CheckFailureFile&) = delete;

private:
    std::string path_;
    const std::string* previous_;
};

// The calling thread's check source path; empty outside a check.
const std::string& check_failure_file();

// Installs the process's failure hook and returns the one it replaces;
// nullptr stands for default_failure_hook, the hook at process start.
FailureHook set_failure_hook(FailureHook hook);
FailureHook failure_hook();

// Failures raised on the calling thread and still being handled (0 normally).
std::size_t thread_failure_count();

// The two ends of a short backtrace's window: the functions whose frames
// bound it (catch_failure outside, raise_counted inside).
BacktraceWindow short_backtrace_window();

// Makes a failure that would end in std::terminate end the process as one
// that cannot unwind. Once, at process start.
void install_failure_terminate_handler();

}  // namespace runner
