// Whether children can be started with a call watch here; internal to the
// call watch.
#pragma once

#include "platform/error.hpp"

namespace platform::posix {

// Starts a short-lived child under the watch's filter (through the ordinary
// child start) and, while it waits at its first watched call, reads its
// memory and its working folder's /proc link as the watch does; then ends
// it. Nothing when all of that worked, else the call that failed.
Status probe_call_watch();

}  // namespace platform::posix
