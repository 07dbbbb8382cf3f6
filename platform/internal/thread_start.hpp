// What a new thread does around its body, the same on every OS; the
// thread.<os>.cpp units start the thread and call run_thread_start on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// What start_thread hands to the new thread.
struct ThreadStart {
    std::optional<std::string> name;
    std::function<void()> body;
};

// On the new thread: takes ownership of the ThreadStart at `start`, names the
// thread, reserves the stack-overflow handler's stack, and runs the body.
void run_thread_start(void* start);

// Lets the thread of a handle never joined run on without it: detached on
// POSIX, its handle closed on Windows.
void release_thread(std::uintptr_t native);

// Sets the OS's own name of the calling thread, where the OS has one.
void set_os_thread_name(const std::string& name);

}  // namespace platform
