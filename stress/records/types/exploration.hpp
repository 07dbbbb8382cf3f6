// How far the call-hold strategy's enumeration of one-hold schedules has
// come: what the campaign can say of the product's claim beyond a bound.
#pragma once

#include <cstdint>

namespace stress {

struct ExplorationProgress {
    std::uint64_t listener_calls = 0;     // the recorded calls of the listener's claim
    std::uint64_t hook_calls = 0;         // ... and of hook-check's
    std::uint64_t one_hold_total = 0;     // their sum, once both claims are recorded
    std::uint64_t one_hold_judged = 0;    // one-hold schedules with a judged run
    std::uint64_t one_hold_violated = 0;  // ... of which one broke exactly-once
    bool recorded() const { return one_hold_total > 0; }
    bool complete() const { return recorded() && one_hold_judged == one_hold_total; }
    bool operator==(const ExplorationProgress&) const = default;
};

}  // namespace stress
