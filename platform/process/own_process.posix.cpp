#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process/own_process.hpp"

namespace platform {

std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

// exit runs the exit functions, among them the end of every descendant.
void end_process(int status) { std::exit(status); }

std::optional<std::string> current_executable_path() {
    char path[PATH_MAX];
    // readlink does not end the text with a NUL; a full buffer may be a path cut short.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace platform
