// The runner's entry: parse the command line, then list or run the checks of
// a registry, and tell the caller the exit status.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <vector>

#include "runner/options.hpp"
#include "runner/registry.hpp"
#include "runner/reporter.hpp"

namespace runner {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 101;

// The whole program: returns the exit status (0 or 101). Failures raised on
// the calling thread are not caught here (see run_process).
int runner_main(Registry registry, const std::vector<std::string>& arguments);

// The process entry: names the thread "main", installs the stack-overflow
// message and the ending of failures that cannot unwind, runs runner_main, and
// turns a failure raised on the main thread into status 101 after its message.
int run_process(Registry registry, int argc, char** argv);

IoStatus list_checks(const RunOptions& options, const std::vector<CheckEntry>& entries);
// Whether every check passed, or an I/O error.
platform::Result<bool> run_checks(const RunOptions& options, const std::vector<CheckEntry>& entries);

using EventHandler = std::function<IoStatus(const RunEvent&)>;

// Selects, orders and runs the checks, at most worker_count at a time, handing
// every event to `handler`; the first error of the handler ends the loop.
// With more than one worker, a check still running `long_running_after` its
// start is announced once.
IoStatus run_loop(const RunOptions& options, const std::vector<CheckEntry>& entries, const EventHandler& handler,
                  std::chrono::steady_clock::duration long_running_after = std::chrono::seconds(60));

}  // namespace runner
