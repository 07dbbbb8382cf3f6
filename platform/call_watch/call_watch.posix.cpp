// The call watch on Linux: a thread per watched child that receives the
// filter's notifications, reads the caller's paths from its memory and its
// /proc links, passes the calls under the root to the handler and lets
// each call go on (SECCOMP_USER_NOTIF_FLAG_CONTINUE) when it is done.
#include "platform/call_watch/call_watch.hpp"
#include "platform/call_watch/internal/handler_call.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/call_watch/internal/call_decoding.posix.hpp"
#include "platform/call_watch/internal/call_notifications.posix.hpp"
#include "platform/call_watch/internal/call_watch_probe.posix.hpp"
#include "platform/call_watch/internal/caller_memory.posix.hpp"
#include "platform/call_watch/internal/caller_origin.posix.hpp"
#include "platform/call_watch/internal/watched_calls.posix.hpp"
#include "platform/internal/warning.hpp"
#include "platform/thread.hpp"

namespace platform {

static_assert(O_WRONLY == 01 && O_RDWR == 02 && O_CREAT == 0100 && O_TRUNC == 01000,
              "opens_for_writing tests the flags the kernel reports");

namespace {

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
    PipeEnd notifications;
    std::optional<posix::NotificationBuffers> buffers;
    const posix::WatchedCalls* calls = nullptr;
    std::uint32_t child_id = 0;
    posix::SocketNames sockets;    // the watch's thread's own
    posix::CallerOrigins callers;  // likewise
    ThreadHandle thread;

    void run();
    // Receives one notification and answers it, after the handler when the
    // call lies under the root.
    void answer_one();
};

void CallWatch::State::answer_one() {
    // The caller went away (a signal, its end) before we got to it: nothing to answer.
    if (!buffers->receive(notifications)) return;
    const seccomp_notif& request = *buffers->request();
    const auto shape = calls->by_number.find(request.data.nr);
    if (shape != calls->by_number.end()) {
        WatchedCall call = posix::decoded(request, *shape->second, sockets);
        const bool ours = under(root, call.path) || under(root, call.second_path) || !call.peer.empty();
        if (ours) call.by_started_process = callers.started_by_child(child_id, request.pid);
        if (!posix::still_waiting(notifications, request.id)) return;
        if (ours) {
            pass_to_handler(handler, call);
        } else {
            outside.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Fails only when the caller died meanwhile: nothing is left to answer.
    (void)buffers->let_continue(notifications);
}

void CallWatch::State::run() {
    for (;;) {
        pollfd ready[2] = {{static_cast<int>(notifications.native()), POLLIN, 0},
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
    notifications.close();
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
    if (state_->thread.joinable()) {
        // Without the wake the thread ends only when every watched process has
        // (the descriptor hangs up), and the join would wait for that.
        if (auto woken = state_->wake_write.write_all({&wake, 1}); !woken) {
            warn_degraded(woken.error(), "the call watch ends when its watched processes have ended");
        }
    }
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
    auto buffers = posix::NotificationBuffers::for_this_kernel();
    if (!buffers) return buffers.error();
    state_->calls = calls.value();
    state_->buffers = std::move(buffers.value());
    state_->notifications = std::move(notifications);
    state_->child_id = child_id;
    State* state = state_.get();
    auto thread = start_thread("call-watch", 256 * 1024, [state] { state->run(); });
    if (!thread) {
        state_->notifications.close();
        return thread.error();
    }
    state_->thread = std::move(thread.value());
    return success();
}

Status CallWatch::start_watched(const std::function<Status()>& create) {
    return ChildCallFilter::start_watched(create);  // the child installs the filter itself here
}

Status CallWatch::available() {
    static const Status answer = posix::probe_call_watch();
    return answer;
}

}  // namespace platform
