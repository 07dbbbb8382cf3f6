// The worker pool: runs the scenario many times, several at once, on
// plan.parallel threads. Each run gets its own sandbox and agent (the
// scenario makes them), and the schedule the run function gives its index.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/error.hpp"
#include "stress/plan/stress_plan.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// The run of the given index, as the plan's strategy shapes it.
using RunFunction = std::function<RunRecord(std::uint64_t index)>;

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
