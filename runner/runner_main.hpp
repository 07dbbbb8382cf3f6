// The runner's entry: parse the command line, then list or run the checks of
// a registry, and tell the caller the exit status.
#pragma once

#include <string>
#include <vector>

#include "runner/check/registry.hpp"
#include "runner/options.hpp"
#include "runner/report/reporter.hpp"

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

}  // namespace runner
