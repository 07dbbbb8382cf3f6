// The runner's options: the command line with its environment defaults, the
// selection of checks by name, the worker count, the colour choice and the
// shuffled order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
inline constexpr const char* WORKER_COUNT_VARIABLE = "CHECK_THREADS";       // the worker count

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
    bool failures_abort = false;  // set only by the entry point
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

// The checks selected by filters, skip entries, the expected-failure exclusion
// and the ignored selection, in registry order; copies whose ignore flag the
// ignored selection may have cleared.
std::vector<CheckEntry> select_checks(const RunOptions& options, std::span<const CheckEntry> checks);

// `test_threads`, else the worker-count variable, else the number of logical
// processors (1 when unknown). A worker-count variable that is malformed or 0
// raises the failure "CHECK_THREADS is `<value>`, should be a positive integer.".
std::size_t worker_count(const RunOptions& options);

// Always: true; Never: false; Auto: capture on and standard output a terminal.
bool wants_color(const RunOptions& options, bool stdout_is_terminal);

// Reorders `checks` by `seed`: the same seed and names always give the same order.
void shuffle_checks(std::uint64_t seed, std::vector<CheckEntry>& checks);

}  // namespace runner
