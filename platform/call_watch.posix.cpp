// The call watch on Linux: a thread per watched child that receives the
// filter's notifications, reads the caller's paths from its memory and its
// /proc links, passes the calls under the root to the handler and lets
// each call go on (SECCOMP_USER_NOTIF_FLAG_CONTINUE) when it is done.
#include "platform/call_watch.hpp"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/call_decoding.posix.hpp"
#include "platform/call_filter_install.posix.hpp"
#include "platform/caller_memory.posix.hpp"
#include "platform/interrupt_signals.posix.hpp"
#include "platform/interrupts.hpp"
#include "platform/live_children.posix.hpp"
#include "platform/thread.hpp"
#include "platform/warning.hpp"
#include "platform/watched_calls.posix.hpp"

namespace platform {

namespace posix {

// Receive and response buffers of the sizes this kernel uses (they may have
// grown past our headers' structures).
struct NotificationBuffers {
    std::vector<std::uint64_t> request_space, response_space;  // 8-byte aligned
    std::size_t request_size = 0, response_size = 0;

    seccomp_notif* request() { return reinterpret_cast<seccomp_notif*>(request_space.data()); }
    seccomp_notif_resp* response() { return reinterpret_cast<seccomp_notif_resp*>(response_space.data()); }
};

Result<NotificationBuffers> notification_buffers() {
    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        return last_os_error("seccomp SECCOMP_GET_NOTIF_SIZES");
    }
    NotificationBuffers buffers;
    buffers.request_size = std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif));
    buffers.response_size = std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp));
    buffers.request_space.resize(buffers.request_size / 8 + 1);
    buffers.response_space.resize(buffers.response_size / 8 + 1);
    return buffers;
}

// Whether the thread `tid` is one of the process `child`'s.
bool of_process(std::uint32_t child, std::uint32_t tid) {
    const std::string task = "/proc/" + std::to_string(child) + "/task/" + std::to_string(tid);
    return access(task.c_str(), F_OK) == 0;
}

// The threads seen, by whether they are the child's own: a thread keeps its
// process, and a watch lives far too short a time for thread ids to come
// round to another process. On the watch's thread.
class CallerProcesses {
public:
    bool started_by_child(std::uint32_t child, std::uint32_t tid) {
        if (const auto known = started_.find(tid); known != started_.end()) return known->second;
        if (started_.size() >= remembered_threads) started_.clear();
        return started_[tid] = !of_process(child, tid);
    }

private:
    static constexpr std::size_t remembered_threads = 4096;
    std::map<std::uint32_t, bool> started_;
};

}  // namespace posix

namespace {

using posix::link_target;
using posix::normal;

bool under(const std::string& root, const std::string& path) {
    if (path.empty() || !path.starts_with(root)) return false;
    return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

}  // namespace

struct CallWatch::State {
    std::string root;
    CallHandler handler;
    std::atomic<std::uint64_t> outside{0};
    PipeEnd wake_read, wake_write;  // written once by the destructor
    std::optional<OsError> wake_error;
    std::mutex lock;  // guards adopting
    PipeEnd listener;
    posix::NotificationBuffers buffers;
    const posix::WatchedCalls* calls = nullptr;
    std::uint32_t child_id = 0;
    posix::SocketNames sockets;      // the watch's thread's own
    posix::CallerProcesses callers;  // likewise
    ThreadHandle thread;

    void run();
    // Receives one notification and answers it, after the handler when the
    // call lies under the root.
    void answer_one();
};

void CallWatch::State::answer_one() {
    const int fd = static_cast<int>(listener.native());
    seccomp_notif* request = buffers.request();
    std::memset(request, 0, buffers.request_size);
    // ENOENT: the caller went away (a signal, its end) before we got to it.
    if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) return;
    const auto shape = calls->by_number.find(request->data.nr);
    if (shape != calls->by_number.end()) {
        WatchedCall call = posix::decoded(*request, *shape->second, sockets);
        const bool ours = under(root, call.path) || under(root, call.second_path) || !call.peer.empty();
        if (ours) call.by_started_process = callers.started_by_child(child_id, request->pid);
        // What was read is the caller's only while its call still waits: its
        // id could otherwise have gone to another process meanwhile.
        std::uint64_t id = request->id;
        if (ioctl(fd, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) != 0) return;
        if (ours) {
            try {
                handler(call);
            } catch (const std::exception& error) {
                warn_degraded(OsError{"call watch handler", 0, error.what()}, "the call went on");
            } catch (...) {
                warn_degraded(OsError{"call watch handler", 0, "a foreign exception"}, "the call went on");
            }
        } else {
            outside.fetch_add(1, std::memory_order_relaxed);
        }
    }
    seccomp_notif_resp* response = buffers.response();
    std::memset(response, 0, buffers.response_size);
    response->id = request->id;
    response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // ENOENT: the caller died meanwhile; nothing is left to answer.
    (void)ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, response);
}

void CallWatch::State::run() {
    for (;;) {
        pollfd ready[2] = {{static_cast<int>(listener.native()), POLLIN, 0},
                           {static_cast<int>(wake_read.native()), POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            warn_degraded(last_os_error("poll"), "the watched calls fail (ENOSYS)");
            break;
        }
        if (ready[1].revents != 0) break;
        if ((ready[0].revents & POLLIN) != 0) {
            answer_one();
        } else if (ready[0].revents != 0) {
            break;  // hung up: every process under the filter has ended
        }
    }
    // Calls made from now on fail instead of waiting for an answer.
    listener.close();
}

CallWatch::CallWatch(std::string root, CallHandler handler) : state_(std::make_unique<State>()) {
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute(root, ignored);
    state_->root = normal(absolute.empty() ? root : absolute.string());
    state_->handler = std::move(handler);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        state_->wake_error = last_os_error("pipe2");
    } else {
        state_->wake_read = PipeEnd(fds[0]);
        state_->wake_write = PipeEnd(fds[1]);
    }
}

CallWatch::~CallWatch() {
    const char wake = 1;
    if (state_->wake_write.is_open()) (void)state_->wake_write.write_all({&wake, 1});
    state_->thread.join();
}

std::uint64_t CallWatch::calls_outside_root() const { return state_->outside.load(std::memory_order_relaxed); }

Result<std::vector<std::uint8_t>> CallWatch::program() const {
    auto calls = posix::watched_calls();
    if (!calls) return calls.error();
    return calls.value()->program;
}

Status CallWatch::adopt(PipeEnd notifications, std::uint32_t child_id) {
    std::lock_guard guard(state_->lock);
    // The watch's thread owns the descriptor once started (and closes it when
    // it ends): whether one was started says whether a child was adopted.
    if (state_->thread.joinable()) {
        return OsError{"adopt", 0, "the call watch already watches a child"};
    }
    if (state_->wake_error) return *state_->wake_error;
    auto calls = posix::watched_calls();
    if (!calls) return calls.error();
    auto buffers = posix::notification_buffers();
    if (!buffers) return buffers.error();
    state_->calls = calls.value();
    state_->buffers = std::move(buffers.value());
    state_->listener = std::move(notifications);
    state_->child_id = child_id;
    State* state = state_.get();
    auto thread = start_thread("call-watch", 256 * 1024, [state] { state->run(); });
    if (!thread) {
        state_->listener.close();
        return thread.error();
    }
    state_->thread = std::move(thread.value());
    return success();
}

Status CallWatch::start_watched(const std::function<Status()>&) {
    return OsError{"watch calls", 0, "a watched child installs the filter itself here"};
}

namespace {

// Read back from the probe, to learn whether a child's memory can be read.
volatile std::uint64_t probe_word = 0x5eccu;

// A short-lived child installs the filter and waits to be killed: the
// parent learns whether the filter can be installed, and whether the
// memory and the /proc links of such a child can be read.
Status probe() {
    auto calls = posix::watched_calls();
    if (!calls) return calls.error();
    std::vector<sock_filter> entries = posix::filter_entries(calls.value()->program);
    const sock_fprog program{static_cast<unsigned short>(entries.size()), entries.data()};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return last_os_error("pipe2");
    PipeEnd report_read(report[0]), report_write(report[1]);
    prepare_for_children();

    pid_t pid = 0;
    auto& children = posix::live_children();
    {
        const posix::InterruptsBlocked blocked;
        std::lock_guard guard(children.lock);
        if (children.interrupted) return OsError{"fork", 0, "the process is being interrupted"};
        pid = fork();
        if (pid == 0) {
            posix::FilterStep failed{};
            if (posix::install_call_filter(program, failed) < 0) {
                const int failure[2] = {static_cast<int>(failed), errno};
                (void)::write(report[1], failure, sizeof failure);
                _exit(1);
            }
            // Unwatched calls only from here: nobody answers this listener.
            (void)::close(report[1]);
            for (;;) pause();
        }
        if (pid < 0) return last_os_error("fork");
        children.own_group[pid] = false;
    }
    report_write.close();
    int failure[2] = {0, 0};
    std::size_t got = 0;
    while (got < sizeof failure) {
        auto n = report_read.read({reinterpret_cast<char*>(failure) + got, sizeof failure - got});
        if (!n || n.value() == 0) break;
        got += n.value();
    }
    Status answer = success();
    if (got == sizeof failure) {
        answer = os_error(posix::filter_step_call(static_cast<posix::FilterStep>(failure[0])), failure[1]);
    } else {
        std::uint64_t word = 0;
        iovec local{&word, sizeof word};
        iovec remote{const_cast<std::uint64_t*>(&probe_word), sizeof word};
        if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof word)) {
            answer = last_os_error("process_vm_readv");
        } else if (!link_target("/proc/" + std::to_string(pid) + "/cwd")) {
            answer = last_os_error("readlink /proc/" + std::to_string(pid) + "/cwd");
        }
    }
    (void)kill(pid, SIGKILL);
    std::lock_guard guard(children.lock);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    children.own_group.erase(pid);
    return answer;
}

}  // namespace

Status CallWatch::available() {
    static const Status answer = probe();
    return answer;
}

}  // namespace platform
