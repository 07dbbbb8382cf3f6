// What a campaign or a replay is to do: the product, the scenario's timings,
// how many runs and how many at once, and how each run is paced. The command
// line makes it; the worker pool and the run functions read nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "race_check/types/race_observation.hpp"
#include "stress/records/types/gap_range.hpp"
#include "stress/records/types/recorded_schedule.hpp"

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
    bool fail_fast = false;           // start no run after the first violation
    bool keep_product_files = false;  // --keep: copy each run's product files before its sandbox goes
};

}  // namespace stress
