// Which process a watched call comes from: the watched child's own, or one
// it started (a daemon, a helper). Internal to the call watch.
#pragma once

#include <cstdint>
#include <map>

namespace platform::posix {

// The threads seen, by whether they are the child's own: a thread keeps its
// process, and a watch lives far too short a time for thread ids to come
// round to another process. Used on the watch's thread only.
class CallerOrigins {
public:
    // Whether the thread `tid` belongs to a process other than `child`'s.
    bool started_by_child(std::uint32_t child, std::uint32_t tid);

private:
    static constexpr std::size_t remembered_threads = 4096;
    std::map<std::uint32_t, bool> started_;
};

}  // namespace platform::posix
