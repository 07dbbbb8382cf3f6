// The quoted form of a text, as failure messages show values: double quotes
// around the text, with quotes, backslashes, control characters, other
// characters that do not print and combining characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// `text` is UTF-8 (ill-formed bytes are shown as U+FFFD).
std::string quoted(std::string_view text);

// Classification used by the quoted form.
bool is_printable(char32_t code_point);
bool is_grapheme_extend(char32_t code_point);

}  // namespace runner
