/*
 * Formats an OsError as one line, leaving out an empty call or zero code.
 */
#include "platform/error.hpp"

namespace platform {

std::string OsError::describe() const {
    std::string text = call.empty() ? message : call + ": " + message;
    if (code != 0) text += " (os error " + std::to_string(code) + ")";
    return text;
}

}  // namespace platform
