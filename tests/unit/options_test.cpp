#include "runner/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "raised_text.hpp"
#include "runner/failure/failure.hpp"
#include "runner/help_text.hpp"
#include "runner/run_settings.hpp"
#include "scoped_environment.hpp"

namespace {

using runner::ColorChoice;
using runner::IgnoredSelection;
using runner::ReportFormat;
using runner::RunOptions;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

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

TEST_F(Options, HelpIsWrittenWholeBeforeAnyValidation) {
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"},
                                                  {"-h"},
                                                  {"--h"},
                                                  {"--help", "--color=blue"},
                                                  {"-h", "--format=xml", "-Zfoo"}}) {
        CaptureStdout();
        const auto result = parse(words);
        EXPECT_EQ(GetCapturedStdout(), runner::help_text("checks")) << words.front();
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

}  // namespace
