// The integer grammar of options and variables: an optional single "+", then
// one or more ASCII digits, fitting in 64 bits unsigned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

struct ParsedInteger {
    std::optional<std::uint64_t> value;
    std::string reason;  // why it failed, when `value` is empty
};

ParsedInteger parse_unsigned(std::string_view text);

}  // namespace runner
