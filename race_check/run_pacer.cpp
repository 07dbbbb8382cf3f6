#include "race_check/run_pacer.hpp"

#include <thread>

namespace race_check {

void RunPacer::await_settled(Clock::duration limit, bool until_ready) {
    (void)until_ready;
    std::this_thread::sleep_for(limit);
}

void RunPacer::await_hook_start(Clock::time_point planned) {
    // A sleep may end before its time where the timer is coarse (Windows
    // rounds it to whole milliseconds): hook-check never starts early.
    while (Clock::now() < planned) std::this_thread::sleep_until(planned);
}

}  // namespace race_check
