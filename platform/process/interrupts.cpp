// The interrupt cleanups and their deferral, the same on every OS.
#include "platform/process/internal/interrupt_handling.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/process/interrupts.hpp"

namespace platform {

namespace {

// Lock order on the interrupt path, outermost first:
//   1. the live children (POSIX) or the live jobs (Windows): taken and
//      released by the interrupt path before it comes here;
//   2. Deferral::lock, held only to count deferrals and to wait on them,
//      never while another lock is taken;
//   3. InterruptCleanups::lock, held while the cleanups run;
//   4. what a cleanup action takes (its owner's locks, and the live children
//      again through the descendant sweep).
// No code takes a lock of a lower number while it holds one of a higher
// number: nothing here is called by a cleanup action or with the live
// children's lock held.

// The open deferrals: each thread counts its own nesting, and the first one
// of a thread counts that thread in `threads`. The interrupt path waits for
// `threads` to reach 0; once it has, the cleanups are taken.
struct Deferral {
    std::mutex lock;
    std::condition_variable ended;
    int threads = 0;               // threads with at least one deferral open
    bool interrupt_waits = false;  // the interrupt path waits for `threads` to reach 0
    bool cleanups_taken = false;   // the interrupt path has stopped waiting: no new deferral opens
};

Deferral& deferral() {
    static Deferral state;
    return state;
}

// This thread's open deferrals, nested ones included.
thread_local int deferral_depth = 0;

struct InterruptCleanups {
    std::mutex lock;
    bool taken = false;  // run by the interrupt path: no registration changes any more
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> actions;
};

InterruptCleanups& interrupt_cleanups() {
    static InterruptCleanups cleanups;
    return cleanups;
}

}  // namespace

InterruptsDeferred::InterruptsDeferred() {
    prepare_for_children();
    // A nested deferral adds nothing: the outermost one of this thread holds
    // the interrupt back until it ends.
    if (deferral_depth++ > 0) return;
    auto& state = deferral();
    std::unique_lock guard(state.lock);
    // What this deferral would make could be missed by cleanups that have
    // begun; and with an interrupt waiting, a new one could hold it back for
    // as long as threads keep opening them.
    if (state.interrupt_waits || state.cleanups_taken) {
        guard.unlock();
        park_until_process_ends();
    }
    ++state.threads;
}

InterruptsDeferred::~InterruptsDeferred() {
    if (--deferral_depth > 0) return;
    auto& state = deferral();
    std::lock_guard guard(state.lock);
    if (--state.threads == 0) state.ended.notify_all();
}

InterruptCleanup::InterruptCleanup(std::function<void()> action) {
    prepare_for_children();
    auto& cleanups = interrupt_cleanups();
    std::unique_lock guard(cleanups.lock);
    if (cleanups.taken) {
        guard.unlock();
        park_until_process_ends();
    }
    id_ = cleanups.next_id++;
    cleanups.actions.emplace(id_, std::move(action));
}

InterruptCleanup::~InterruptCleanup() {
    auto& cleanups = interrupt_cleanups();
    std::unique_lock guard(cleanups.lock);
    // The action has run or runs now, and may still use what its owner would
    // destroy after this.
    if (cleanups.taken) {
        guard.unlock();
        park_until_process_ends();
    }
    cleanups.actions.erase(id_);
}

namespace {
std::atomic<bool> interrupt_path_begun{false};
}  // namespace

void note_interrupt_begun() { interrupt_path_begun = true; }

bool interrupt_begun() { return interrupt_path_begun; }

void park_until_process_ends() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool interrupt_awaits_deferral() {
    auto& state = deferral();
    std::lock_guard guard(state.lock);
    return state.interrupt_waits;
}

void run_interrupt_cleanups() {
    {
        auto& state = deferral();
        std::unique_lock guard(state.lock);
        if (state.threads > 0) {
            state.interrupt_waits = true;
            state.ended.wait(guard, [&state] { return state.threads == 0; });
            state.interrupt_waits = false;
        }
        state.cleanups_taken = true;
    }
    auto& cleanups = interrupt_cleanups();
    std::lock_guard guard(cleanups.lock);
    cleanups.taken = true;
    for (auto& [id, action] : cleanups.actions) action();
}

}  // namespace platform
