// The parts of threads that are the same on every OS: the thread's own name
// and what a new thread does around its body.
#include "platform/thread.hpp"

#include "platform/fatal.hpp"
#include "platform/thread_start.hpp"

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

const std::string* current_thread_name() { return thread_name ? &*thread_name : nullptr; }

void set_current_thread_name(const std::string& name) {
    thread_name = name;
    set_os_thread_name(name);
}

}  // namespace platform
