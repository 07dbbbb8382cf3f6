// The standard capability names of compiled terminal descriptions, in the
// order of their sections: an entry's position in a section names it.
#pragma once

#include <array>
#include <string_view>

namespace runner {

extern const std::array<std::string_view, 44> BOOLEAN_NAMES;
extern const std::array<std::string_view, 39> NUMBER_NAMES;
extern const std::array<std::string_view, 414> STRING_NAMES;

}  // namespace runner
