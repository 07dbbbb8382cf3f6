/*
 * Answers what the process can tell about itself: its arguments and id.
 */
#include <unistd.h>

#include "platform/process.hpp"

namespace platform {

// The range stops before argv's closing null pointer.
std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace platform
