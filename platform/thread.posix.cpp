#include "platform/thread.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "platform/internal/thread_start.hpp"

namespace platform {

namespace {

void* thread_main(void* start) {
    run_thread_start(start);
    return nullptr;
}

}  // namespace

// It fails only for a thread that is not joinable (ESRCH, EINVAL), and a
// handle holds one that has been neither joined nor detached.
void release_thread(std::uintptr_t native) { (void)pthread_detach(static_cast<pthread_t>(native)); }

void set_os_thread_name(const std::string& name) {
    // Linux allows 15 bytes plus the terminator; longer names are cut there.
    // The call fails only for a longer name (ERANGE); the name only helps a
    // debugger, and our own copy of it is kept either way.
    (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void ThreadHandle::join() {
    if (!joinable()) return;
    // A join that fails (the thread joining itself: EDEADLK) leaves the thread
    // running on what its caller is about to destroy: nothing safe is left.
    if (const int rc = pthread_join(static_cast<pthread_t>(std::exchange(native_, 0)), nullptr); rc != 0) {
        (void)write_stderr("fatal: " + os_error("pthread_join", rc).describe() + "\n");
        fast_fail();
    }
}

Result<ThreadHandle> start_thread(std::optional<std::string> name, std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attributes;
    if (const int rc = pthread_attr_init(&attributes); rc != 0) return os_error("pthread_attr_init", rc);
    // Below the OS minimum the reservation is raised to it. A size refused
    // fails the start: the thread would run on less stack than was asked for.
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    if (const int rc = pthread_attr_setstacksize(&attributes, std::max(stack_size, minimum)); rc != 0) {
        (void)pthread_attr_destroy(&attributes);  // fails only for an object never initialised
        return os_error("pthread_attr_setstacksize", rc);
    }
    auto record = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
    pthread_t thread{};
    const int rc = pthread_create(&thread, &attributes, thread_main, record.get());
    (void)pthread_attr_destroy(&attributes);  // fails only for an object never initialised
    if (rc != 0) return os_error("pthread_create", rc);
    record.release();
    ThreadHandle handle;
    handle.native_ = static_cast<std::uintptr_t>(thread);
    return handle;
}

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

}  // namespace platform
