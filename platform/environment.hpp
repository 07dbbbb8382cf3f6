// Reading the process environment. Values are bytes as the OS holds them
// (on Windows converted to UTF-8; a value that is not valid Unicode is absent).
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> get_environment(const char* name);

}  // namespace platform
