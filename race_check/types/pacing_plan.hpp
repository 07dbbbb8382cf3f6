// A run's pacing plan: when hook-check starts against send, and what the
// run's pacer holds (the listener for a time, or the claimants at their
// calls). Plain data, so that a run's plan can be recorded and applied
// again; the stress program makes each run's pacer from it.
#pragma once

#include <chrono>
#include <optional>

#include "race_check/types/call_trace.hpp"

namespace race_check {

// The listener's processes are held from just before send starts, so the
// message lands while the listener cannot look, and released a set time
// after hook-check's planned start: on release it finds the message at once.
// With a slice, the listener runs only that long after its release and is
// held again until hook-check has exited: a listener stopped in the middle
// of its own claim keeps its race window open for all of hook-check's run.
struct TimedHold {
    std::chrono::microseconds release_after_hook{0};  // negative: before hook-check starts
    std::chrono::microseconds slice{0};               // 0: released for good
    bool operator==(const TimedHold&) const = default;
};

// When hook-check starts against send.
struct HookPlacement {
    // hook-check's start after send's exit. Negative: it starts while send
    // still runs, `expected_send` + this offset after send's start (never
    // before send's start).
    std::chrono::microseconds hook_after_send{0};
    std::chrono::microseconds expected_send{0};
};

struct PacingPlan {
    // As in HookPlacement.
    std::chrono::microseconds hook_after_send{0};
    std::chrono::microseconds expected_send{0};
    std::optional<TimedHold> listener_hold;
    // Holds at the claimants' own calls, in place of a timed listener hold:
    // hook-check then starts when the holds say, right after send's exit at
    // the earliest.
    std::optional<CallHolds> call_holds = std::nullopt;
    bool operator==(const PacingPlan&) const = default;

    HookPlacement hook_placement() const { return {hook_after_send, expected_send}; }

    // hook-check starts `gap` after send's exit, nothing held.
    static PacingPlan after_gap(std::chrono::microseconds gap) { return {gap, {}, std::nullopt, std::nullopt}; }
};

}  // namespace race_check
