// Starting a daemon: a process that runs on its own, apart from its
// starter, as products' background servers do.
#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Starts `program` with `arguments` as a daemon and returns once it has been
// started, without waiting for it. POSIX: the classic double fork: a child
// leaves our session (setsid) and forks the daemon, then exits at once, so
// the daemon is an orphan, adopted by the nearest child subreaper (or init),
// in a session and group of its own. Windows: a detached process (no
// console, a process group of its own), which stays in our job, if any. The
// daemon gets our environment, its standard streams on the null device, and
// no other descriptor or handle of ours.
Status start_daemon(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform
