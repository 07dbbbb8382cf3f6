// The run functions the worker pool calls: one run as a schedule places it,
// the run function of a campaign, whose strategy draws each index's
// schedule, and that of a replay, which applies one recorded schedule.
#pragma once

#include <string>

#include "race_check/types/race_observation.hpp"
#include "stress/plan/stress_plan.hpp"
#include "stress/plan/worker_pool.hpp"
#include "stress/records/types/recorded_schedule.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// One run of the scenario paced by `schedule`, classified; a schedule that
// holds calls watches every product process's calls. A failure the run
// raises is caught and its text kept; the failure hook still sees it. With
// `keep_product_files`, the product's files of the run's agent are copied
// into the record before the sandbox is removed.
RunRecord run_once(const std::string& product, const race_check::ScenarioTimings& timings, const RunSchedule& schedule,
                   bool keep_product_files = false);

// The plan's run function: uniform draws each run's gap from the seed and
// the index; aligned learns from every finished run (see alignment.hpp);
// call-hold records the claims' calls and enumerates holds at them (see
// call_exploration.hpp), and runs aligned from the moment a recorded claim
// shows no call that could mark the message.
RunFunction campaign_runs(const StressPlan& plan);

// A run function that applies the same schedule to every index.
RunFunction replayed_runs(const StressPlan& plan, const RunSchedule& schedule);

}  // namespace stress
