// Raising a failure: a check fails by raising one, with a text and the source
// location where it was raised. The failure unwinds to the nearest catching
// point (the worker body, a thread's start routine, the process start).
#pragma once

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace runner {

class Failure : public std::exception {
public:
    Failure(std::optional<std::string> text, std::source_location location)
        : text_(std::move(text)), location_(location) {}

    // The failure's text; none for a failure raised with a value of another type.
    const std::optional<std::string>& text() const { return text_; }
    const std::source_location& location() const { return location_; }
    const char* what() const noexcept override;

private:
    std::optional<std::string> text_;
    std::source_location location_;
};

using Location = std::source_location;

// Raises a failure with this message.
[[noreturn]] void raise_failure(std::string message, Location location = Location::current());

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

}  // namespace runner
