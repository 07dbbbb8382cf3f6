/*
 * Paces by sleeping alone: the settle lasts its whole limit even when it might end early, and
 * hook-check waits for its planned time.
 */
#include "race_check/scenario/run_pacer.hpp"

#include <thread>

namespace race_check {

void RunPacer::await_settled(Clock::duration limit, bool until_ready) {
    (void)until_ready;
    std::this_thread::sleep_for(limit);
}

void sleep_until_passed(std::chrono::steady_clock::time_point when) {
    while (std::chrono::steady_clock::now() < when) std::this_thread::sleep_until(when);
}

void RunPacer::await_hook_start(Clock::time_point planned) { sleep_until_passed(planned); }

}  // namespace race_check
