// The help text, rendered from the option table.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// The whole help: usage line, one row per shown option (help packed into a
// column at 24 of at most 54 characters), and the closing paragraphs.
std::string help_text(std::string_view program_name);

}  // namespace runner
