#include "platform/call_watch/internal/caller_origin.posix.hpp"

#include <unistd.h>

#include <string>

namespace platform::posix {

namespace {

// Whether the thread `tid` is one of the process `child`'s: /proc lists a
// process's threads under its task folder.
bool of_process(std::uint32_t child, std::uint32_t tid) {
    const std::string task = "/proc/" + std::to_string(child) + "/task/" + std::to_string(tid);
    return access(task.c_str(), F_OK) == 0;
}

}  // namespace

bool CallerOrigins::started_by_child(std::uint32_t child, std::uint32_t tid) {
    if (const auto known = started_.find(tid); known != started_.end()) return known->second;
    // A bound on what is remembered: forgetting costs one more look in /proc.
    if (started_.size() >= remembered_threads) started_.clear();
    return started_[tid] = !of_process(child, tid);
}

}  // namespace platform::posix
