// The colours a terminal can switch the foreground to: the eight basic
// colours (0 to 7) and their bright forms (8 to 15).
#pragma once

#include <cstdint>

namespace runner {

using Colour = std::uint32_t;
inline constexpr Colour BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6, WHITE = 7;
inline constexpr Colour BRIGHT_BLACK = 8, BRIGHT_RED = 9, BRIGHT_GREEN = 10, BRIGHT_YELLOW = 11, BRIGHT_BLUE = 12,
                        BRIGHT_MAGENTA = 13, BRIGHT_CYAN = 14, BRIGHT_WHITE = 15;

}  // namespace runner
