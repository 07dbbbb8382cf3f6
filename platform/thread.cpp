// The parts of threads that are the same on every OS: the thread's own name,
// what a new thread does around its body, and a handle's moves and end.
#include "platform/thread.hpp"

#include <utility>

#include "platform/fatal.hpp"
#include "platform/internal/thread_start.hpp"

namespace platform {

namespace {

thread_local std::optional<std::string> thread_name;

}  // namespace

void run_thread_start(void* start) {
    const std::unique_ptr<ThreadStart> record(static_cast<ThreadStart*>(start));
    if (record->name) set_current_thread_name(*record->name);
    const StackOverflowReserve reserve;
    record->body();
}

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept : native_(std::exchange(other.native_, 0)) {}

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
        if (joinable()) release_thread(native_);
        native_ = std::exchange(other.native_, 0);
    }
    return *this;
}

ThreadHandle::~ThreadHandle() {
    if (joinable()) release_thread(native_);
}

const std::string* current_thread_name() { return thread_name ? &*thread_name : nullptr; }

void set_current_thread_name(const std::string& name) {
    thread_name = name;
    set_os_thread_name(name);
}

}  // namespace platform
