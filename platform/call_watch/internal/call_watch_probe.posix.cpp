// The probe's child is our own executable: started with no watch answering
// it, it stops at its loader's first watched call (an access or an open,
// before any of its code runs) and is ended there.
#include "platform/call_watch/internal/call_watch_probe.posix.hpp"

#include <poll.h>
#include <sys/uio.h>

#include <cerrno>

#include "platform/call_watch/internal/call_notifications.posix.hpp"
#include "platform/call_watch/internal/caller_memory.posix.hpp"
#include "platform/call_watch/internal/watched_calls.posix.hpp"
#include "platform/process/child.hpp"
#include "platform/process/own_process.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform::posix {

namespace {

// Bounds the wait for the probe's first watched call: a loader makes one
// within milliseconds, but a child is not ours to trust with an unbounded wait.
constexpr int first_call_limit_ms = 30000;

// Keeps the notification descriptor the child start hands over; nothing
// answers the child's calls.
class ProbeFilter final : public ChildCallFilter {
public:
    Result<std::vector<std::uint8_t>> program() const override {
        auto calls = watched_calls();
        if (!calls) return calls.error();
        return calls.value()->program;
    }

    Status adopt(PipeEnd notifications, std::uint32_t) override {
        notifications_ = std::move(notifications);
        return success();
    }

    const PipeEnd& notifications() const { return notifications_; }

private:
    PipeEnd notifications_;
};

// Waits for the child's first watched call and reads what the watch reads
// of a caller: a word of its code, and its working folder.
Status read_first_caller(const PipeEnd& notifications) {
    pollfd ready{static_cast<int>(notifications.native()), POLLIN, 0};
    for (;;) {
        const int n = poll(&ready, 1, first_call_limit_ms);
        if (n > 0) break;
        if (n == 0) return OsError{"poll", 0, "the probe's child made no watched call within 30 s"};
        if (errno != EINTR) return last_os_error("poll");
    }
    auto buffers = NotificationBuffers::for_this_kernel();
    if (!buffers) return buffers.error();
    if (auto received = buffers.value().receive(notifications); !received) return received.error();
    const seccomp_notif& request = *buffers.value().request();
    std::uint64_t word = 0;
    iovec local{&word, sizeof word};
    iovec remote{reinterpret_cast<void*>(request.data.instruction_pointer), sizeof word};
    if (process_vm_readv(static_cast<pid_t>(request.pid), &local, 1, &remote, 1, 0) !=
        static_cast<ssize_t>(sizeof word)) {
        return last_os_error("process_vm_readv");
    }
    const std::string working_folder = "/proc/" + std::to_string(request.pid) + "/cwd";
    if (!link_target(working_folder)) return last_os_error("readlink " + working_folder);
    return success();
}

}  // namespace

Status probe_call_watch() {
    const auto executable = current_executable_path();
    if (!executable) return OsError{"readlink /proc/self/exe", 0, "the running program's path cannot be read"};
    auto filter = std::make_shared<ProbeFilter>();
    ChildRequest request{*executable, {}, {}};
    request.stdin_mode = StdioMode::Null;
    request.stdout_mode = StdioMode::Null;
    request.stderr_mode = StdioMode::Null;
    request.call_watch = filter;
    auto child = Child::start(request);
    if (!child) return child.error();
    const Status answer = read_first_caller(filter->notifications());
    if (auto ended = child.value().terminate(); !ended) return ended.error();
    if (auto waited = child.value().wait(); !waited) return waited.error();
    return answer;
}

}  // namespace platform::posix
