#include "platform/console.hpp"

#include "platform/internal/write_all.posix.hpp"

namespace platform {

Status write_stdout(std::string_view bytes) { return posix::write_all_fd(STDOUT_FILENO, bytes); }
Status write_stderr(std::string_view bytes) { return posix::write_all_fd(STDERR_FILENO, bytes); }

void set_binary_standard_streams() {}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// Terminals here take escape sequences; there is no console attribute to read or set.
std::optional<std::uint16_t> console_screen_attributes() { return std::nullopt; }

Status set_console_attributes(std::uint16_t) {
    return OsError{"set_console_attributes", 0, "standard output is no console", ErrorKind::Other};
}

}  // namespace platform
