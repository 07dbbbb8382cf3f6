// Running the scenario many times, several at once: each run gets its own
// sandbox and agent (the scenario makes them), and the gap its index draws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "race_check/race_observation.hpp"
#include "stress/gap_sequence.hpp"
#include "stress/run_record.hpp"

namespace stress {

struct StressPlan {
    std::string product;                                          // the product's executable
    race_check::ScenarioTimings timings;                          // all but the gap, which each run draws
    std::optional<std::uint64_t> runs;                            // stop after this many runs ...
    std::optional<std::chrono::steady_clock::duration> duration;  // ... or start none after this much time
    unsigned parallel = 1;
    GapRange gap;
    std::uint64_t seed = 0;
    std::string strategy = "uniform";  // how each run's timing is chosen
    bool fail_fast = false;            // start no run after the first violation
};

// One run of the scenario with the given gap, classified. A failure the run
// raises is caught and its text kept; the failure hook still sees it.
RunRecord run_once(const std::string& product, race_check::ScenarioTimings timings, std::uint64_t index,
                   std::chrono::milliseconds gap);

// The run of the given index, as the plan's strategy shapes it.
using RunFunction = std::function<RunRecord(std::uint64_t index)>;

// The run function of run_once with the plan's gaps.
RunFunction gap_runs(const StressPlan& plan);

// What run_plan calls besides the runs. `finished` gets each run as it ends,
// from the thread that ran it, never two at once, and outside the lock that
// hands out runs (so a slow write stalls no other run's start); a failure it
// raises stops the plan. `tick` is called on the calling thread about four
// times a second and once at the end, possibly while `finished` runs.
// `stop_requested`, when given, is asked before each run starts.
struct PlanCallbacks {
    std::function<void(const RunRecord&)> finished;
    std::function<void()> tick;
    std::function<bool()> stop_requested;
};

// Runs the plan on plan.parallel threads and returns when every run started
// has ended. A run function that throws still yields its run, a setup
// failure carrying the exception's text. Fails when not one thread can be
// started, or with the text of `finished`'s first failure.
platform::Status run_plan(const StressPlan& plan, const RunFunction& run, const PlanCallbacks& callbacks);

}  // namespace stress
