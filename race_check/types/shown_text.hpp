// The product's text as failure messages show it: cut at a limit, so that a
// flood of output never reaches the report whole, with a marker that says
// how much was left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "product/contract.hpp"

namespace race_check {

// The text decoded as UTF-8 (U+FFFD for ill-formed sequences), its first
// `limit` bytes only, then " [N more bytes left out]" when it was longer.
std::string shown_raw(std::string_view text, std::size_t limit = product::shown_text_limit);

// The same cut, in quoted form, the marker after the closing quote.
std::string shown_quoted(std::string_view text, std::size_t limit = product::shown_text_limit);

}  // namespace race_check
