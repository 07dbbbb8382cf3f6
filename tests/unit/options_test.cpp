/*
 * Checks how command-line words and CHECK_ environment variables become RunOptions, and what those
 * options then decide: the worker count, colour, the choice of registry entries and their shuffled
 * order. The parsing tests share a fixture that clears the variables first and unwraps the variant
 * from parse_command_line, which holds options, an error text or a marker that help was printed.
 * Malformed environment values don't arrive in that variant; they are raised and read back with
 * raised_text. The selection and shuffle tests need no environment and compare entry names only.
 * Messages are compared literally, so rewording one in the runner means changing it here too.
 */
#include "runner/options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "raised_text.hpp"
#include "runner/check_selection.hpp"
#include "runner/failure/failure.hpp"
#include "runner/run_settings.hpp"
#include "runner/shuffle.hpp"
#include "scoped_environment.hpp"

namespace {

using runner::CheckEntry;
using runner::ColorChoice;
using runner::IgnoredSelection;
using runner::ReportFormat;
using runner::RunOptions;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The whole help. The rows of --include-ignored, --force-run-in-process and
// --exclude-should-panic end in the space after the option's name.
const std::string EXPECTED_HELP =
    "Usage: checks [OPTIONS] [FILTERS...]\n"
    "\n"
    "Options:\n"
    "        --include-ignored \n"
    "                        Run ignored and not ignored tests\n"
    "        --ignored       Run only ignored tests\n"
    "        --force-run-in-process \n"
    "                        Run checks inside this process even when the program\n"
    "                        is built so that failures abort\n"
    "        --exclude-should-panic \n"
    "                        Leave out the checks that are expected to fail\n"
    "        --test          Run tests and not benchmarks\n"
    "        --bench         Run benchmarks instead of tests\n"
    "        --list          List all tests and benchmarks\n"
    "        --fail-fast     Don't start new tests after the first failure\n"
    "    -h, --help          Display this message\n"
    "        --logfile PATH  Write logs to the specified file (deprecated)\n"
    "        --no-capture    don't capture stdout/stderr of each task, allow\n"
    "                        printing directly\n"
    "        --test-threads n_threads\n"
    "                        Number of threads used for running tests in parallel\n"
    "        --skip FILTER   Skip tests whose names contain FILTER (this flag can\n"
    "                        be used multiple times)\n"
    "    -q, --quiet         Display one character per test instead of one line.\n"
    "                        Alias to --format=terse\n"
    "        --exact         Exactly match filters rather than by substring\n"
    "        --color auto|always|never\n"
    "                        Configure coloring of output:\n"
    "                        auto = colorize if stdout is a tty and tests are run\n"
    "                        on serially (default);\n"
    "                        always = always colorize output;\n"
    "                        never = never colorize output;\n"
    "        --format pretty|terse|json|junit\n"
    "                        Configure formatting of output:\n"
    "                        pretty = Print verbose output;\n"
    "                        terse = Display one character per test;\n"
    "                        json = Output a json document;\n"
    "                        junit = Output a JUnit document\n"
    "        --show-output   Show captured stdout of successful tests\n"
    "    -Z unstable-options Enable nightly-only flags:\n"
    "                        unstable-options = Allow use of experimental features\n"
    "        --report-time   Show execution time of each test.\n"
    "                        Threshold values for colorized output can be\n"
    "                        configured via\n"
    "                        `CHECK_TIME_UNIT`, `CHECK_TIME_INTEGRATION` and\n"
    "                        `CHECK_TIME_DOCTEST` environment variables.\n"
    "                        Expected format of environment variable is\n"
    "                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "                        Durations must be specified in milliseconds, e.g.\n"
    "                        `500,2000` means that the warn time\n"
    "                        is 0.5 seconds, and the critical time is 2 seconds.\n"
    "                        Not available for --format=terse\n"
    "        --ensure-time   Treat excess of the test execution time limit as\n"
    "                        error.\n"
    "                        Threshold values for this option can be configured via\n"
    "                        `CHECK_TIME_UNIT`, `CHECK_TIME_INTEGRATION` and\n"
    "                        `CHECK_TIME_DOCTEST` environment variables.\n"
    "                        Expected format of environment variable is\n"
    "                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "                        `CRITICAL_TIME` here means the limit that should not\n"
    "                        be exceeded by test.\n"
    "        --shuffle       Run tests in random order\n"
    "        --shuffle-seed SEED\n"
    "                        Run tests in random order; seed the random number\n"
    "                        generator with SEED\n"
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

// googletest builds a new fixture object for each TEST_F, so every test starts from the cleared
// variables below and makes its own changes through `environment`. The helpers are static because
// parsing needs nothing from the fixture object; this also lets captureless lambdas call them.
class Options : public ::testing::Test {
protected:
    // Clears what the calling shell may have set. With CHECK_NOCAPTURE=1 inherited, for example,
    // Defaults would see no_capture as true and fail.
    Options() {
        for (const char* name : {"CHECK_NOCAPTURE", "CHECK_UNSTABLE", "CHECK_SHUFFLE", "CHECK_SHUFFLE_SEED",
                                 "CHECK_THREADS", "CHECK_TIME_UNIT", "CHECK_TIME_INTEGRATION", "CHECK_TIME_DOCTEST"}) {
            environment.remove(name);
        }
    }

    // Puts a program name in front, because parse_command_line takes the first word as the name
    // shown in the usage line and not as an option. It must stay "checks" to match EXPECTED_HELP.
    // The vector is taken by value, so the caller's words are left alone.
    static runner::ParseResult parse(std::vector<std::string> words) {
        words.insert(words.begin(), "checks");
        return runner::parse_command_line(words);
    }
    // Returns the error text of a parse that must fail. If options or help come back instead, the
    // failure is recorded without stopping the test and an empty string is returned, so the rows
    // after it in a table still run.
    static std::string error_of(const std::vector<std::string>& words) {
        auto result = parse(words);
        if (auto* error = std::get_if<std::string>(&result)) return *error;
        ADD_FAILURE() << "no error";
        return {};
    }
    // The counterpart of error_of for a parse that must succeed. On failure it records the
    // parser's own message and returns default options, so later expectations in the same test may
    // fail as a consequence; read the first failure.
    static RunOptions options_of(const std::vector<std::string>& words) {
        auto result = parse(words);
        if (auto* options = std::get_if<RunOptions>(&result)) return *options;
        // The alternative is tested before std::get, which would throw if help had been shown.
        ADD_FAILURE() << "no options: "
                      << (std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "help shown");
        return {};
    }

    ScopedEnvironment environment;
};

// Help beats bad values for --color, --format and -Z, which are judged later. It does not beat an
// unknown or repeated option: ScanErrors expects an error for `--help --bogus`. The `--h` row
// shows that a one-letter name is also accepted after two dashes.
TEST_F(Options, HelpIsWrittenWholeBeforeAnyValidation) {
    // The first element spells out its type because the element type of the list is deduced from
    // it; the bare braces after it offer nothing to deduce from.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"},
                                                  {"-h"},
                                                  {"--h"},
                                                  {"--help", "--color=blue"},
                                                  {"-h", "--format=xml", "-Zfoo"}}) {
        // The parser prints the help itself, so the capture must surround the call.
        CaptureStdout();
        const auto result = parse(words);
        EXPECT_EQ(GetCapturedStdout(), EXPECTED_HELP) << words.front();
        EXPECT_TRUE(std::holds_alternative<runner::HelpShown>(result)) << words.front();
    }
}

TEST_F(Options, HelpNamesTheProgramOrDotsWithoutArguments) {
    CaptureStdout();
    // Called directly, since parse() would put "checks" ahead of the path.
    runner::parse_command_line({"/bin/x", "-h"});
    // The 34 characters stop after the second of the three dots in `[FILTERS...]`, which is why
    // the literal looks cut short.
    EXPECT_EQ(GetCapturedStdout().substr(0, 34), "Usage: /bin/x [OPTIONS] [FILTERS..");

    // Without any argument nothing asks for help; the name only shows in the help.
    EXPECT_TRUE(std::holds_alternative<RunOptions>(runner::parse_command_line({})));
}

// Errors found while splitting words into options, before any value is judged. CHECK_UNSTABLE is
// not set here, yet `-Zunstable-options --Z=x` reports the repetition and not the refusal of Z. An
// unknown option also wins over a repeated one, as the row with two `--list` and a `--bogus`
// shows.
TEST_F(Options, ScanErrors) {
    const struct {
        std::vector<std::string> words;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "Unrecognized option: 'bogus'"},
        {{"-qx"}, "Unrecognized option: 'x'"},
        {{"-\xc3\xa9"}, "Unrecognized option: '\xc3\xa9'"},
        {{"--=1"}, "Unrecognized option: ''"},
        {{"--help", "--bogus"}, "Unrecognized option: 'bogus'"},
        {{"--list", "--list", "--bogus"}, "Unrecognized option: 'bogus'"},
        {{"--exact=yes"}, "Option 'exact' does not take an argument"},
        {{"--list="}, "Option 'list' does not take an argument"},
        {{"--q=1"}, "Option 'q' does not take an argument"},
        {{"--test-threads"}, "Argument to option 'test-threads' missing"},
        {{"-qZ"}, "Argument to option 'Z' missing"},
        {{"--list", "--list"}, "Option 'list' given more than once"},
        {{"--quiet", "-q"}, "Option 'quiet' given more than once"},
        {{"-h", "--help"}, "Option 'help' given more than once"},
        {{"-Zunstable-options", "--Z=x"}, "Option 'Z' given more than once"},
        {{"--color=auto", "--color", "never"}, "Option 'color' given more than once"},
        {{"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"},
        // Repetitions are reported in table order, not command-line order.
        {{"--show-output", "--show-output", "--list", "--list"}, "Option 'list' given more than once"},
    };
    // In `-qx` the q is accepted and x is the unknown letter; in `-qZ` the Z needs a value, but
    // neither the rest of the word nor a next word supplies one. The two bytes c3 a9 are one UTF-8
    // character and are reported together. An empty value still counts as an argument, so
    // `--list=` is refused. The short and long forms count as one option, and a repetition is
    // reported under the long name where there is one.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.words), c.error) << c.words.front();
}

// Many rows hold two faults to pin which is reported. The order is: Z itself, then flags that need
// admission, then --ignored with --include-ignored, then --test-threads, --color and --format.
// Among the flags, force-run-in-process and report-time come before ensure-time, and shuffle
// before shuffle-seed, wherever they stand on the command line.
TEST_F(Options, ValidationErrorsInTheirOrder) {
    // The argument carries the closing quote, because some names are followed by "flag", others by
    // "option" or "format". Passing `shuffle" flag` gives `The "shuffle" flag is only accepted on
    // ...`.
    const auto not_admitted = [](const std::string& what) {
        return "The \"" + what + " is only accepted on the nightly compiler with -Z unstable-options";
    };
    // Z has a shorter message without the advice to pass -Z, since here it was -Z that was
    // refused.
    const std::string z_refused = "the option `Z` is only accepted on the nightly compiler";
    const struct {
        // Whether CHECK_UNSTABLE is set for the row. It is not enough alone:
        // `--force-run-in-process` is still refused in a row where this is true, because -Z
        // unstable-options must be given as well.
        bool admission;
        std::vector<std::string> words;
        // A std::string and not a const char*, because not_admitted returns a temporary whose
        // characters would be gone once the table is built.
        std::string error;
    } cases[] = {
        {false, {"-Z", "unstable-options"}, z_refused},
        {false, {"-Zfoo"}, z_refused},
        {true, {"-Zfoo"}, "Unrecognized option to `Z`"},
        {true, {"-Z", "unstable-options "}, "Unrecognized option to `Z`"},
        {true, {"--force-run-in-process"}, not_admitted("force-run-in-process\" flag")},
        {true, {"--exclude-should-panic"}, not_admitted("exclude-should-panic\" flag")},
        {false, {"--fail-fast", "--report-time"}, not_admitted("fail-fast\" flag")},
        {false, {"--ensure-time", "--force-run-in-process"}, not_admitted("force-run-in-process\" flag")},
        {false, {"--ensure-time", "--report-time"}, not_admitted("report-time\" flag")},
        {false, {"--ensure-time"}, not_admitted("ensure-time\" flag")},
        {false, {"--shuffle-seed=1", "--shuffle"}, not_admitted("shuffle\" flag")},
        {false, {"--shuffle-seed=1", "--ignored", "--include-ignored"}, not_admitted("shuffle-seed\" option")},
        {false, {"--format=json", "--shuffle"}, not_admitted("shuffle\" flag")},
        {true,
         {"-Zunstable-options", "--shuffle-seed=x"},
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {true,
         {"-Zunstable-options", "--shuffle-seed="},
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"},
        {true,
         {"-Zunstable-options", "--shuffle-seed=18446744073709551616"},
         "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
        {false,
         {"--ignored", "--include-ignored", "--test-threads=0"},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {false, {"--test-threads=0", "--color=x"}, "argument for --test-threads must not be 0"},
        {false,
         {"--test-threads="},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {false,
         {"--test-threads=-1"},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {false,
         {"--test-threads", "+"},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {false,
         {"--test-threads=123456789012345678901"},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        {false, {"--color=Always", "--format=x"}, "argument for --color must be auto, always, or never (was Always)"},
        {false, {"--format=json"}, not_admitted("json\" format")},
        {false, {"--format=junit"}, not_admitted("junit\" format")},
        {false, {"-Zunstable-options", "--format=json"}, z_refused},
        {false, {"--format=Pretty"}, "argument for --format must be pretty, terse, json or junit (was Pretty)"},
    };
    // Number cases worth knowing: 18446744073709551616 is 2^64, one more than an unsigned 64-bit
    // value can hold. A lone "+" is an invalid digit and not an empty string, and "-1" fails at
    // its sign. Values of --color and --format are case-sensitive, so "Always" and "Pretty" are
    // refused.
    for (const auto& c : cases) {
        if (c.admission) {
            environment.set("CHECK_UNSTABLE", "1");
        } else {
            // The environment outlives a row, so without this removal a row that sets the variable
            // would admit the rows after it.
            environment.remove("CHECK_UNSTABLE");
        }
        EXPECT_EQ(error_of(c.words), c.error) << c.words.front();
    }
}

// The fixture has removed the variables, so these values come from an empty command line alone.
TEST_F(Options, Defaults) {
    const RunOptions options = options_of({});
    EXPECT_FALSE(options.list);
    EXPECT_TRUE(options.filters.empty());
    EXPECT_FALSE(options.exact);
    EXPECT_TRUE(options.skip.empty());
    EXPECT_FALSE(options.force_run_in_process);
    EXPECT_FALSE(options.exclude_expected_failure);
    // Exclude does not drop ignored checks from the selection; they stay in it with their ignore
    // flag set, as SelectChecks shows.
    EXPECT_EQ(options.ignored_selection, IgnoredSelection::Exclude);
    EXPECT_FALSE(options.bench);
    // Tests run unless --bench is given, and giving --test along with --bench turns them on again.
    EXPECT_TRUE(options.run_tests);
    EXPECT_FALSE(options.logfile);
    EXPECT_FALSE(options.no_capture);
    EXPECT_EQ(options.color, ColorChoice::Auto);
    EXPECT_EQ(options.format, ReportFormat::Pretty);
    EXPECT_FALSE(options.shuffle);
    EXPECT_FALSE(options.shuffle_seed);
    // This tests that no value is present, not that it is zero. worker_count relies on the absence
    // to fall back to CHECK_THREADS and then to the processor count.
    EXPECT_FALSE(options.test_threads);
    EXPECT_FALSE(options.time_limits);
    EXPECT_FALSE(options.show_output);
    EXPECT_FALSE(options.failures_abort);
    EXPECT_FALSE(options.fail_fast);
}

// Gives nearly every option at once, mixing `--name value` with `--name=value` and placing filters
// on both sides of the options.
TEST_F(Options, EveryOptionSetsItsField) {
    // Being set is what counts, not the value: an empty string admits unstable options here, and
    // "0" does so in the next test.
    environment.set("CHECK_UNSTABLE", "");
    // --logfile makes the parser write a warning, which is captured so that it can be compared.
    CaptureStderr();
    const RunOptions options = options_of({"first",
                                           "-Zunstable-options",
                                           "--list",
                                           "--exact",
                                           "--skip",
                                           "a",
                                           "--skip=b",
                                           "--force-run-in-process",
                                           "--exclude-should-panic",
                                           "--include-ignored",
                                           "--bench",
                                           "--logfile",
                                           "log.txt",
                                           "--no-capture",
                                           "--color",
                                           "never",
                                           "--format=junit",
                                           "--shuffle",
                                           "--shuffle-seed=+42",
                                           "--test-threads=+8",
                                           "--ensure-time",
                                           "--show-output",
                                           "--fail-fast",
                                           "",
                                           "--",
                                           "--list",
                                           "-"});
    EXPECT_EQ(GetCapturedStderr(), "warning: `--logfile` is deprecated");
    EXPECT_TRUE(options.list);
    // Filters keep their command-line order, and an empty word is kept as one. After `--`
    // everything is a filter, so the second `--list` is neither an option nor a repetition. A
    // single dash is a filter as well.
    EXPECT_EQ(options.filters, (std::vector<std::string>{"first", "", "--list", "-"}));
    EXPECT_TRUE(options.exact);
    EXPECT_EQ(options.skip, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(options.force_run_in_process);
    EXPECT_TRUE(options.exclude_expected_failure);
    EXPECT_EQ(options.ignored_selection, IgnoredSelection::Include);
    EXPECT_TRUE(options.bench);
    EXPECT_FALSE(options.run_tests);
    EXPECT_EQ(options.logfile, "log.txt");
    EXPECT_TRUE(options.no_capture);
    EXPECT_EQ(options.color, ColorChoice::Never);
    EXPECT_EQ(options.format, ReportFormat::Junit);
    EXPECT_TRUE(options.shuffle);
    // A leading plus sign is accepted: "+42" gives 42, and "+8" below gives 8.
    EXPECT_EQ(options.shuffle_seed, 42u);
    EXPECT_EQ(options.test_threads, 8u);
    // ASSERT and not EXPECT, because the next lines dereference the value.
    ASSERT_TRUE(options.time_limits);
    EXPECT_TRUE(options.time_limits->ensure);
    // The built-in limit of 1000 ms applies because the fixture removed CHECK_TIME_INTEGRATION.
    EXPECT_EQ(options.time_limits->integration.critical, std::chrono::milliseconds(1000));
    EXPECT_TRUE(options.show_output);
    EXPECT_FALSE(options.failures_abort);
    EXPECT_TRUE(options.fail_fast);
}

TEST_F(Options, ShortFormsValuesAndCombinations) {
    environment.set("CHECK_UNSTABLE", "0");
    EXPECT_EQ(options_of({"-q"}).format, ReportFormat::Terse);
    // An explicit --format decides over -q and is not treated as a conflict.
    EXPECT_EQ(options_of({"-q", "--format=pretty"}).format, ReportFormat::Pretty);
    EXPECT_EQ(options_of({"--format", "terse"}).format, ReportFormat::Terse);
    // The letters are read one by one: q is a flag, then Z takes the rest of the word,
    // "unstable-options", as its value. The format is then Json because --format again decides
    // over q.
    EXPECT_EQ(options_of({"-qZunstable-options", "--format=json"}).format, ReportFormat::Json);
    EXPECT_EQ(options_of({"--Z=unstable-options", "--format=junit"}).format, ReportFormat::Junit);
    EXPECT_EQ(options_of({"--color=always"}).color, ColorChoice::Always);
    EXPECT_EQ(options_of({"--color=auto"}).color, ColorChoice::Auto);
    EXPECT_EQ(options_of({"--ignored"}).ignored_selection, IgnoredSelection::Only);
    EXPECT_TRUE(options_of({"--bench", "--test"}).run_tests);
    // The two spellings are separate options that set the same field, so giving both is not a
    // repetition, while `--nocapture --nocapture` is an error.
    EXPECT_TRUE(options_of({"--nocapture", "--no-capture"}).no_capture);

    // An option that needs a value takes the next word whatever it looks like. Here "--exact" and
    // "-q" become skip texts, so neither exact matching nor the terse format is turned on. --skip
    // may be repeated, unlike the options in ScanErrors.
    const RunOptions skip_takes_anything = options_of({"--skip", "--exact", "--skip", "-q"});
    EXPECT_EQ(skip_takes_anything.skip, (std::vector<std::string>{"--exact", "-q"}));
    EXPECT_FALSE(skip_takes_anything.exact);
    EXPECT_EQ(skip_takes_anything.format, ReportFormat::Pretty);

    const RunOptions report_time = options_of({"-Zunstable-options", "--report-time"});
    ASSERT_TRUE(report_time.time_limits);
    // --report-time creates the time limits but leaves `ensure` off; --ensure-time creates them
    // with it on.
    EXPECT_FALSE(report_time.time_limits->ensure);
}

// Any readable value other than exactly "0" turns capture off, even an empty one or "00". The byte
// ff is not valid UTF-8, and such a value has no effect.
TEST_F(Options, CaptureOffVariable) {
    const struct {
        const char* value;
        bool no_capture;
    } cases[] = {{"0", false}, {"", true}, {"1", true}, {"00", true}, {"\xff", false}};
    for (const auto& c : cases) {
        environment.set("CHECK_NOCAPTURE", c.value);
        EXPECT_EQ(options_of({}).no_capture, c.no_capture) << c.value;
    }
    // The variable still holds the last row's value, which has no effect, so the flag alone turns
    // capture off here. It must do so without a warning.
    CaptureStderr();
    EXPECT_TRUE(options_of({"--nocapture"}).no_capture);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// Unlike the --shuffle flags, which are refused with an error, these variables are silently
// ignored until both CHECK_UNSTABLE and -Z unstable-options are present.
TEST_F(Options, ShuffleVariablesCountOnlyWhenAdmitted) {
    environment.set("CHECK_SHUFFLE", "1");
    environment.set("CHECK_SHUFFLE_SEED", "77");
    EXPECT_FALSE(options_of({}).shuffle);
    EXPECT_FALSE(options_of({}).shuffle_seed);

    environment.set("CHECK_UNSTABLE", "yes");
    const RunOptions admitted = options_of({"-Zunstable-options"});
    EXPECT_TRUE(admitted.shuffle);
    EXPECT_EQ(admitted.shuffle_seed, 77u);

    environment.set("CHECK_SHUFFLE", "0");
    EXPECT_FALSE(options_of({"-Zunstable-options"}).shuffle);

    // A given seed wins; the variable is then never read.
    environment.set("CHECK_SHUFFLE_SEED", "bad");
    // CHECK_SHUFFLE is "0" at this point, yet a seed is still taken, and a malformed
    // CHECK_SHUFFLE_SEED is an error on the next line: the seed is read independently of the
    // shuffle switch.
    EXPECT_EQ(options_of({"-Zunstable-options", "--shuffle-seed", "5"}).shuffle_seed, 5u);
    EXPECT_EQ(raised_text([] { parse({"-Zunstable-options"}); }), "CHECK_SHUFFLE_SEED is `bad`, should be a number.");
}

// The threshold variables are read late. A refused --report-time reports the refusal first, and a
// run without time limits never looks at them, so a bad value harms only runs that use it.
TEST_F(Options, MalformedThresholdRaisesOnlyWhenTimeLimitsAreBuilt) {
    environment.set("CHECK_TIME_DOCTEST", "500");
    EXPECT_EQ(error_of({"--report-time"}),
              "The \"report-time\" flag is only accepted on the nightly compiler with -Z unstable-options");
    EXPECT_FALSE(options_of({}).time_limits);

    environment.set("CHECK_UNSTABLE", "1");
    // "500" is a single number, where a warning and a critical time are needed, as in "500,2000".
    EXPECT_EQ(raised_text([] {
                  parse({"-Zunstable-options", "--report-time"});
              }),
              "Duration variable CHECK_TIME_DOCTEST expected to have 2 numbers separated by comma, but got 500");
}

// The count comes from --test-threads, then CHECK_THREADS, then the processor count.
TEST_F(Options, WorkerCount) {
    RunOptions options;
    // A malformed value is set on purpose: the count of 3 can only come back if the variable is
    // not consulted when the option is present.
    environment.set("CHECK_THREADS", "x");
    options.test_threads = 3;
    EXPECT_EQ(runner::worker_count(options), 3u);

    options.test_threads.reset();
    environment.set("CHECK_THREADS", "+2");
    EXPECT_EQ(runner::worker_count(options), 2u);
    // Zero is refused along with text that is no number, and 2^64 is refused as too large. Unlike
    // the errors of --test-threads, the message is the same for each cause.
    for (const char* bad : {"0", "", "x", "-1", "18446744073709551616"}) {
        environment.set("CHECK_THREADS", bad);
        EXPECT_EQ(raised_text([&] { runner::worker_count(options); }),
                  "CHECK_THREADS is `" + std::string(bad) + "`, should be a positive integer.");
    }

    environment.remove("CHECK_THREADS");
    const unsigned processors = std::thread::hardware_concurrency();
    // The standard allows hardware_concurrency to return 0 when the number is unknown; one worker
    // is expected then.
    EXPECT_EQ(runner::worker_count(options), processors == 0 ? 1u : processors);
}

// Always and Never decide alone. Auto needs both a terminal and captured output: the last row has
// a terminal, but no_capture still turns colour off.
TEST_F(Options, WantsColor) {
    const struct {
        ColorChoice color;
        bool no_capture;
        bool terminal;
        bool expected;
    } cases[] = {
        {ColorChoice::Always, true, false, true}, {ColorChoice::Never, false, true, false},
        {ColorChoice::Auto, false, true, true},   {ColorChoice::Auto, false, false, false},
        {ColorChoice::Auto, true, true, false},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.color = c.color;
        options.no_capture = c.no_capture;
        EXPECT_EQ(runner::wants_color(options, c.terminal), c.expected)
            << static_cast<int>(c.color) << c.no_capture << c.terminal;
    }
}

// Fills in only the descriptor and leaves the function as constructed, so these entries serve for
// selecting and ordering, not for running.
CheckEntry entry(std::string name, bool ignore = false,
                 runner::ExpectedFailure expected_failure = runner::ExpectedFailure::no()) {
    CheckEntry check;
    check.descriptor.name = std::move(name);
    check.descriptor.ignore = ignore;
    check.descriptor.expected_failure = std::move(expected_failure);
    return check;
}

// Names of the selected checks, an ignored one marked with a trailing "!".
std::vector<std::string> selected(const RunOptions& options, const std::vector<CheckEntry>& registry) {
    std::vector<std::string> names;
    for (const CheckEntry& check : runner::select_checks(options, registry)) {
        // The flag is read from the selected entry, not from the registry. A missing "!" on
        // alpha_two or gamma therefore shows that the selection cleared the flag so that the check
        // will run.
        names.push_back(check.descriptor.name + (check.descriptor.ignore ? "!" : ""));
    }
    return names;
}

// Filters are alternatives to each other, a skip text removes what a filter let in, and the result
// keeps the registry's order, not that of the filters.
TEST(SelectChecks, NamesAndKinds) {
    const std::vector<CheckEntry> registry = {
        entry("alpha_one"),
        entry("alpha_two", true),
        entry("beta", false, runner::ExpectedFailure::yes()),
        entry("gamma", true, runner::ExpectedFailure::with_text("boom")),
        entry("stream_and_hook_check_deliver_exactly_once"),
    };
    using Names = std::vector<std::string>;
    // Applies one change to default options, so each row states only what differs. The parameter
    // is `auto` because every lambda has its own type.
    const auto with = [](auto change) {
        RunOptions options;
        change(options);
        return options;
    };
    const struct {
        RunOptions options;
        Names expected;
    } cases[] = {
        {with([](RunOptions&) {}),
         {"alpha_one", "alpha_two!", "beta", "gamma!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.filters = {"deliver"}; }), {"stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) {
             // With exact matching "deliver" must equal a whole name, so the entry that only
             // contains it is no longer chosen.
             o.filters = {"deliver"};
             o.exact = true;
         }),
         {}},
        {with([](RunOptions& o) {
             o.filters = {"stream_and_hook_check_deliver_exactly_once"};
             o.exact = true;
         }),
         {"stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.skip = {"hook"}; }), {"alpha_one", "alpha_two!", "beta", "gamma!"}},
        {with([](RunOptions& o) { o.filters = {""}; }),
         {"alpha_one", "alpha_two!", "beta", "gamma!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) {
             // An empty text is contained in every name but equals none of them, so exact matching
             // turns "everything" into "nothing".
             o.filters = {""};
             o.exact = true;
         }),
         {}},
        {with([](RunOptions& o) {
             // "one" selects alpha_one, which comes first although its filter is second.
             o.filters = {"beta", "one"};
         }),
         {"alpha_one", "beta"}},
        {with([](RunOptions& o) {
             // Both alpha entries match the filter; alpha_two is then removed by the skip text.
             o.filters = {"alpha"};
             o.skip = {"two"};
         }),
         {"alpha_one"}},
        {with([](RunOptions& o) { o.filters = {"ALPHA"}; }), {}},
        {with([](RunOptions& o) {
             // Exact matching applies to skip texts too: "alpha" equals no name and removes
             // nothing, while "beta" removes its entry.
             o.skip = {"alpha", "beta"};
             o.exact = true;
         }),
         {"alpha_one", "alpha_two!", "gamma!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.exclude_expected_failure = true; }),
         {"alpha_one", "alpha_two!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) {
             // Include clears the ignore flags, so no name is marked. All five names contain an
             // "a", so the filter leaves the list whole.
             o.ignored_selection = IgnoredSelection::Include;
             o.filters = {"a"};
         }),
         {"alpha_one", "alpha_two", "beta", "gamma", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.ignored_selection = IgnoredSelection::Only; }), {"alpha_two", "gamma"}},
        {with([](RunOptions& o) {
             // Only leaves alpha_two and gamma; gamma is then dropped because it expects a
             // failure, even though it also asks for a certain text.
             o.ignored_selection = IgnoredSelection::Only;
             o.exclude_expected_failure = true;
         }),
         {"alpha_two"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(selected(cases[i].options, registry), cases[i].expected) << "case " << i;
    }
    EXPECT_TRUE(registry[1].descriptor.ignore) << "the registry itself is never changed";
}

// shuffle_checks reorders the vector in place, so the entries are built here first and the names
// read back afterwards.
std::vector<std::string> shuffled(std::uint64_t seed, const std::vector<std::string>& names) {
    std::vector<CheckEntry> checks;
    for (const auto& name : names) checks.push_back(entry(name));
    runner::shuffle_checks(seed, checks);
    std::vector<std::string> order;
    for (const auto& check : checks) order.push_back(check.descriptor.name);
    return order;
}

// The expected orders were computed by a separate Python script that
// implements SipHash-1-3, the names hash and the swap loop from the algorithm
// (the same script reproduces the published SipHash-2-4 reference vectors).
TEST(ShuffleChecks, OrderFollowsTheSeedAndTheNames) {
    const std::vector<std::string> names = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    using Names = std::vector<std::string>;
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments. Seeds 0 and UINT64_MAX cover both ends of the range.
    EXPECT_EQ(shuffled(0, names), (Names{"echo", "foxtrot", "bravo", "delta", "hotel", "alpha", "charlie", "golf"}));
    EXPECT_EQ(shuffled(1, names), (Names{"delta", "foxtrot", "golf", "alpha", "echo", "hotel", "charlie", "bravo"}));
    EXPECT_EQ(shuffled(42, names), (Names{"bravo", "foxtrot", "echo", "delta", "alpha", "golf", "hotel", "charlie"}));
    EXPECT_EQ(shuffled(UINT64_MAX, names),
              (Names{"foxtrot", "alpha", "hotel", "echo", "charlie", "golf", "bravo", "delta"}));

    // With one entry or none there is nothing to swap, and the call must return the list as it
    // was.
    EXPECT_EQ(shuffled(7, {"stream_and_hook_check_deliver_exactly_once"}),
              Names{"stream_and_hook_check_deliver_exactly_once"});
    EXPECT_TRUE(shuffled(7, {}).empty());
}

}  // namespace
