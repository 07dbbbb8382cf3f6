// The interrupt cleanups and their deferral, the same on every OS.
#include "platform/interrupts.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/process.hpp"

namespace platform {

namespace {

struct InterruptCleanups {
    std::mutex lock;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> actions;
};

InterruptCleanups& interrupt_cleanups() {
    static InterruptCleanups cleanups;
    return cleanups;
}

std::mutex& interrupt_deferral() {
    static std::mutex deferral;
    return deferral;
}

}  // namespace

InterruptsDeferred::InterruptsDeferred() {
    prepare_for_children();
    interrupt_deferral().lock();
}

InterruptsDeferred::~InterruptsDeferred() { interrupt_deferral().unlock(); }

InterruptCleanup::InterruptCleanup(std::function<void()> action) {
    prepare_for_children();
    auto& cleanups = interrupt_cleanups();
    std::lock_guard guard(cleanups.lock);
    id_ = cleanups.next_id++;
    cleanups.actions.emplace(id_, std::move(action));
}

InterruptCleanup::~InterruptCleanup() {
    auto& cleanups = interrupt_cleanups();
    std::lock_guard guard(cleanups.lock);
    cleanups.actions.erase(id_);
}

namespace {
std::atomic<bool> interrupt_path_begun{false};
}  // namespace

void note_interrupt_begun() { interrupt_path_begun = true; }

bool interrupt_begun() { return interrupt_path_begun; }

void run_interrupt_cleanups() {
    // The locks stay taken: nothing may be made for cleanup any more, and no
    // cleanup may be unregistered (its owner destroyed) while it runs.
    interrupt_deferral().lock();
    auto& cleanups = interrupt_cleanups();
    cleanups.lock.lock();
    for (auto& [id, action] : cleanups.actions) action();
}

}  // namespace platform
