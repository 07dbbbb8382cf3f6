#include "runner/help_text.hpp"

#include <array>
#include <vector>

#include "runner/check/time_limits.hpp"

namespace runner {

namespace {

constexpr std::size_t HELP_COLUMN = 24;
constexpr std::size_t HELP_WIDTH = 54;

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
    return std::string("    `") + UNIT_TIME_VARIABLE + "`, `" + INTEGRATION_TIME_VARIABLE + "` and\n    `" +
           DOC_TIME_VARIABLE + "` environment variables.\n";
}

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

constexpr std::string_view CLOSING_TEXT =
    "\n"
    "\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `CheckEntry{descriptor, function}` - A registry entry whose function takes\n"
    "        no arguments is a check\n"
    "    `descriptor.is_benchmark = true` - The entry is a benchmark; its function\n"
    "        takes one argument, the benchmark timer\n"
    "    `descriptor.expected_failure = ExpectedFailure::yes()` - The check passes\n"
    "        only if it fails; with `ExpectedFailure::with_text(\"TEXT\")` its\n"
    "        failure message must also contain TEXT\n"
    "    `descriptor.ignore = true` - The check is not run unless --ignored or\n"
    "        --include-ignored is given\n";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The words of one stored line packed into pieces of at most HELP_WIDTH characters.
void pack_line(std::string_view line, std::vector<std::string>& pieces) {
    std::string piece;
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (is_space(line[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < line.size() && !is_space(line[end])) ++end;
        const std::string_view word = line.substr(pos, end - pos);
        pos = end;
        if (!piece.empty() && piece.size() + 1 + word.size() > HELP_WIDTH) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
        if (!piece.empty()) piece += ' ';
        piece += word;
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
}

std::string option_row(const OptionSpec& option) {
    std::string row = "    ";
    if (option.short_name != '\0') {
        row += '-';
        row += option.short_name;
        row += option.long_name.empty() ? " " : ", ";
    } else {
        row += "    ";
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    if (option.kind != OptionKind::Flag) row += option.argument;
    if (row.size() < HELP_COLUMN) {
        row.append(HELP_COLUMN - row.size(), ' ');
    } else {
        row += '\n';
        row.append(HELP_COLUMN, ' ');
    }

    std::vector<std::string> pieces;
    std::string_view help = trimmed(option.help);
    for (;;) {
        const std::size_t line_end = help.find('\n');
        pack_line(help.substr(0, line_end), pieces);
        if (line_end == std::string_view::npos) break;
        help.remove_prefix(line_end + 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            row += '\n';
            row.append(HELP_COLUMN, ' ');
        }
        row += pieces[i];
    }
    return row;
}

}  // namespace

std::span<const OptionSpec> option_table() {
    using enum OptionKind;
    static const std::string report_time = report_time_help();
    static const std::string ensure_time = ensure_time_help();
    static const std::array<OptionSpec, 24> table{{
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
    return table;
}

std::string help_text(std::string_view program_name) {
    std::string text = "Usage: ";
    text += program_name;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionSpec& option : option_table()) {
        if (!option.in_help) continue;
        text += option_row(option);
        text += '\n';
    }
    text += CLOSING_TEXT;
    return text;
}

}  // namespace runner
