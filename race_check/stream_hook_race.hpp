// The check stream_and_hook_check_deliver_exactly_once: the race scenario
// run once and judged.
#pragma once

#include <string>

#include "race_check/types/race_observation.hpp"

namespace race_check {

// Runs the whole scenario against the product at `product_path`; returns when
// the verdict passes, raises a failure otherwise.
void run_race_scenario(const std::string& product_path, const ScenarioTimings& timings = {});

// The registered check: the scenario against the build's product, its child
// bound from the environment.
void stream_and_hook_check_deliver_exactly_once();

}  // namespace race_check
