/*
 * Measures the console's visible window, not its scroll buffer.
 */
#include <windows.h>

#include "platform/terminal_width.hpp"

namespace platform {

std::optional<unsigned> stderr_terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return std::nullopt;
    // Both edges are inclusive: Left 0 and Right 79 make 80 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0) return std::nullopt;
    return static_cast<unsigned>(columns);
}

}  // namespace platform
