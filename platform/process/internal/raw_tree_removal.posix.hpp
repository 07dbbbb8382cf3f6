// A tree's removal that a forked copy of a process with other threads can
// make: raw system calls into buffers of its own, no allocation, no lock.
#pragma once

namespace platform::posix {

// Removes what is at `path` and, for a folder, everything under it. Links are
// removed, never followed; a folder whose owner took away its permissions is
// given them back first. Bounded: folders more than 32 levels below `path`
// are left, and so are the folders above them, and no more than 2^20 entries
// are looked at. Whether nothing is left at `path`.
bool remove_tree_raw(const char* path);

}  // namespace platform::posix
