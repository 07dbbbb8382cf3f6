// The register of the children started by Child and not yet reaped, and the
// sweep that ends every descendant; shared by the POSIX process units.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>

namespace platform::posix {

// Each child with whether it leads a group of its own. The lock is held while
// a child starts and is registered, and while a sweep decides whom to reap.
// Once the interrupt path has begun, no child starts.
struct LiveChildren {
    std::mutex lock;
    std::map<pid_t, bool> own_group;
    bool interrupted = false;
};

inline LiveChildren& live_children() {
    static LiveChildren children;
    return children;
}

// Ends every child and, as their orphans come to us, every descendant: the
// process is ending. Gives up after about a second.
void end_all_descendants();

}  // namespace platform::posix
