/*
 * Raises failures and builds their messages. The specialised raisers only compose a text and hand
 * it to raise_failure, passing on the location they were given so that the report names their
 * caller and not a line in here.
 */
#include "runner/failure.hpp"

#include "runner/failure_hook.hpp"

namespace runner {

const char* Failure::what() const noexcept { return text_ ? text_->c_str() : "<failure without a text>"; }

void raise_failure(std::string message, Location location) {
    // Reporting comes before the throw, while the failing code's stack is still in place, and
    // before the message is moved into the exception.
    report_failure(location, message);
    throw Failure(std::move(message), location);
}

void raise_error(std::string_view context, const platform::OsError& error, Location location) {
    raise_failure(std::string(context) + ": " + error.describe(), location);
}

void raise_unexpected_error(const std::string& description, Location location) {
    raise_failure("an operation expected to succeed returned an error: " + description, location);
}

void raise_missing_value(Location location) {
    raise_failure("a value expected to be present was missing", location);
}

std::string equality_failure_message(std::string_view message, std::string_view left, std::string_view right) {
    std::string text = "assertion `left == right` failed: ";
    text += message;
    text += "\n  left: ";
    text += left;
    text += "\n right: ";
    text += right;
    return text;
}

}  // namespace runner
