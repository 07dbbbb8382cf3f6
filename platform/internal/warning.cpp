#include "platform/internal/warning.hpp"

#include "platform/console.hpp"

namespace platform {

std::string degraded_warning(const OsError& error, std::string_view lost) {
    return "warning: " + error.describe() + "; " + std::string(lost) + "\n";
}

void warn_degraded(const OsError& error, std::string_view lost) {
    (void)write_stderr(degraded_warning(error, lost));  // nowhere left to report a failure
}

}  // namespace platform
