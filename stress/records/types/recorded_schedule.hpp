// The schedule of one run: which strategy drew it, from which seed and
// index, and the pacing it gave the scenario. Recorded with every run, so any
// run can be applied again without what the strategy had learned.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "race_check/types/pacing_plan.hpp"

namespace stress {

enum class Strategy {
    Aligned,   // learns the product's latencies and holds the listener so the two claims meet
    Uniform,   // hook-check a whole number of milliseconds after send, drawn from the gap range
    CallHold,  // holds a claimant at the entry of one of its own calls while the other claims
};

// "aligned", "uniform", "call-hold".
std::string_view strategy_name(Strategy strategy);
std::optional<Strategy> strategy_from_name(std::string_view name);

struct RunSchedule {
    std::uint64_t seed = 0;
    std::uint64_t index = 0;
    Strategy strategy = Strategy::Uniform;
    race_check::PacingPlan pacing;
    bool operator==(const RunSchedule&) const = default;
};

}  // namespace stress
