/*
 * Turns a strategy into its recorded text and back. Reading compares against strategy_name's own
 * output, so both directions share one spelling, but a new strategy needs its case and its list
 * entry.
 */
#include "stress/records/types/recorded_schedule.hpp"

namespace stress {

std::string_view strategy_name(Strategy strategy) {
    switch (strategy) {
        case Strategy::Aligned: return "aligned";
        case Strategy::Uniform: return "uniform";
        case Strategy::CallHold: return "call-hold";
    }
    return "unknown";
}

std::optional<Strategy> strategy_from_name(std::string_view name) {
    for (const Strategy strategy : {Strategy::Aligned, Strategy::Uniform, Strategy::CallHold}) {
        if (strategy_name(strategy) == name) return strategy;
    }
    return std::nullopt;
}

}  // namespace stress
