/*
 * Builds the option table once, on the first call, and hands out a view of it afterwards. Most
 * help texts are fixed literals, but the two about execution time are assembled at run time
 * because they name the threshold variables through constants. The table holds only views, so each
 * text it refers to has static storage and lives as long as the table does. A row's position
 * serves as the option's index for callers that walk the span.
 */
#include "runner/option_table.hpp"

#include <array>
#include <string>

#include "runner/check/time_limits.hpp"

namespace runner {

namespace {

// The text carries its own line breaks and indentation. Being a literal, it lasts for the whole
// program, so the table can keep a bare view of it.
constexpr std::string_view COLOR_HELP =
    "Configure coloring of output:\n"
    "    auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "    always = always colorize output;\n"
    "    never  = never colorize output;\n";

constexpr std::string_view FORMAT_HELP =
    "Configure formatting of output:\n"
    "    pretty = Print verbose output;\n"
    "    terse  = Display one character per test;\n"
    "    json   = Output a json document;\n"
    "    junit  = Output a JUnit document\n";

constexpr std::string_view UNSTABLE_HELP =
    "Enable nightly-only flags:\n"
    "    unstable-options = Allow use of experimental features";

// The two lines naming the threshold variables, shared by --report-time and --ensure-time.
std::string threshold_variable_lines() {
    // Beginning with a std::string turns the chain of + into string concatenation; two bare
    // character pointers could not be added.
    return std::string("    `") + UNIT_TIME_VARIABLE + "`, `" + INTEGRATION_TIME_VARIABLE + "` and\n    `" +
           DOC_TIME_VARIABLE + "` environment variables.\n";
}

// Adjacent literals merge before + is applied, so only two joins happen here: the opening text
// with the variable lines, and that result with the rest.
std::string report_time_help() {
    return "Show execution time of each test.\n"
           "\n"
           "    Threshold values for colorized output can be configured via\n" +
           threshold_variable_lines() +
           "\n"
           "    Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
           "    Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
           "    is 0.5 seconds, and the critical time is 2 seconds.\n"
           "\n"
           "    Not available for --format=terse";
}

// Shares the variable lines with the report-time text but explains only the critical value, since
// that is the limit the option enforces.
std::string ensure_time_help() {
    return "Treat excess of the test execution time limit as error.\n"
           "\n"
           "    Threshold values for this option can be configured via\n" +
           threshold_variable_lines() +
           "\n"
           "    Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
           "\n"
           "    `CRITICAL_TIME` here means the limit that should not be exceeded by test.";
}

}  // namespace

std::span<const OptionDefinition> option_table() {
    using enum OptionKind;
    // These two strings must be static and stand before the table. The rows keep views into them,
    // and a local string would leave those views dangling once the function returned.
    static const std::string report_time = report_time_help();
    static const std::string ensure_time = ensure_time_help();
    // The size is written out and matches the 24 rows, so adding or removing an option means
    // changing it too. Too many rows do not compile; too few would leave nameless entries at the
    // end.
    static const std::array<OptionDefinition, 24> table{{
        {'\0', "include-ignored", Flag, "", "Run ignored and not ignored tests", true},
        {'\0', "ignored", Flag, "", "Run only ignored tests", true},
        {'\0', "force-run-in-process", Flag, "",
         "Run checks inside this process even when the program is built so that failures abort", true},
        {'\0', "exclude-should-panic", Flag, "", "Leave out the checks that are expected to fail", true},
        {'\0', "test", Flag, "", "Run tests and not benchmarks", true},
        {'\0', "bench", Flag, "", "Run benchmarks instead of tests", true},
        {'\0', "list", Flag, "", "List all tests and benchmarks", true},
        {'\0', "fail-fast", Flag, "", "Don't start new tests after the first failure", true},
        {'h', "help", Flag, "", "Display this message", true},
        {'\0', "logfile", Value, "PATH", "Write logs to the specified file (deprecated)", true},
        {'\0', "no-capture", Flag, "", "don't capture stdout/stderr of each task, allow printing directly", true},
        {'\0', "test-threads", Value, "n_threads", "Number of threads used for running tests in parallel", true},
        {'\0', "skip", Repeatable, "FILTER",
         "Skip tests whose names contain FILTER (this flag can be used multiple times)", true},
        {'q', "quiet", Flag, "", "Display one character per test instead of one line. Alias to --format=terse", true},
        {'\0', "exact", Flag, "", "Exactly match filters rather than by substring", true},
        {'\0', "color", Value, "auto|always|never", COLOR_HELP, true},
        {'\0', "format", Value, "pretty|terse|json|junit", FORMAT_HELP, true},
        {'\0', "show-output", Flag, "", "Show captured stdout of successful tests", true},
        {'Z', "", Value, "unstable-options", UNSTABLE_HELP, true},
        {'\0', "report-time", Flag, "", report_time, true},
        {'\0', "ensure-time", Flag, "", ensure_time, true},
        {'\0', "shuffle", Flag, "", "Run tests in random order", true},
        {'\0', "shuffle-seed", Value, "SEED", "Run tests in random order; seed the random number generator with SEED",
         true},
        {'\0', "nocapture", Flag, "", "Deprecated, use `--no-capture`", false},
    }};
    // The span points into the static array, so callers may keep it, and indices taken from one
    // call hold for the next.
    return table;
}

}  // namespace runner
