// The run loop: selects, orders and runs the checks of a run, and hands each
// step of the run to a handler as an event.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "runner/check/registry.hpp"
#include "runner/check/time_limits.hpp"
#include "runner/options.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

using EventHandler = std::function<IoStatus(const RunEvent&)>;

// Selects, orders and runs the checks, at most worker_count at a time, handing
// every event to `handler`; the first error of the handler ends the loop.
// With more than one worker, a check still running `long_running_after` its
// start is announced once.
IoStatus run_loop(const RunOptions& options, const std::vector<CheckEntry>& entries, const EventHandler& handler,
                  std::chrono::steady_clock::duration long_running_after = long_running_notice_after);

}  // namespace runner
