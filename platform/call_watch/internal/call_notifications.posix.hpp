// The kernel's side of a call watch: receiving a seccomp user notification
// from the notification descriptor, asking whether its caller still waits,
// and letting the call go on. Internal to the call watch and its probe.
#pragma once

#include <linux/seccomp.h>

#include <cstdint>
#include <vector>

#include "platform/error.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform::posix {

// Receive and response buffers of the sizes this kernel uses (they may have
// grown past our headers' structures).
class NotificationBuffers {
public:
    // Asks the kernel for its sizes.
    static Result<NotificationBuffers> for_this_kernel();

    seccomp_notif* request() { return reinterpret_cast<seccomp_notif*>(request_space_.data()); }
    seccomp_notif_resp* response() { return reinterpret_cast<seccomp_notif_resp*>(response_space_.data()); }

    // Receives the next notification into request(); fails with ENOENT when
    // its caller went away (a signal, its end) before we got to it.
    Status receive(const PipeEnd& notifications);
    // Lets the call in request() go on. Fails with ENOENT when its caller
    // died meanwhile: nothing is left to answer.
    Status let_continue(const PipeEnd& notifications);

private:
    NotificationBuffers() = default;
    std::vector<std::uint64_t> request_space_, response_space_;  // 8-byte aligned
    std::size_t request_size_ = 0, response_size_ = 0;
};

// Whether the caller of the notification `id` still waits at its call: what
// was read of it is the caller's only while it does (its id could otherwise
// have gone to another process meanwhile).
bool still_waiting(const PipeEnd& notifications, std::uint64_t id);

}  // namespace platform::posix
