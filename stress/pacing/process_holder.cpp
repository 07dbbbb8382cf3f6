/*
 * Forwards holds and releases to the platform through one shared object.
 */
#include "stress/pacing/process_holder.hpp"

#include "platform/process/process_hold.hpp"

namespace stress {

namespace {

class PlatformProcessHolder final : public ProcessHolder {
public:
    platform::Status hold(std::uint32_t child_id) override { return platform::hold_processes(child_id); }
    platform::Status release(std::uint32_t child_id) override { return platform::release_processes(child_id); }
};

}  // namespace

ProcessHolder& platform_process_holder() {
    // Built on the first call and kept until the program exits, so pacers may store the reference.
    static PlatformProcessHolder holder;
    return holder;
}

}  // namespace stress
