// The runner's options: the command line with its environment defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/check/registry.hpp"
#include "runner/check/time_limits.hpp"

namespace runner {

// Environment defaults.
inline constexpr const char* CAPTURE_OFF_VARIABLE = "CHECK_NOCAPTURE";      // present and not "0": capture off
inline constexpr const char* ADMISSION_VARIABLE = "CHECK_UNSTABLE";         // present: -Z unstable-options admitted
inline constexpr const char* SHUFFLE_VARIABLE = "CHECK_SHUFFLE";            // present and not "0": shuffle
inline constexpr const char* SHUFFLE_SEED_VARIABLE = "CHECK_SHUFFLE_SEED";  // the shuffle seed

enum class IgnoredSelection : std::uint8_t { Include, Exclude, Only };
enum class ColorChoice : std::uint8_t { Auto, Always, Never };
enum class ReportFormat : std::uint8_t { Pretty, Terse, Json, Junit };

struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;  // the free words, in order
    bool exact = false;
    std::vector<std::string> skip;  // every --skip value, in order
    bool force_run_in_process = false;
    bool exclude_expected_failure = false;
    IgnoredSelection ignored_selection = IgnoredSelection::Exclude;
    bool bench = false;
    bool run_tests = true;  // false only with --bench and without --test
    std::optional<std::string> logfile;
    bool no_capture = false;
    ColorChoice color = ColorChoice::Auto;
    ReportFormat format = ReportFormat::Pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<std::size_t> test_threads;  // never 0
    std::optional<TimeLimits> time_limits;    // present with --report-time or --ensure-time
    bool show_output = false;
    bool failures_abort = false;  // no option sets it: checks always run in this process
    bool fail_fast = false;
};

struct HelpShown {};

// Options, help shown, or an error text (one line, no prefix, no line end).
using ParseResult = std::variant<RunOptions, HelpShown, std::string>;

// Parses the process's arguments, the program's name first. Reads the
// capture-off, admission, shuffle, shuffle-seed and threshold variables.
// Help is written to standard output in one piece; with --logfile the warning
// "warning: `--logfile` is deprecated" goes to standard error without a line end.
// A malformed shuffle-seed variable raises the failure
// "CHECK_SHUFFLE_SEED is `<value>`, should be a number."; malformed threshold
// variables raise the failures of time_limits_from_environment.
ParseResult parse_command_line(const std::vector<std::string>& arguments);

}  // namespace runner
