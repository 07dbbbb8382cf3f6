#include "platform/call_watch/internal/call_notifications.posix.hpp"

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform::posix {

namespace {

int descriptor(const PipeEnd& notifications) { return static_cast<int>(notifications.native()); }

}  // namespace

Result<NotificationBuffers> NotificationBuffers::for_this_kernel() {
    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        return last_os_error("seccomp SECCOMP_GET_NOTIF_SIZES");
    }
    NotificationBuffers buffers;
    buffers.request_size_ = std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif));
    buffers.response_size_ = std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp));
    buffers.request_space_.resize(buffers.request_size_ / 8 + 1);
    buffers.response_space_.resize(buffers.response_size_ / 8 + 1);
    return buffers;
}

Status NotificationBuffers::receive(const PipeEnd& notifications) {
    std::memset(request(), 0, request_size_);
    if (ioctl(descriptor(notifications), SECCOMP_IOCTL_NOTIF_RECV, request()) != 0) {
        return last_os_error("ioctl SECCOMP_IOCTL_NOTIF_RECV");
    }
    return success();
}

Status NotificationBuffers::let_continue(const PipeEnd& notifications) {
    std::memset(response(), 0, response_size_);
    response()->id = request()->id;
    response()->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    if (ioctl(descriptor(notifications), SECCOMP_IOCTL_NOTIF_SEND, response()) != 0) {
        return last_os_error("ioctl SECCOMP_IOCTL_NOTIF_SEND");
    }
    return success();
}

bool still_waiting(const PipeEnd& notifications, std::uint64_t id) {
    return ioctl(descriptor(notifications), SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

}  // namespace platform::posix
