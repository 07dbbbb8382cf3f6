#include <signal.h>

#include "platform/process/process_hold.hpp"

namespace platform {

namespace {

// Sends the signal to the child's group (the group's id is the child's).
Status signal_group(std::uint32_t child_id, int signal_number, const char* call) {
    if (kill(-static_cast<pid_t>(child_id), signal_number) != 0) return last_os_error(call);
    return success();
}

}  // namespace

Status hold_processes(std::uint32_t child_id) { return signal_group(child_id, SIGSTOP, "kill SIGSTOP"); }

Status release_processes(std::uint32_t child_id) { return signal_group(child_id, SIGCONT, "kill SIGCONT"); }

}  // namespace platform
