// The scenario's middle: send, then hook-check as a schedule places them.
#pragma once

#include <chrono>

#include "race_check/scenario/product_invocation.hpp"
#include "race_check/scenario/run_pacer.hpp"
#include "race_check/types/pacing_plan.hpp"
#include "race_check/types/race_observation.hpp"

namespace race_check {

// Runs send, then hook-check as `placement` places it: after send's exit, or
// before it (send then runs on a thread of its own). Tells `pacer` when send
// starts and exits and when hook-check is due (the pacer's wait ends when it
// is to start) and has exited; records both runs into `observation` with
// times from `started`, and fails the check for a run cut short by its
// bound; false when either did not exit with 0.
bool send_and_hook_check(const ProductContext& product, const HookPlacement& placement, RunPacer& pacer,
                         std::chrono::steady_clock::time_point started, RaceObservation& observation);

}  // namespace race_check
