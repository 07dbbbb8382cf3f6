/*
 * Fixes how the stress program's command line is understood, and the exact words with which a
 * wrong one is refused. The parser takes the argument list and the number of processors and gives
 * back one of three results: options, a request for help, or a usage error. Tests of valid input
 * go through parsed(), which reports an unexpected result and unwraps the options; the help and
 * error tests look at the parser's result directly.
 */
#include "stress/options.hpp"

#include <gtest/gtest.h>

namespace stress {
namespace {

// Parses as if on a machine with four processors. If the result is not a set of options, the
// failure is recorded with the parser's message and default options are returned, so the calling
// test goes on to its own checks and does not end in an exception from std::get.
StressOptions parsed(const std::vector<std::string>& arguments) {
    auto result = parse_stress_command_line(arguments, 4);
    if (const auto* error = std::get_if<UsageError>(&result)) ADD_FAILURE() << error->message;
    EXPECT_TRUE(std::holds_alternative<StressOptions>(result));
    return std::holds_alternative<StressOptions>(result) ? std::get<StressOptions>(result) : StressOptions{};
}

TEST(StressOptions, DefaultsAreTwoHundredRunsOnEveryProcessor) {
    const auto options = parsed({});
    EXPECT_EQ(options.runs, 200u);
    EXPECT_FALSE(options.duration);
    // The processor count that parsed() hands in, not a fixed default.
    EXPECT_EQ(options.parallel, 4u);
    // An empty optional records that no strategy was named, which is not the same as naming one.
    EXPECT_EQ(options.strategy, std::nullopt);
    EXPECT_EQ(options.gap, (GapRange{0, 60}));
    EXPECT_FALSE(options.seed);
    EXPECT_FALSE(options.fail_fast);
    EXPECT_TRUE(options.merge_files.empty());
}

TEST(StressOptions, ValuesAttachedOrSeparateLongAndShort) {
    // Mixes values attached with an equals sign and values in the next argument, in long and short
    // form. The gap is accepted only because the uniform strategy is given as well; alone it is an
    // error.
    const auto options =
        parsed({"-n", "7", "--parallel=3", "--strategy", "uniform", "--gap", "5..9", "--seed=42", "--fail-fast",
                "--keep", "kept", "--json=out.json", "--svg", "chart.svg", "--all-violations", "--junit", "j.xml"});
    EXPECT_EQ(options.strategy, Strategy::Uniform);
    EXPECT_EQ(options.runs, 7u);
    EXPECT_EQ(options.parallel, 3u);
    EXPECT_EQ(options.gap, (GapRange{5, 9}));
    EXPECT_EQ(options.seed, 42u);
    EXPECT_TRUE(options.fail_fast);
    EXPECT_TRUE(options.all_violations);
    EXPECT_EQ(options.junit_file, "j.xml");
    // Shows that the flag is off by default, so the check above can only pass through the
    // argument.
    EXPECT_FALSE(parsed({}).all_violations);
    EXPECT_EQ(options.keep_directory, "kept");
    EXPECT_EQ(options.json_file, "out.json");
    EXPECT_EQ(options.svg_file, "chart.svg");
    // The long form of -n, which must set the same field.
    EXPECT_EQ(parsed({"--runs=9", "-p", "1"}).runs, 9u);
    const auto more = parsed({"--html", "r.html", "--product=/opt/quarn", "--timeout", "5"});
    EXPECT_EQ(more.html_file, "r.html");
    EXPECT_EQ(more.product, "/opt/quarn");
    EXPECT_EQ(more.timeout, std::chrono::seconds(5));
}

// A replay changes the default number of runs from 200 to 10, but an explicit count is kept. The
// parser must therefore know whether a count was given and not only what it is.
TEST(StressOptions, ReplayTakesItsFileAndIndexAndTenRunsUnlessTold) {
    const auto options = parsed({"--replay", "runs.json", "--index=12", "-p", "1"});
    EXPECT_EQ(options.replay_file, "runs.json");
    EXPECT_EQ(options.replay_index, 12u);
    EXPECT_EQ(options.runs, 10u);
    // Index 0 is a valid run, so it must not be mistaken for a missing index.
    EXPECT_EQ(parsed({"--replay=runs.json", "--index", "0", "-n", "3"}).runs, 3u);
}

// The unit is required and scales the number: 10m is 600 seconds and 2h is 7200. A bare 90 is
// refused in the error table.
TEST(StressOptions, DurationsInSecondsMinutesHours) {
    EXPECT_EQ(parsed({"-d", "90s"}).duration, std::chrono::seconds(90));
    EXPECT_EQ(parsed({"--duration=10m"}).duration, std::chrono::seconds(600));
    EXPECT_EQ(parsed({"--duration", "2h"}).duration, std::chrono::seconds(7200));
}

TEST(StressOptions, MergeTakesFilesAndTheOutputOptions) {
    // The plain arguments after the option are taken as files until the next option begins, so the
    // chart's name does not end up among them.
    const auto options = parsed({"--merge", "a.json", "b.json", "--svg", "c.svg"});
    EXPECT_EQ(options.merge_files, (std::vector<std::string>{"a.json", "b.json"}));
    EXPECT_EQ(options.svg_file, "c.svg");
}

TEST(StressOptions, HelpWinsOverEverythingElse) {
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_stress_command_line({"-n", "3", "--help"}, 1)));
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_stress_command_line({"-h"}, 1)));
    // The invalid count stands once before and once after the help option; in both orders help
    // must win over the error.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_stress_command_line({"-n", "0", "--help"}, 1)));
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_stress_command_line({"--help", "-n", "0"}, 1)));
    // As another option's value it is that value.
    EXPECT_EQ(std::get<StressOptions>(parse_stress_command_line({"--json", "--help"}, 1)).json_file, "--help");
}

TEST(StressOptions, ErrorsNameTheOption) {
    // The messages name the long form even when the short one was typed, so -n is reported as
    // --runs. The number 18446744073709551616 is 2^64, one more than 64 bits hold, and must be
    // refused, not wrapped to 0. Signs and leading spaces are refused as well, and strategy names
    // must match in case.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--runs", "0"}, "invalid value '0' for '--runs': expected a whole number from 1 to 18446744073709551615"},
        {{"-n", "x"}, "invalid value 'x' for '--runs': expected a whole number from 1 to 18446744073709551615"},
        {{"-n", "+5"}, "invalid value '+5' for '--runs': expected a whole number from 1 to 18446744073709551615"},
        {{"-n", " 5"}, "invalid value ' 5' for '--runs': expected a whole number from 1 to 18446744073709551615"},
        {{"-n", "18446744073709551616"},
         "invalid value '18446744073709551616' for '--runs': expected a whole number from 1 to 18446744073709551615"},
        {{"--timeout", "0"}, "invalid value '0' for '--timeout': expected a whole number of seconds from 1 to 1000000"},
        {{"--timeout=1000001"},
         "invalid value '1000001' for '--timeout': expected a whole number of seconds from 1 to 1000000"},
        {{"--keep", ""}, "'--keep' needs a folder name"},
        {{"--product="}, "'--product' needs a file name"},
        {{"--merge", "a.json", "--product", "q"}, "'--product' cannot be used with '--merge'"},
        {{"--runs"}, "'--runs' needs a value"},
        {{"-d", "90"},
         "invalid value '90' for '--duration': expected a whole number above 0 and s, m or h (90s, 10m, 2h)"},
        {{"--duration=0s"},
         "invalid value '0s' for '--duration': expected a whole number above 0 and s, m or h (90s, 10m, 2h)"},
        {{"--duration=5d"},
         "invalid value '5d' for '--duration': expected a whole number above 0 and s, m or h (90s, 10m, 2h)"},
        {{"-p", "0"}, "invalid value '0' for '--parallel': expected a whole number from 1 to 64"},
        {{"--parallel=65"}, "invalid value '65' for '--parallel': expected a whole number from 1 to 64"},
        {{"--gap", "9..5"},
         "invalid value '9..5' for '--gap': expected MIN..MAX in milliseconds, MIN not above MAX, at most 60000"},
        {{"--gap=5"},
         "invalid value '5' for '--gap': expected MIN..MAX in milliseconds, MIN not above MAX, at most 60000"},
        {{"--gap=0..60001"},
         "invalid value '0..60001' for '--gap': expected MIN..MAX in milliseconds, MIN not above MAX, at most 60000"},
        {{"--seed=-1"}, "invalid value '-1' for '--seed': expected a whole number from 0 to 18446744073709551615"},
        {{"--seed", "18446744073709551616"},
         "invalid value '18446744073709551616' for '--seed': expected a whole number from 0 to 18446744073709551615"},
        {{"--json="}, "'--json' needs a file name"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"stray"}, "unexpected argument 'stray' (files are read only with '--merge')"},
        {{"-n", "5", "-d", "1m"}, "'--runs' and '--duration' cannot be used together"},
        {{"--merge"}, "'--merge' needs at least one summary file"},
        {{"--merge", "a.json", "--seed", "3"}, "'--seed' cannot be used with '--merge'"},
        {{"--fail-fast", "--merge", "a.json"}, "'--fail-fast' cannot be used with '--merge'"},
        {{"--strategy", "Aligned"}, "invalid value 'Aligned' for '--strategy': expected call-hold, aligned or uniform"},
        {{"--gap", "0..9"}, "'--gap' needs '--strategy uniform'"},
        {{"--merge", "a.json", "--strategy=uniform"}, "'--strategy' cannot be used with '--merge'"},
        {{"--replay", "r.json"}, "'--replay' needs '--index'"},
        {{"--index", "2"}, "'--index' needs '--replay'"},
        {{"--index", "x"}, "invalid value 'x' for '--index': expected a whole number from 0 to 18446744073709551615"},
        {{"--replay", "r.json", "--index", "2", "--json", "o.json"}, "'--json' cannot be used with '--replay'"},
        {{"--replay", "r.json", "--index", "2", "--strategy", "uniform"},
         "'--strategy' cannot be used with '--replay'"},
    };
    // Whether options go together does not depend on their order: --fail-fast is refused with
    // --merge even when it comes first. A bad value is reported ahead of a missing partner, so
    // --index x complains about x and not about --replay.
    for (const auto& c : cases) {
        // The result is kept in a variable because error points into it.
        const auto result = parse_stress_command_line(c.arguments, 2);
        const auto* error = std::get_if<UsageError>(&result);
        // A null pointer would be dereferenced on the next line, so the test stops here and leaves
        // the later rows unchecked. Each row has at least one argument, which front() needs.
        ASSERT_NE(error, nullptr) << c.arguments.front();
        EXPECT_EQ(error->message, c.message);
    }
}

}  // namespace
}  // namespace stress
