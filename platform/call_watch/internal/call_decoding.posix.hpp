// A watched call read from its seccomp notification while its caller waits;
// internal to the call watch.
#pragma once

#include <linux/seccomp.h>

#include "platform/call_watch/call_watch.hpp"
#include "platform/call_watch/internal/socket_names.posix.hpp"
#include "platform/call_watch/internal/watched_calls.posix.hpp"

namespace platform::posix {

// The call `request` reports, of the shape `shape`, with its paths resolved
// (by_started_process is left to the watch). A call on a socket is named
// through `sockets`, which remembers what connects and binds named.
WatchedCall decoded(const seccomp_notif& request, const CallShape& shape, SocketNames& sockets);

}  // namespace platform::posix
