// Receiving and answering seccomp user notifications, with a forked child
// whose filter reports its getppid calls and lets every other call through.
#include "platform/call_watch/internal/call_notifications.posix.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/process/internal/call_filter_hand_over.posix.hpp"

namespace platform::posix {
namespace {

// A child that installs the filter, hands its descriptor over and calls
// getppid once; it exits 0 when the call returned its real parent.
class NotifyingChild {
public:
    NotifyingChild() {
        auto sockets = make_hand_over_sockets();
        if (!sockets) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) return;
        if (pid_ == 0) {
            static sock_filter entries[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            static const sock_fprog filter{4, entries};
            HandOverStep failed{};
            if (!install_and_hand_over(filter, static_cast<int>(sockets.value().theirs.native()), failed)) _exit(2);
            _exit(syscall(SYS_getppid) == parent ? 0 : 1);
        }
        sockets.value().theirs.close();
        auto received = receive_notification_descriptor(sockets.value().ours, 30000);
        if (received && received.value()) notifications = std::move(*received.value());
    }
    NotifyingChild(const NotifyingChild&) = delete;
    NotifyingChild& operator=(const NotifyingChild&) = delete;
    ~NotifyingChild() {
        if (pid_ <= 0) return;  // reaped already (kill would take -1 as every process)
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    pid_t pid() const { return pid_; }

    int exit_status() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    PipeEnd notifications;

private:
    pid_t pid_ = -1;
};

TEST(CallNotifications, AReportedCallWaitsUntilItIsLetGoOn) {
    NotifyingChild child;
    ASSERT_TRUE(child.notifications.is_open());
    auto buffers = NotificationBuffers::for_this_kernel();
    ASSERT_TRUE(buffers.ok()) << buffers.error().describe();
    // A bound on the wait, not a timing: the child calls at once.
    pollfd ready{static_cast<int>(child.notifications.native()), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1);

    auto received = buffers.value().receive(child.notifications);
    ASSERT_TRUE(received.ok()) << received.error().describe();
    const seccomp_notif request = *buffers.value().request();
    EXPECT_EQ(request.data.nr, SYS_getppid);
    EXPECT_EQ(request.pid, static_cast<std::uint32_t>(child.pid()));
    EXPECT_TRUE(still_waiting(child.notifications, request.id));

    auto answered = buffers.value().let_continue(child.notifications);
    ASSERT_TRUE(answered.ok()) << answered.error().describe();
    EXPECT_EQ(child.exit_status(), 0);  // the call went on and returned the real parent

    // The caller is gone: its call neither waits nor can be answered again.
    EXPECT_FALSE(still_waiting(child.notifications, request.id));
    auto again = buffers.value().let_continue(child.notifications);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().describe().rfind("ioctl SECCOMP_IOCTL_NOTIF_SEND: ", 0), 0U) << again.error().describe();
}

}  // namespace
}  // namespace platform::posix
