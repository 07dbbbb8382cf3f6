// Running the scenario many times, several at once: each run gets its own
// sandbox and agent (the scenario makes them), and the schedule the run
// function gives its index.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "race_check/race_observation.hpp"
#include "stress/gap_sequence.hpp"
#include "stress/run_record.hpp"
#include "stress/run_schedule.hpp"

namespace stress {

struct StressPlan {
    std::string product;                                          // the product's executable
    race_check::ScenarioTimings timings;                          // all but the gap, which each run draws
    std::optional<std::uint64_t> runs;                            // stop after this many runs ...
    std::optional<std::chrono::steady_clock::duration> duration;  // ... or start none after this much time
    unsigned parallel = 1;
    Strategy strategy = Strategy::Aligned;
    GapRange gap;  // the uniform strategy's
    std::uint64_t seed = 0;
    bool fail_fast = false;  // start no run after the first violation
};

// Runs the run of an index to its end and returns its record.
using RunFunction = std::function<RunRecord(std::uint64_t index)>;

// Runs the plan on plan.parallel threads and returns when every run started
// has ended. `finished` is called for each run as it ends; `tick` on the
// calling thread about four times a second and once at the end. The two are
// never called at once. Fails only when not one thread can be started.
platform::Status run_plan(const StressPlan& plan, const RunFunction& run,
                          const std::function<void(const RunRecord&)>& finished, const std::function<void()>& tick);

}  // namespace stress
