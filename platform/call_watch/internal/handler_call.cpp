#include "platform/call_watch/internal/handler_call.hpp"

#include <exception>

#include "platform/internal/warning.hpp"

namespace platform {

void pass_to_handler(const CallHandler& handler, const WatchedCall& call) {
    try {
        handler(call);
    } catch (const std::exception& error) {
        warn_degraded(OsError{"call watch handler", 0, error.what()}, "the call went on");
    } catch (...) {
        warn_degraded(OsError{"call watch handler", 0, "a foreign exception"}, "the call went on");
    }
}

}  // namespace platform
