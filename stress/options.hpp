// The stress program's command line. Long options take their value after "="
// or as the next argument; short ones as the next argument.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stress/records/types/gap_range.hpp"
#include "stress/records/types/recorded_schedule.hpp"
#include "stress/report/replay_text.hpp"

namespace stress {

inline constexpr std::uint64_t default_runs = 200;

struct StressOptions {
    std::uint64_t runs = default_runs;  // used when `duration` is absent
    std::optional<std::chrono::seconds> duration;
    unsigned parallel = 1;
    std::optional<Strategy> strategy;   // none: call-hold where calls can be watched, else aligned
    GapRange gap;                       // uniform only
    std::optional<std::uint64_t> seed;  // none: drawn from the system
    bool fail_fast = false;
    bool all_violations = false;  // show every violation as it happens
    std::optional<std::string> keep_directory;
    std::optional<std::string> json_file;
    std::optional<std::string> svg_file;
    std::optional<std::string> html_file;
    std::optional<std::string> junit_file;
    std::optional<std::string> product;           // none: the product built in
    std::optional<std::chrono::seconds> timeout;  // none: CHECK_CHILD_TIMEOUT, else its default
    std::vector<std::string> merge_files;         // not empty: merge these summaries instead of running
    std::optional<std::string> replay_file;       // set: rerun the schedule of run `replay_index` of this --json file
    std::uint64_t replay_index = 0;
    bool operator==(const StressOptions&) const = default;
};

struct ShowHelp {};

// The message after "error: ", naming the option at fault.
struct UsageError {
    std::string message;
};

using ParsedCommandLine = std::variant<StressOptions, ShowHelp, UsageError>;

// Parses the arguments after the program's name; `processors` is the default of --parallel.
ParsedCommandLine parse_stress_command_line(const std::vector<std::string>& arguments, unsigned processors);

}  // namespace stress
