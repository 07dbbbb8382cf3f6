// Threads with a name, a reserved stack size and a joinable handle.
//
// We keep each thread's full name ourselves; the OS name is set too where the
// OS allows (Linux truncates it to 15 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace platform {

class ThreadHandle {
public:
    ThreadHandle() = default;
    ThreadHandle(ThreadHandle&&) noexcept;
    ThreadHandle& operator=(ThreadHandle&&) noexcept;
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    // Detaches a thread that was never joined.
    ~ThreadHandle();

    bool joinable() const { return native_ != 0; }
    // Blocks until the thread has ended.
    void join();

private:
    friend Result<ThreadHandle> start_thread(std::optional<std::string>, std::size_t, std::function<void()>);
    std::uintptr_t native_ = 0;
};

// Starts `body` on a new thread named `name` (none: unnamed) with `stack_size`
// bytes of stack reserved. `body` must not let an exception escape.
// A refusal by the OS's thread limit has kind WouldBlock.
Result<ThreadHandle> start_thread(std::optional<std::string> name, std::size_t stack_size, std::function<void()> body);

// The calling thread's full name; nullptr when it has none.
const std::string* current_thread_name();
// Names the calling thread (used for the process's first thread, "main").
void set_current_thread_name(const std::string& name);
// The OS identifier of the calling thread.
std::uint64_t current_thread_id();

}  // namespace platform
