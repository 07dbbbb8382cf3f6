// Holding a child's processes still and letting them go again, to pace one
// product process against another. On POSIX the child's process group is
// stopped (SIGSTOP) and continued (SIGCONT): a child started in a group of
// its own leads a group that carries its id. On Windows the child's process
// is suspended and resumed as a whole (NtSuspendProcess / NtResumeProcess).
//
// A held process still ends when it is ended (SIGKILL, job termination), so
// the paths that end a child (its Child record, an interrupt, the end of our
// process) need no release first; every other path must release what it held.
#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace platform {

// Stops the processes of the child with this id (Child::id()).
Status hold_processes(std::uint32_t child_id);
// Lets them run again; releasing processes that are not held does nothing.
Status release_processes(std::uint32_t child_id);

}  // namespace platform
