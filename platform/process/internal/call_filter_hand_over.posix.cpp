// The notification descriptor travels as SCM_RIGHTS ancillary data with one
// byte of payload, on a stream socket pair made before the fork.
#include "platform/process/internal/call_filter_hand_over.posix.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process/internal/call_filter_install.posix.hpp"

namespace platform::posix {

namespace {

// One byte and room for one descriptor: what sendmsg and recvmsg pass. Plain
// memory, so the forked child may build one.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    DescriptorMessage() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

}  // namespace

const char* hand_over_step_call(HandOverStep step) {
    switch (step) {
        case HandOverStep::NoNewPrivileges: return filter_step_call(FilterStep::NoNewPrivileges);
        case HandOverStep::Filter: return filter_step_call(FilterStep::Filter);
        case HandOverStep::Send: return "sendmsg SCM_RIGHTS";
    }
    return "seccomp";
}

bool install_and_hand_over(const sock_fprog& filter, int socket, HandOverStep& failed) {
    FilterStep install_failed{};
    const int notifications = install_call_filter(filter, install_failed);
    if (notifications < 0) {
        failed = install_failed == FilterStep::NoNewPrivileges ? HandOverStep::NoNewPrivileges : HandOverStep::Filter;
        return false;
    }
    DescriptorMessage carried;
    msghdr& message = carried.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &notifications, sizeof notifications);
    const bool sent = sendmsg(socket, &message, hand_over_send_flags) == 1;
    const int error = errno;
    // Our copy goes either way. Unsent, without it the child's failure report
    // fails (ENOSYS) instead of waiting for an answer nobody gives, and the
    // starter sees the hand-over end without a descriptor. A failing close
    // leaves nothing to undo: the descriptor is close-on-exec.
    (void)::close(notifications);
    errno = error;
    if (!sent) failed = HandOverStep::Send;
    return sent;
}

Result<HandOverSockets> make_hand_over_sockets() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return last_os_error("socketpair");
    return HandOverSockets{PipeEnd(fds[0]), PipeEnd(fds[1])};
}

Result<std::optional<PipeEnd>> receive_notification_descriptor(PipeEnd& ours, int limit_ms) {
    pollfd ready{static_cast<int>(ours.native()), POLLIN, 0};
    for (;;) {
        const int n = poll(&ready, 1, limit_ms);
        if (n > 0) break;
        if (n == 0) {
            return OsError{"poll", 0,
                           "the child did not hand over its call filter within " + std::to_string(limit_ms / 1000) +
                               " s"};
        }
        if (errno != EINTR) return last_os_error("poll");
    }
    DescriptorMessage carried;
    msghdr& message = carried.message;
    ssize_t got = 0;
    while ((got = recvmsg(static_cast<int>(ours.native()), &message, MSG_CMSG_CLOEXEC)) < 0) {
        if (errno != EINTR) return last_os_error("recvmsg");
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (got == 0 || header == nullptr || header->cmsg_type != SCM_RIGHTS) return std::optional<PipeEnd>{};
    int notifications = -1;
    std::memcpy(&notifications, CMSG_DATA(header), sizeof notifications);
    return std::optional<PipeEnd>(PipeEnd(notifications));
}

}  // namespace platform::posix
