// Telling a watched child's own threads from those of processes it started,
// with our own process in the child's place.
#include "platform/call_watch/internal/caller_origin.posix.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace platform::posix {
namespace {

std::uint32_t own_thread_id() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

TEST(CallerOrigins, TheChildsThreadsAreItsOwnAndOtherProcessesAreStarted) {
    CallerOrigins origins;
    const auto child = static_cast<std::uint32_t>(getpid());
    std::promise<std::uint32_t> other_thread;
    std::promise<void> done;
    std::thread worker([&] {
        other_thread.set_value(own_thread_id());
        done.get_future().wait();
    });
    const std::uint32_t worker_id = other_thread.get_future().get();

    EXPECT_FALSE(origins.started_by_child(child, child));
    EXPECT_FALSE(origins.started_by_child(child, own_thread_id()));
    EXPECT_FALSE(origins.started_by_child(child, worker_id));
    // Our parent is a process of its own, as a daemon the child started would be.
    EXPECT_TRUE(origins.started_by_child(child, static_cast<std::uint32_t>(getppid())));
    done.set_value();
    worker.join();
    // What was learnt holds once the thread has gone.
    EXPECT_FALSE(origins.started_by_child(child, worker_id));
}

}  // namespace
}  // namespace platform::posix
