// The compiled format of a terminal description, parsed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace runner {

// A parsed description. Capabilities are keyed by their standard names; only
// present entries are stored (a present boolean maps to true).
struct TermInfo {
    std::vector<std::string> names;
    std::map<std::string, bool, std::less<>> booleans;
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> strings;
};

// Parses a compiled description, in the legacy form (16-bit numbers) or the
// extended-number form (32-bit numbers). The extended capability section
// after the string table is not read. Errors have kind InvalidData and a
// message of their own ("invalid magic number, found 1234", "unexpected end
// of file", ...).
platform::Result<TermInfo> parse_terminfo(std::string_view bytes);

}  // namespace runner
