// Threads started by the runner and by checks: named, with the runner's stack
// size, and a start routine that catches a failure so that it ends only that
// thread; whoever joins the thread learns that it failed.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/thread.hpp"

namespace runner {

class JoinHandle {
public:
    JoinHandle() = default;
    // Waits for the thread; true when it ended by a failure.
    bool join();

private:
    friend platform::Result<JoinHandle> spawn_thread(std::optional<std::string>, std::function<void()>);
    platform::ThreadHandle thread_;
    std::shared_ptr<std::atomic<bool>> failed_;
};

// Starts `body` on a new thread.
platform::Result<JoinHandle> spawn_thread(std::optional<std::string> name, std::function<void()> body);

// The stack size of every thread we start: 2 MiB, or the minimum-stack
// variable's byte count, read once at the first thread start.
std::size_t thread_stack_size();

}  // namespace runner
