/*
 * Joins the scenario to its verdict: observe_race fills one fresh observation, then judge decides
 * on it; a failure raised while observing skips the judging.
 */
#include "race_check/stream_hook_race.hpp"

#include "race_check/child_bound.hpp"
#include "race_check/product_path.hpp"
#include "race_check/scenario/race_scenario.hpp"
#include "race_check/verdict.hpp"

namespace race_check {

void run_race_scenario(const std::string& product_path, const ScenarioTimings& timings) {
    RaceObservation observation;
    observe_race(product_path, timings, observation);
    judge(observation);
}

void stream_and_hook_check_deliver_exactly_once() {
    ScenarioTimings timings;
    timings.child_bound = child_bound_from_environment();
    run_race_scenario(product_executable, timings);
}

}  // namespace race_check
