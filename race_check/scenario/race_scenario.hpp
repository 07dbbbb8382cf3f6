// The race scenario, one run of it: the listener started, the message sent,
// hook-check run, the listener stopped, each output recorded.
#pragma once

#include <functional>
#include <string>

#include "race_check/scenario/run_pacer.hpp"
#include "race_check/types/pacing_plan.hpp"
#include "race_check/types/race_observation.hpp"

namespace race_check {

// Runs the scenario against the product at `product_path`, recording into
// `observation` as it goes, and judges nothing: a send or hook-check that
// exits with another code than 0 ends the run early (after the shutdown),
// with the code recorded. Failures of the run itself (the sandbox, starting
// the listener, info.json, starting or reading a child) are raised with the
// check's messages, `observation.stage` telling where.
// hook-check starts timings.hook_after_send after send's exit.
void observe_race(const std::string& product_path, const ScenarioTimings& timings, RaceObservation& observation);

// Called with the run's agent folder under the sandbox (the product's files
// as the run left them) once every product process of the run has been
// ended and just before the sandbox is removed, on every path out of a run
// that got as far as naming its agent. What it throws is dropped.
using BeforeSandboxRemoval = std::function<void(const std::string& agent_folder)>;

// The same, hook-check placed by `placement` and the run paced by `pacer`,
// the caller's, one per run: hook-check may start before send has exited,
// and the pacer may hold product processes, for a time or at their calls.
// The time a product process was held is added to the surfacing wait and
// the listener's exit wait, and every hold ends before the run ends, however
// it ends; the calls the pacer saw are kept in `observation.calls`, and
// whether a hold failed in `observation.hold_failed`. With
// `before_removal`, it sees the agent's folder before the sandbox goes.
void observe_race(const std::string& product_path, const ScenarioTimings& timings, const HookPlacement& placement,
                  RunPacer& pacer, RaceObservation& observation, const BeforeSandboxRemoval& before_removal = {});

}  // namespace race_check
