// Thaws a listener frozen for too long in a call-hold run: a frozen listener
// may hold a lock that send or hook-check waits for, so past the machine's
// freeze deadline it is let go and the run's holds are marked cut short.
#pragma once

#include <memory>

#include "runner/failure/threads.hpp"
#include "stress/pacing/call_hold_machine.hpp"

namespace stress {

class FreezeWatchdog {
public:
    FreezeWatchdog() = default;
    FreezeWatchdog(const FreezeWatchdog&) = delete;
    FreezeWatchdog& operator=(const FreezeWatchdog&) = delete;
    ~FreezeWatchdog() { join(); }

    // Starts watching on a thread of its own until the machine has ended;
    // fails the check when the thread cannot start.
    void start(std::shared_ptr<CallHoldMachine> machine);
    // Waits for the thread, once the machine has ended.
    void join();

private:
    static void watch(CallHoldMachine& machine);

    runner::JoinHandle thread_;
    bool started_ = false;
};

}  // namespace stress
