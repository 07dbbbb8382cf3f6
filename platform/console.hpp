// The process's standard streams as raw handles, and console facts.
#pragma once

#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Write-all to the process's standard output / error, unbuffered: partial
// writes go on, interrupted ones are retried, a write that accepts nothing
// fails with "failed to write whole buffer".
Status write_stdout(std::string_view bytes);
Status write_stderr(std::string_view bytes);

// Whether standard output is a console or terminal.
bool stdout_is_terminal();

}  // namespace platform
