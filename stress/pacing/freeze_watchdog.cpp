/*
 * Runs a loop under the machine's own lock that thaws an overdue freeze and leaves once the
 * machine has ended.
 */
#include "stress/pacing/freeze_watchdog.hpp"

#include <optional>

#include "runner/failure/failure.hpp"

namespace stress {

void FreezeWatchdog::start(std::shared_ptr<CallHoldMachine> machine) {
    auto started = runner::spawn_thread(std::nullopt, [machine = std::move(machine)] { watch(*machine); });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    thread_ = std::move(started.value());
    started_ = true;
}

void FreezeWatchdog::join() {
    // Makes a second join harmless, such as the destructor's after an explicit one.
    if (!started_) return;
    (void)thread_.join();
    started_ = false;
}

void FreezeWatchdog::watch(CallHoldMachine& machine) {
    using Clock = CallHoldMachine::Clock;
    std::unique_lock guard(machine.lock);
    while (!machine.ended) {
        if (machine.freeze.frozen() && Clock::now() >= machine.freeze_deadline) {
            machine.outcome().cut_short = true;
            machine.freeze.thaw();
        }
        // Releases the lock while it waits. With nothing frozen there is no deadline, so a new
        // freeze is noticed only after a notify.
        machine.changed.wait_until(guard, machine.freeze.frozen() ? machine.freeze_deadline : Clock::time_point::max());
    }
}

}  // namespace stress
