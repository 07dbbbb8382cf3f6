// The width of the terminal a stream is shown on.
#pragma once

#include <optional>

namespace platform {

// Columns of the terminal or console standard error is shown on; none when
// it is no terminal or reports no width.
std::optional<unsigned> stderr_terminal_columns();

}  // namespace platform
