/*
 * Looks the variable up through the platform layer and folds unset and ill-formed values into one
 * nullopt.
 */
#include "runner/text/environment.hpp"

#include "platform/environment.hpp"
#include "runner/text/utf8.hpp"

namespace runner {

std::optional<std::string> environment_variable(const char* name) {
    auto value = platform::get_environment(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace runner
