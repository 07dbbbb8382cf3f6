// A watched call passed to the watch's handler, which may throw: a handler's
// failure is one warning line, and the call goes on.
#pragma once

#include "platform/call_watch/call_watch.hpp"

namespace platform {

void pass_to_handler(const CallHandler& handler, const WatchedCall& call);

}  // namespace platform
