// The schedule of one run: which strategy drew it, from which seed and
// index, and the pacing it gave the scenario. Recorded with every run, so any
// run can be applied again without what the strategy had learned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "race_check/scenario_schedule.hpp"

namespace stress {

enum class Strategy {
    Aligned,  // learns the product's latencies and holds the listener so the two claims meet
    Uniform,  // hook-check a whole number of milliseconds after send, drawn from the gap range
};

// "aligned", "uniform".
std::string_view strategy_name(Strategy strategy);
std::optional<Strategy> strategy_from_name(std::string_view name);

struct RunSchedule {
    std::uint64_t seed = 0;
    std::uint64_t index = 0;
    Strategy strategy = Strategy::Uniform;
    race_check::ScenarioSchedule scenario;
    bool operator==(const RunSchedule&) const = default;
};

// The run's timing in short: "hook +12.000 ms" (after send's exit, negative
// before it), then for a held listener ", listener held to +0.800 ms" (its
// release after hook-check's start) and, with a slice, " for a 0.150 ms
// slice" (it runs that long, then is held until hook-check has exited).
std::string schedule_text(const race_check::ScenarioSchedule& schedule);

// {"seed":..,"index":..,"strategy":"..","hook_after_send_us":..,"expected_send_us":..,
//  "hold":null|{"release_after_hook_us":..,"slice_us":..}}
std::string schedule_json(const RunSchedule& schedule);

// The schedule of a run object's "schedule" member (the JSON text of the run
// object), or why there is none; every time must lie within a minute.
std::optional<RunSchedule> schedule_from_run_json(std::string_view run_object, std::string& reason);

}  // namespace stress
