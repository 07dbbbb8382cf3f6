// What a run takes from the options, the environment and the terminal
// together: how many checks run at once and whether the report is coloured.
#pragma once

#include <cstddef>

#include "runner/options.hpp"

namespace runner {

inline constexpr const char* WORKER_COUNT_VARIABLE = "CHECK_THREADS";

// `test_threads`, else the worker-count variable, else the number of logical
// processors (1 when unknown). A worker-count variable that is malformed or 0
// raises the failure "CHECK_THREADS is `<value>`, should be a positive integer.".
std::size_t worker_count(const RunOptions& options);

// Always: true; Never: false; Auto: capture on and standard output a terminal.
bool wants_color(const RunOptions& options, bool stdout_is_terminal);

}  // namespace runner
