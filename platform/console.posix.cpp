#include "platform/console.hpp"

#include "platform/write_all.posix.hpp"

namespace platform {

Status write_stdout(std::string_view bytes) { return posix::write_all_fd(STDOUT_FILENO, bytes); }
Status write_stderr(std::string_view bytes) { return posix::write_all_fd(STDERR_FILENO, bytes); }

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
