// Decoding UTF-8 one sequence at a time, for every place that reads text
// from outside: each ill-formed sequence is reported once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes the sequence at `text[pos]` and advances `pos` past it. An
// ill-formed sequence yields none and advances past its maximal valid prefix
// (at least one byte).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// True when every sequence of `bytes` is well-formed.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code);

}  // namespace platform
