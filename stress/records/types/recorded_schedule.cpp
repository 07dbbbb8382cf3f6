#include "stress/records/types/recorded_schedule.hpp"

namespace stress {

std::string_view strategy_name(Strategy strategy) { return strategy == Strategy::Aligned ? "aligned" : "uniform"; }

std::optional<Strategy> strategy_from_name(std::string_view name) {
    for (const Strategy strategy : {Strategy::Aligned, Strategy::Uniform}) {
        if (strategy_name(strategy) == name) return strategy;
    }
    return std::nullopt;
}

}  // namespace stress
