// How the pacers hold a product process still and let it go: the platform's
// hold in a run, a fake in the pacers' tests.
#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace stress {

class ProcessHolder {
public:
    virtual ~ProcessHolder() = default;
    // Stops the processes of the child with this id (platform::Child::id()).
    virtual platform::Status hold(std::uint32_t child_id) = 0;
    // Lets them run again.
    virtual platform::Status release(std::uint32_t child_id) = 0;
};

// platform::hold_processes and platform::release_processes.
ProcessHolder& platform_process_holder();

}  // namespace stress
