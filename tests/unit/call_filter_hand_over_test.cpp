// The hand-over of a watched child's notification descriptor, with a forked
// child that installs an allow-all filter.
#include "platform/process/internal/call_filter_hand_over.posix.hpp"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform::posix {
namespace {

// What the forked child does with its end of the hand-over.
enum class ChildPart { InstallAndSend, CloseWithoutSending, WaitToBeKilled };

// A forked child playing `part` on the sockets; reaped (killed first) when it goes.
class HandingChild {
public:
    HandingChild(ChildPart part, HandOverSockets& sockets) {
        pid_ = fork();
        if (pid_ < 0) return;
        if (pid_ == 0) {
            static sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
            static const sock_fprog filter{1, &allow};
            const int theirs = static_cast<int>(sockets.theirs.native());
            HandOverStep failed{};
            switch (part) {
                case ChildPart::InstallAndSend: _exit(install_and_hand_over(filter, theirs, failed) ? 0 : 1);
                case ChildPart::CloseWithoutSending: _exit(0);
                case ChildPart::WaitToBeKilled:
                    for (;;) pause();
            }
        }
        sockets.theirs.close();
    }
    HandingChild(const HandingChild&) = delete;
    HandingChild& operator=(const HandingChild&) = delete;
    ~HandingChild() {
        if (pid_ <= 0) return;  // reaped already (kill would take -1 as every process)
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    // The child's exit status, once it has exited by itself.
    int exit_status() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(CallFilterHandOver, TheChildsNotificationDescriptorArrivesCloseOnExec) {
    auto sockets = make_hand_over_sockets();
    ASSERT_TRUE(sockets.ok()) << sockets.error().describe();
    HandingChild child(ChildPart::InstallAndSend, sockets.value());
    auto received = receive_notification_descriptor(sockets.value().ours, 30000);
    ASSERT_TRUE(received.ok()) << received.error().describe();
    ASSERT_TRUE(received.value().has_value());
    const int fd = static_cast<int>(received.value()->native());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // A seccomp notification descriptor names itself so in /proc.
    char target[64] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "anon_inode:seccomp notify");
    EXPECT_EQ(child.exit_status(), 0);
}

TEST(CallFilterHandOver, AChildThatEndsWithoutSendingHandsOverNothing) {
    auto sockets = make_hand_over_sockets();
    ASSERT_TRUE(sockets.ok()) << sockets.error().describe();
    HandingChild child(ChildPart::CloseWithoutSending, sockets.value());
    auto received = receive_notification_descriptor(sockets.value().ours, 30000);
    ASSERT_TRUE(received.ok()) << received.error().describe();
    EXPECT_FALSE(received.value().has_value());
}

TEST(CallFilterHandOver, AChildThatNeverSendsIsGivenUpAfterTheBound) {
    auto sockets = make_hand_over_sockets();
    ASSERT_TRUE(sockets.ok()) << sockets.error().describe();
    HandingChild child(ChildPart::WaitToBeKilled, sockets.value());
    auto received = receive_notification_descriptor(sockets.value().ours, 1000);
    ASSERT_FALSE(received.ok());
    EXPECT_EQ(received.error().describe(), "poll: the child did not hand over its call filter within 1 s");
}

}  // namespace
}  // namespace platform::posix
