// Environment variables as the runner reads them: a value that is not valid
// UTF-8 text counts as absent.
#pragma once

#include <optional>
#include <string>

namespace runner {

std::optional<std::string> environment_variable(const char* name);

}  // namespace runner
