#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal_width.hpp"

namespace platform {

std::optional<unsigned> stderr_terminal_columns() {
    winsize size{};
    // A pseudo-terminal nobody sized reports 0 columns: no width.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

}  // namespace platform
