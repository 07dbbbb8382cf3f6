/*
 * Narrows the platform's raw lookup to valid UTF-8 and splits the entries its listing yields.
 */
#include "platform/environment.hpp"

#include "platform/utf8.hpp"

namespace platform {

std::optional<std::string> environment_variable(const char* name) {
    auto value = get_environment(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

std::optional<std::pair<std::string, std::string>> split_environment_entry(std::string_view entry) {
    // An empty entry gives npos even from index 1; "A=b=c" gives 1, so the value keeps "b=c".
    const auto equals = entry.find('=', 1);
    if (entry.empty() || entry.front() == '=' || equals == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))};
}

}  // namespace platform
