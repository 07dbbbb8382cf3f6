// Escaping text for a JSON string value, byte by byte: control bytes, DEL,
// the double quote and the backslash are escaped; every other byte (the
// solidus and the bytes of non-ASCII characters included) passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace runner {

void append_json_escaped(std::string& out, std::string_view text);
std::string json_escaped(std::string_view text);

}  // namespace runner
