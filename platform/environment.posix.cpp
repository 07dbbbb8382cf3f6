/*
 * Works on the C library's environment: the listing walks environ itself, single variables go
 * through getenv, setenv and unsetenv, and failures come back as errno errors.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <string>

// The process's environment, as POSIX declares it for the programs that read it whole.
extern "C" char** environ;

namespace platform {

std::vector<std::pair<std::string, std::string>> environment_entries() {
    std::vector<std::pair<std::string, std::string>> entries;
    // environ itself can be null, as after clearenv; otherwise a null pointer ends the array.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (auto split = split_environment_entry(*entry)) entries.push_back(std::move(*split));
    }
    return entries;
}

std::optional<std::string> get_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, since a later setenv or unsetenv may invalidate getenv's pointer.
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
