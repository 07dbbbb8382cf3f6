// The console reports byte for byte: pretty and terse results, sections,
// summary, listing, terse wrapping and the benchmark summary.
#include <gtest/gtest.h>

#include "reporter_fixture.hpp"
#include "runner/report/console_reporter.hpp"

namespace runner {
namespace {

using namespace std::chrono_literals;

// Integration is set because the time test below fills only the integration limits, so its
// durations are judged against those.
CheckDescriptor named(std::string name) {
    CheckDescriptor d;
    d.name = std::move(name);
    d.kind = CheckKind::Integration;
    return d;
}

template <class R>
using Fixture = ReporterFixture<R>;

// The total covers passes and failures only, so a test that wants ignored checks sets that count
// itself afterwards. The 620ms become "finished in 0.62s" in the summary lines.
RunState finished_state(std::size_t passed, std::size_t failed) {
    RunState state;
    state.passed = passed;
    state.failed = failed;
    state.total = passed + failed;
    state.exec_time = 620ms;
    return state;
}

// The name appears once although both check_start and check_result are given it: in a sequential
// run the start writes the name and the result only adds its word. The width 42 is exactly the
// length of this name, so no padding shows up in the expected text.
TEST(PrettyReporter, PassingRunMatchesTheSample) {
    Fixture<PrettyReporter> f(false, 42, false, std::nullopt);
    const CheckDescriptor d = named("stream_and_hook_check_deliver_exactly_once");
    RunState state;
    ASSERT_TRUE(f.reporter->run_start(1, std::nullopt));
    ASSERT_TRUE(f.reporter->check_start(d));
    ASSERT_TRUE(f.reporter->check_result(d, CheckOutcome::ok(), std::nullopt, "", state));
    state = finished_state(1, 0);
    // Two answers are tested at once here: value() needs the write to have succeeded, and the bool
    // inside it says whether the run passed.
    ASSERT_TRUE(f.reporter->run_finish(state).value());
    EXPECT_EQ(f.text(),
              "\nrunning 1 test\n"
              "test stream_and_hook_check_deliver_exactly_once ... ok\n"
              "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.62s\n\n");
}

// Calls run_finish alone, since the failures section is built from the state and not from earlier
// check_result calls. Each failure with output gets a block under its own heading, then the names
// are listed again, indented by four spaces. The captured text already ends in a newline, and one
// more follows it as a separator.
TEST(PrettyReporter, FailingRunShowsTheCapturedOutputInTheFailuresSection) {
    Fixture<PrettyReporter> f(false, 0, false, std::nullopt);
    const CheckDescriptor d = named("stream_and_hook_check_deliver_exactly_once");
    RunState state = finished_state(0, 1);
    state.failures.push_back({d, "(captured output of the check)\n"});
    ASSERT_FALSE(f.reporter->run_finish(state).value());
    EXPECT_EQ(
        f.text(),
        "\nfailures:\n\n"
        "---- stream_and_hook_check_deliver_exactly_once stdout ----\n"
        "(captured output of the check)\n\n"
        "\nfailures:\n"
        "    stream_and_hook_check_deliver_exactly_once\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.62s\n\n");
}

TEST(PrettyReporter, ResultWordsHeadingsAndTimes) {
    TimeLimits limits;
    // The pair is the warning and the critical limit. 15ms is below both and stays plain, 600ms is
    // past 500ms and gets colour 3, and 1000ms gets colour 1, which shows that reaching the
    // critical limit exactly is enough.
    limits.integration = {500ms, 1000ms};
    Fixture<PrettyReporter> f(true, 0, true, limits);
    CheckDescriptor ignored = named("i");
    ignored.ignore = true;
    ignored.ignore_message = "slow";
    CheckDescriptor panics = named("p");
    panics.expected_failure = ExpectedFailure::yes();
    RunState state;
    ASSERT_TRUE(f.reporter->check_start(named("a")));  // parallel: nothing
    ASSERT_TRUE(f.reporter->check_result(named("a"), CheckOutcome::ok(), 15ms, "", state));
    ASSERT_TRUE(f.reporter->check_result(named("b"), CheckOutcome::failed(), 600ms, "", state));
    ASSERT_TRUE(f.reporter->check_result(named("c"), CheckOutcome::time_limit_exceeded(), 1000ms, "", state));
    // Without a measured time no angle brackets are written, even though limits are configured.
    // The ignore message follows the word after a comma.
    ASSERT_TRUE(f.reporter->check_result(ignored, CheckOutcome::ignored(), std::nullopt, "", state));
    ASSERT_TRUE(f.reporter->check_result(panics, CheckOutcome::ok(), std::nullopt, "", state));
    EXPECT_EQ(f.text(),
              "test a ... <colour:2>ok</colour> <0.015s>\n"
              "test b ... <colour:1>FAILED</colour><colour:3> <0.600s></colour>\n"
              "test c ... <colour:1>FAILED (time limit exceeded)</colour><colour:1> <1.000s></colour>\n"
              "test i ... <colour:3>ignored, slow</colour>\n"
              "test p - should panic ... <colour:2>ok</colour>\n");
}

// Covers the sections that need extra state. Successes are listed only because show_output is set,
// and checks over their time limit get a heading of their own instead of joining the plain
// failures.
TEST(PrettyReporter, ShowOutputAndTimeLimitSections) {
    Fixture<PrettyReporter> f(false, 0, false, std::nullopt);
    RunState state = finished_state(2, 1);
    state.show_output = true;
    // Given as z then a, but expected as a then z, so the names are sorted. z has no output and
    // therefore gets no stdout block, only its line in the list.
    state.successes = {{named("z"), ""}, {named("a"), "hello"}};
    state.time_failures = {{named("t"), ""}};
    // With no run time the summary ends after "filtered out" and leaves out the "finished in"
    // part.
    state.exec_time.reset();
    ASSERT_FALSE(f.reporter->run_finish(state).value());
    EXPECT_EQ(f.text(),
              "\nsuccesses:\n\n---- a stdout ----\nhello\n\nsuccesses:\n    a\n    z\n"
              "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    t\n"
              "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

// Checks the plural forms (0 tests, 1 test, 3 tests) and that a seed is mentioned only when one is
// given. All calls share one reporter, so the expected text is the plain sequence of what each
// call wrote.
TEST(PrettyReporter, HeaderSeedTimeoutAndListing) {
    Fixture<PrettyReporter> f(false, 0, false, std::nullopt);
    ASSERT_TRUE(f.reporter->run_start(0, std::nullopt));
    ASSERT_TRUE(f.reporter->run_start(3, 7));
    ASSERT_TRUE(f.reporter->check_timeout(named("slow")));
    ASSERT_TRUE(f.reporter->check_discovered(named("x"), "test"));
    DiscoveryState one;
    one.tests = 1;
    ASSERT_TRUE(f.reporter->discovery_finish(one));
    // An empty listing has no blank line before its totals. The call above, with one test, does
    // have one, to part the totals from the listed names.
    ASSERT_TRUE(f.reporter->discovery_finish(DiscoveryState{}));
    EXPECT_EQ(f.text(),
              "\nrunning 0 tests\n"
              "\nrunning 3 tests (shuffle seed: 7)\n"
              "test slow has been running for over 60 seconds\n"
              "x: test\n"
              "\n1 test, 0 benchmarks\n"
              "0 tests, 0 benchmarks\n");
}

// The name "b" is filled up to the width of 8, so seven spaces come before the usual separating
// one. The widening keeps the figures of several benchmarks in one column.
TEST(PrettyReporter, BenchmarkNamesAreWidenedAndSummarised) {
    Fixture<PrettyReporter> f(false, 8, false, std::nullopt);
    CheckDescriptor bench = named("b");
    bench.is_benchmark = true;
    RunState state;
    ASSERT_TRUE(f.reporter->check_start(bench));
    // The fourth number is the value shown, and the spread is the third minus the second: 1334.5 -
    // 100 = 1234.5. The last number is the throughput, and at 0 the "MB/s" part is left out.
    ASSERT_TRUE(
        f.reporter->check_result(bench, CheckOutcome::measured({0, 100, 1334.5, 1234.5, 0}), std::nullopt, "", state));
    EXPECT_EQ(f.text(), "test b        ... bench:       1,234.50 ns/iter (+/- 1,234.50)\n");
}

// Two decimals are kept in each case, and groups after the first are filled to three digits. 1005
// shows why: without the filling it would read "1,5.00".
TEST(ThousandsForm, Examples) {
    const std::pair<double, const char*> cases[] = {{1234.5, "1,234.50"},
                                                    {0.25, "0.25"},
                                                    {1000000, "1,000,000.00"},
                                                    {1000000000.5, "1,000,000,000.50"},
                                                    {999, "999.00"},
                                                    {1005, "1,005.00"},
                                                    {0, "0.00"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(thousands_form(value), text) << value;
    // The value is right-aligned in 14 columns, here nine spaces and "15.00". The spread is 20 -
    // 10 = 10, and the non-zero last number adds the throughput.
    EXPECT_EQ(benchmark_summary({0, 10, 20, 15, 3}), "         15.00 ns/iter (+/- 10.00) = 3 MB/s");
}

// 200 marks split into 87 + 87 + 26. Each full line ends with the number of checks done so far
// over the total given to run_start, and the last, unfinished line has no counter yet.
TEST(TerseReporter, WrapsAt87MarksWithAProgressCounter) {
    Fixture<TerseReporter> f(false, 0, false);
    RunState state;
    ASSERT_TRUE(f.reporter->run_start(200, std::nullopt));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(f.reporter->check_result(named("c"), CheckOutcome::ok(), {}, "", state));
    const std::string dots(87, '.');
    EXPECT_EQ(f.text(), "\nrunning 200 tests\n" + dots + " 87/200\n" + dots + " 174/200\n" + std::string(26, '.'));
}

// A failure must not be lost in a row of dots, so the open line is closed first with the count of
// marks before it, "3/5". The failure then takes a full line, and the next mark, "i", starts a
// fresh one.
TEST(TerseReporter, FailureClosesTheLineAndStandsOnItsOwn) {
    Fixture<TerseReporter> f(false, 0, false);
    RunState state;
    ASSERT_TRUE(f.reporter->run_start(5, std::nullopt));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.reporter->check_result(named("c"), CheckOutcome::ok(), {}, "", state));
    ASSERT_TRUE(f.reporter->check_result(named("bad"), CheckOutcome::failed(), {}, "", state));
    CheckDescriptor ignored = named("i");
    ASSERT_TRUE(f.reporter->check_result(ignored, CheckOutcome::ignored(), {}, "", state));
    EXPECT_EQ(f.text(), "\nrunning 5 tests\n... 3/5\nbad --- FAILED\ni");
}

// The only failure is in time_failures, so the terse form writes both failure headings with
// nothing beneath them. "t" is not named anywhere, unlike in the pretty form, which has a section
// for time limits.
TEST(TerseReporter, FinishListsFailuresEvenWhenOnlyTimeLimitsFailed) {
    Fixture<TerseReporter> f(false, 0, false);
    RunState state = finished_state(0, 1);
    state.time_failures = {{named("t"), ""}};
    ASSERT_FALSE(f.reporter->run_finish(state).value());
    EXPECT_EQ(
        f.text(),
        "\nfailures:\n\nfailures:\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.62s\n\n");
}

// No check_result is called, so no mark stands between the header and the summary. An ignored
// check does not fail the run, hence the true result, and its message comes after the summary
// because the terse "i" mark has no room for it.
TEST(TerseReporter, OneIgnoredCheckWithAMessageIsNamedAfterTheSummary) {
    Fixture<TerseReporter> f(false, 0, false);
    CheckDescriptor d = named("only");
    d.ignore = true;
    d.ignore_message = "not today";
    ASSERT_TRUE(f.reporter->run_start(1, std::nullopt));
    RunState state = finished_state(0, 0);
    state.ignored = 1;
    state.ignores = {{d, ""}};
    ASSERT_TRUE(f.reporter->run_finish(state).value());
    EXPECT_EQ(f.text(),
              "\nrunning 1 test\n"
              "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished in 0.62s\n\n"
              "test: only, ignore_message: not today\n\n");
}

}  // namespace
}  // namespace runner
