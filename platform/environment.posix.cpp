#include "platform/environment.hpp"

#include <cstdlib>
#include <string>

namespace platform {

std::optional<std::string> get_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Status set_environment(const char* name, const std::optional<std::string>& value) {
    if (value) {
        if (setenv(name, value->c_str(), 1) != 0) return last_os_error(std::string("setenv ") + name);
    } else if (unsetenv(name) != 0) {
        return last_os_error(std::string("unsetenv ") + name);
    }
    return success();
}

}  // namespace platform
