#include "platform/environment.hpp"

#include "platform/utf8.hpp"

namespace platform {

std::optional<std::string> environment_variable(const char* name) {
    auto value = get_environment(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace platform
