// The process environment. Values are bytes as the OS holds them (on Windows
// converted from and to UTF-8; a value that is not valid Unicode is absent).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

std::optional<std::string> get_environment(const char* name);

// The variable as text: a value that is not valid UTF-8 counts as absent.
// Every setting the programs read from the environment goes through here.
std::optional<std::string> environment_variable(const char* name);

// Every variable of our process's environment (what a child we start
// inherits), name and value, in the order the OS keeps them. An entry
// without a name is left out, and on Windows the per-drive current folders
// it keeps as variables ("=C:"); a Windows entry that is not valid Unicode
// is converted with its errors replaced.
std::vector<std::pair<std::string, std::string>> environment_entries();

// "NAME=VALUE" as its name and value (split at the first "=" after the name's
// first character); none for an entry without a name or one whose name
// begins with "=".
std::optional<std::pair<std::string, std::string>> split_environment_entry(std::string_view entry);

// Sets the variable, or removes it when `value` is none; for the whole process
// and the children it starts. Not safe while other threads read the environment.
// A value that is not valid UTF-8 reads back as absent on Windows (where it
// is stored as invalid UTF-16) and as the same bytes on POSIX.
// Fails only for a name the OS refuses or when memory runs out.
[[nodiscard]] Status set_environment(const char* name, const std::optional<std::string>& value);

}  // namespace platform
