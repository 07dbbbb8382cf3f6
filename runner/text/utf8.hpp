// UTF-8 checks and repair for bytes from outside (captured output, a child's output).
#pragma once

#include <string>
#include <string_view>

#include "platform/utf8.hpp"

namespace runner {

using platform::is_valid_utf8;

// The bytes as UTF-8 text: each maximal ill-formed sequence becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Decodes the code point at `text[pos]` and advances `pos` past it. An
// ill-formed sequence yields U+FFFD and advances past its maximal valid
// prefix (at least one byte), as platform::decode_utf8 does.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a code point.
using platform::append_utf8;

}  // namespace runner
