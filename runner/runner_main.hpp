// The runner's entry: parse the command line, then list or run the checks of
// a registry, and tell the caller the exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runner/check/registry.hpp"
#include "runner/options.hpp"
#include "runner/report/report_output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 101;

// A program of checks: the registry it runs, and the name it goes by in the
// XML report (the classname of a unit check without "::" in its name).
struct CheckProgram {
    std::string name;
    Registry registry;
};

// The whole program: returns the exit status (0 or 101). Failures raised on
// the calling thread are not caught here (see run_process).
int runner_main(const CheckProgram& program, const std::vector<std::string>& arguments);

// The process entry: names the thread "main", installs the stack-overflow
// message and the ending of failures that cannot unwind, runs runner_main, and
// turns a failure raised on the main thread into status 101 after its message.
int run_process(const CheckProgram& program, int argc, char** argv);

// Lists the program's selected checks on `output` (runner_main passes
// ReportOutput::create()), and in the log file when there is one.
IoStatus list_checks(const RunOptions& options, const CheckProgram& program, std::unique_ptr<ReportOutput> output);
// Runs the selected checks of the program and reports them on `output`:
// whether every check passed, or an I/O error.
platform::Result<bool> run_checks(const RunOptions& options, const CheckProgram& program,
                                  std::unique_ptr<ReportOutput> output);

}  // namespace runner
