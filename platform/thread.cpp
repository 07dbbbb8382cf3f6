// The parts of threads that are the same on every OS: the thread's own name,
// what a new thread does around its body, and a handle's moves and end.
#include "platform/thread.hpp"

#include <utility>

#include "platform/fatal.hpp"
#include "platform/internal/thread_start.hpp"

namespace platform {

namespace {

// Not owned: a thread started here points at the name in its start record,
// the process's first thread at a copy kept for the rest of the process.
// Thread-local objects are trivially destructible throughout: MinGW's
// emulated ones can be freed before their destructors run, which would then
// free whatever the freed block has come to hold.
thread_local const std::string* thread_name = nullptr;

void name_current_thread(const std::string& kept_name) {
    thread_name = &kept_name;
    set_os_thread_name(kept_name);
}

}  // namespace

void run_thread_start(void* start) {
    const std::unique_ptr<ThreadStart> record(static_cast<ThreadStart*>(start));
    if (record->name) name_current_thread(*record->name);
    {
        const StackOverflowReserve reserve;
        record->body();
    }
    thread_name = nullptr;  // the record goes first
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

const std::string* current_thread_name() { return thread_name; }

// Kept for as long as the thread may ask for its name: freed, it could end
// before a report that names it (one string for each thread named this way).
void set_current_thread_name(const std::string& name) { name_current_thread(*new std::string(name)); }

}  // namespace platform
