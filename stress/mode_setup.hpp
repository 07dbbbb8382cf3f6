// What the stress program's modes (run, replay, merge) share: the error line
// and its status, quiet run failures, the plan the options make, the bound on
// each child run, and the outputs tried before anything runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "stress/options.hpp"
#include "stress/plan/stress_plan.hpp"
#include "stress/records/campaign_recorder.hpp"
#include "stress/records/types/environment_digest.hpp"

namespace stress {

// The product's environment as our process passes it on: each variable's
// name and the hash of its value, without those the scenario sets itself.
EnvironmentDigest product_environment();

// Writes "error: <message>" to standard error; the status of a usage error
// or of an output that cannot be written.
int error_status(const std::string& message);

// From now on a run's failure is a result to count, not a message to print:
// its text is kept in the run's record instead.
void quiet_run_failures();

// Whether each output the options name (--json, --svg, --html, --junit, and --keep's
// `keep_folder` when given) can be written, tried before anything runs and
// without touching what is there: an existing file is opened to append and
// closed, a missing one is made and removed, and the folder nearest to the
// keep folder that exists must be a folder in which one can be made (one is
// made and removed). The first that cannot be written, or none.
std::optional<std::string> probe_outputs(const StressOptions& options, const std::optional<std::string>& keep_folder);

// Opens the outputs once everything has been checked and the campaign or the
// merge starts: the --json file truncated, the others named (each is written
// at the end). Why the --json file cannot be opened, or none.
std::optional<std::string> open_outputs(const StressOptions& options, std::optional<std::ofstream>& json,
                                        CampaignOutputs& outputs);

// Writes to standard output; why it failed ("cannot write to standard
// output: ..."), or none.
std::optional<std::string> write_stdout_checked(std::string_view text);

// The plan the options give for this product, seed and bound on each child run.
// The strategy of a campaign: the one asked for, else call-hold where the
// product's calls can be watched, else aligned (saying why in one line on
// standard error, so standard output starts with the plan line); or
// the status of an error when call-hold was asked for and cannot be had.
std::variant<Strategy, int> chosen_strategy(const StressOptions& options);

// The plan of the options (a strategy they leave open is aligned's).
StressPlan plan_of(const StressOptions& options, const std::string& product, std::uint64_t seed,
                   std::chrono::seconds child_bound);

// The bound on each child run: --timeout, else the variable, else the
// default; or why the variable cannot be read.
std::variant<std::chrono::seconds, std::string> child_bound_of(const StressOptions& options);

// What runs are started against: the product (--product, else the one built
// in) and the bound on each child run.
struct RunTarget {
    std::string product;
    std::chrono::seconds child_bound{};
};

// The run target of the options; or, when the product is no file or the
// bound cannot be read, the error written and its exit status.
std::variant<RunTarget, int> run_target(const StressOptions& options, const std::string& built_in);

}  // namespace stress
