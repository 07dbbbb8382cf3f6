// The one line on standard error when the OS refuses something the program
// can run without; internal to platform/.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// "warning: <call>: <OS message> (os error <n>); <what is lost>\n"
std::string degraded_warning(const OsError& error, std::string_view lost);

// Writes degraded_warning to standard error; a failing write is dropped, as
// there is nowhere left to report it.
void warn_degraded(const OsError& error, std::string_view lost);

}  // namespace platform
