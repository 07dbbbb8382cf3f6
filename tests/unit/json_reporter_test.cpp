/*
 * Feeds runner::JsonReporter events by hand and compares the exact bytes it writes, one JSON
 * object per line. The fixture supplies a reporter and hands back the text written so far through
 * text(). The tests fill RunState and DiscoveryState themselves, because the reporter prints the
 * counts it is given and does not tally results. Each call returns a status for the write, and
 * run_finish() also carries the verdict on the run. The last test plugs in its own output to see
 * how the bytes are split into writes and how a write error comes back.
 */
#include "runner/report/json_reporter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reporter_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using runner::CheckDescriptor;
using runner::CheckOutcome;
using runner::Duration;

// The expected texts spell this name out, so a change here has to be made there as well.
constexpr const char* CHECK = "stream_and_hook_check_deliver_exactly_once";

CheckDescriptor registered_check() {
    CheckDescriptor d;
    d.name = CHECK;
    d.source_path = "tests\\stream_hook_race";
    d.start_line = 117;
    d.start_col = 4;
    d.end_line = 117;
    d.end_col = 46;
    d.kind = runner::CheckKind::Integration;
    return d;
}

// Only the name changes, so the position 117:4 to 117:46 still shows up when such a check is
// listed.
CheckDescriptor named(std::string name) {
    CheckDescriptor d = registered_check();
    d.name = std::move(name);
    return d;
}

using Fixture = ReporterFixture<runner::JsonReporter>;

TEST(JsonReporter, PassingRunOfTheRegisteredCheck) {
    Fixture f;
    runner::RunState state;
    const CheckDescriptor check = registered_check();
    ASSERT_TRUE(f.reporter->run_start(1, std::nullopt));
    ASSERT_TRUE(f.reporter->check_start(check));
    ASSERT_TRUE(f.reporter->check_result(check, CheckOutcome::ok(), std::nullopt, "", state));
    state.total = 1;
    state.passed = 1;
    state.exec_time = 21s + 500ms;
    const auto finished = f.reporter->run_finish(state);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished.value());
    EXPECT_EQ(
        f.text(),
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"stream_and_hook_check_deliver_exactly_once\" }\n"
        "{ \"type\": \"test\", \"name\": \"stream_and_hook_check_deliver_exactly_once\", \"event\": \"ok\" }\n"
        "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
        "\"filtered_out\": 0, \"exec_time\": 21.5 }\n");
}

TEST(JsonReporter, ListingOfTheRegisteredCheck) {
    Fixture f;
    ASSERT_TRUE(f.reporter->discovery_start());
    // The descriptor has no ignore message, which the listing writes as an empty string, while a
    // result line leaves the key out.
    ASSERT_TRUE(f.reporter->check_discovered(registered_check(), "test"));
    runner::DiscoveryState state;
    state.tests = 1;
    ASSERT_TRUE(f.reporter->discovery_finish(state));
    EXPECT_EQ(
        f.text(),
        "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"stream_and_hook_check_deliver_exactly_once\", "
        "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"tests\\\\stream_hook_race\", "
        "\"start_line\": 117, \"start_col\": 4, \"end_line\": 117, \"end_col\": 46 }\n"
        "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, \"total\": 1, "
        "\"ignored\": 0 }\n");
}

TEST(JsonReporter, DiscoveredBenchmarkAndIgnoredEntries) {
    Fixture f;
    CheckDescriptor d = named("b");
    d.ignore = true;
    d.ignore_message = "slow \"net\" \\ io";
    d.source_path = "src/b.cpp";
    ASSERT_TRUE(f.reporter->check_discovered(d, "benchmark"));
    runner::DiscoveryState state;
    // The counts come from the state, not from the one check listed above: total is 2 tests + 3
    // benchmarks = 5, and the ignored one is not added.
    state.tests = 2;
    state.benchmarks = 3;
    state.ignored = 1;
    ASSERT_TRUE(f.reporter->discovery_finish(state));
    EXPECT_EQ(f.text(),
              "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"b\", \"ignore\": true, "
              "\"ignore_message\": \"slow \\\"net\\\" \\\\ io\", \"source_path\": \"src/b.cpp\", "
              "\"start_line\": 117, \"start_col\": 4, \"end_line\": 117, \"end_col\": 46 }\n"
              "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 3, \"total\": 5, "
              "\"ignored\": 1 }\n");
}

TEST(JsonReporter, ResultLineByOutcome) {
    // Output of a passed check is written only if show_output is set and there is some; a failed
    // check's output does not need the option. Times are seconds without an exponent: 1500us gives
    // 0.0015, and Duration(1), one nanosecond, gives 0.000000001. In the last case 0xFF and the
    // 0xC3 with no continuation byte after it each turn into U+FFFD, so the line stays valid
    // UTF-8, while 0x1B gets a normal escape.
    const struct {
        const char* label;
        CheckOutcome outcome;
        std::optional<Duration> exec_time;
        std::string output;
        bool show_output;
        std::optional<std::string> ignore_message;
        std::string line;
    } cases[] = {
        {"ok hides its output",
         CheckOutcome::ok(),
         std::nullopt,
         "noise\n",
         false,
         {},
         R"({ "type": "test", "name": "c", "event": "ok" })"},
        {"ok shows its output on request",
         CheckOutcome::ok(),
         std::nullopt,
         "noise\n",
         true,
         {},
         R"({ "type": "test", "name": "c", "event": "ok", "stdout": "noise\n" })"},
        {"ok with time",
         CheckOutcome::ok(),
         3s,
         "",
         true,
         {},
         R"({ "type": "test", "name": "c", "event": "ok", "exec_time": 3 })"},
        {"failed without output",
         CheckOutcome::failed(),
         std::nullopt,
         "",
         false,
         {},
         R"({ "type": "test", "name": "c", "event": "failed" })"},
        {"failed with output",
         CheckOutcome::failed(),
         std::nullopt,
         "check failed\n",
         false,
         {},
         R"({ "type": "test", "name": "c", "event": "failed", "stdout": "check failed\n" })"},
        {"failed with message",
         CheckOutcome::failed_with_message("expected \"x\"\nfound y"),
         1500us,
         "out",
         false,
         {},
         R"({ "type": "test", "name": "c", "event": "failed", "exec_time": 0.0015, "stdout": "out", )"
         R"("message": "expected \"x\"\nfound y" })"},
        {"time limit",
         CheckOutcome::time_limit_exceeded(),
         Duration(1),
         "late",
         false,
         {},
         R"({ "type": "test", "name": "c", "event": "failed", "exec_time": 0.000000001, "stdout": "late", )"
         R"("reason": "time limit exceeded" })"},
        {"ignored without reason",
         CheckOutcome::ignored(),
         std::nullopt,
         "",
         false,
         {},
         R"({ "type": "test", "name": "c", "event": "ignored" })"},
        {"ignored with reason", CheckOutcome::ignored(), std::nullopt, "", false, "needs \"net\" \\ access",
         R"({ "type": "test", "name": "c", "event": "ignored", "message": "needs \"net\" \\ access" })"},
        {"ill-formed output",
         CheckOutcome::failed(),
         std::nullopt,
         "a\xFF\xC3z\x1b",
         false,
         {},
         "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"failed\", "
         "\"stdout\": \"a\xEF\xBF\xBD\xEF\xBF\xBDz\\u001b\" }"},
    };
    for (const auto& c : cases) {
        Fixture f;
        runner::RunState state;
        state.show_output = c.show_output;
        CheckDescriptor d = named("c");
        // The reason for ignoring a check travels in its descriptor; CheckOutcome::ignored() takes
        // none.
        d.ignore_message = c.ignore_message;
        ASSERT_TRUE(f.reporter->check_result(d, c.outcome, c.exec_time, c.output, state));
        EXPECT_EQ(f.text(), c.line + "\n") << c.label;
    }
}

TEST(JsonReporter, NamesAreEscapedByteByByte) {
    Fixture f;
    const CheckDescriptor d = named(
        "q\"b\\t\tn\nd\x7f"
        "e\x1bs/\xC3\xA9");
    ASSERT_TRUE(f.reporter->check_start(d));
    ASSERT_TRUE(f.reporter->check_timeout(d));
    // The last two bytes stand in an ordinary literal because a raw one would keep \xC3 as four
    // characters. Bytes from 0x80 up are not escaped, so they come out as they went in.
    const std::string name = R"(q\"b\\t\tn\nd\u007fe\u001bs/)"
                             "\xC3\xA9";
    EXPECT_EQ(f.text(), "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + name + "\" }\n" +
                            "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"" + name + "\" }\n");
}

TEST(JsonReporter, ShuffleSeedEndsTheSuiteStartedLine) {
    Fixture f;
    // 2^64 - 1 shows that the seed keeps all its digits; a double would round it to 2^64. Without
    // a seed, as in the first test, the key is absent.
    ASSERT_TRUE(f.reporter->run_start(7, 18446744073709551615u));
    EXPECT_EQ(f.text(),
              R"({ "type": "suite", "event": "started", "test_count": 7, "shuffle_seed": 18446744073709551615 })"
              "\n");
}

TEST(JsonReporter, FailedRunFinishes) {
    Fixture f;
    runner::RunState state;
    state.total = 4;
    state.passed = 1;
    state.failed = 2;
    state.ignored = 1;
    // exec_time is left unset, so the line has no such key. The 5 filtered out are apart from the
    // total: 1 + 2 + 1 = 4.
    state.filtered_out = 5;
    const auto finished = f.reporter->run_finish(state);
    ASSERT_TRUE(finished);
    // The line was written, so finished holds, but two failed checks make the verdict false.
    EXPECT_FALSE(finished.value());
    EXPECT_EQ(f.text(), R"({ "type": "suite", "event": "failed", "passed": 1, "failed": 2, "ignored": 1, )"
                        R"("measured": 0, "filtered_out": 5 })"
                        "\n");
}

TEST(JsonReporter, BenchmarkLine) {
    // The deviation is the spread max - min: 110 - 90.5 = 19.5. A mib_per_second of 0 drops the
    // key. The 2 s and the captured output passed below do not appear on a benchmark line.
    runner::BenchSummary bench{.sum = 3000, .min = 90.5, .max = 110, .median = 100.25, .mib_per_second = 0};
    Fixture f;
    ASSERT_TRUE(f.reporter->check_result(named("b"), CheckOutcome::measured(bench), 2s, "out", runner::RunState{}));
    bench.mib_per_second = 512;
    ASSERT_TRUE(f.reporter->check_result(named("b"), CheckOutcome::measured(bench), 2s, "out", runner::RunState{}));
    EXPECT_EQ(f.text(),
              R"({ "type": "bench", "name": "b", "median": 100.25, "deviation": 19.5 })"
              "\n"
              R"({ "type": "bench", "name": "b", "median": 100.25, "deviation": 19.5, "mib_per_second": 512 })"
              "\n");
}

TEST(JsonReporter, MergedTimes) {
    Fixture f;
    ASSERT_TRUE(f.reporter->merged_times(12.5, 0.1));
    EXPECT_EQ(f.text(), R"({ "type": "report", "total_time": 12.5, "compilation_time": 0.1 })"
                        "\n");
}

// Keeps each write apart, and refuses every write once told to.
class PieceOutput final : public runner::ReportOutput {
public:
    // Both references point at variables of the test, which must outlive the reporter that owns
    // this output. Holding refuse by reference lets the test turn refusal on after the reporter
    // has been built.
    explicit PieceOutput(std::vector<std::string>& pieces, const bool& refuse) : pieces_(pieces), refuse_(refuse) {}
    platform::Status write_all(std::string_view bytes) override {
        // Checked before the piece is stored, so a refused write adds nothing to the list.
        if (refuse_)
            return platform::OsError{"write", 0, "failed to write whole buffer", platform::ErrorKind::WriteZero};
        pieces_.emplace_back(bytes);
        return platform::success();
    }
    platform::Status flush() override { return platform::success(); }
    // Goes through write_all() so that coloured words are recorded and refused the same way; the
    // colour is dropped.
    platform::Status write_coloured(std::string_view word, runner::Colour, bool) override { return write_all(word); }

private:
    std::vector<std::string>& pieces_;
    const bool& refuse_;
};

TEST(JsonReporter, EachLineIsOneWriteAndWriteErrorsAreReturned) {
    std::vector<std::string> pieces;
    bool refuse = false;
    runner::JsonReporter reporter(std::make_unique<PieceOutput>(pieces, refuse));
    runner::RunState state;
    state.exec_time = 1s;
    ASSERT_TRUE(reporter.run_start(1, 3));
    ASSERT_TRUE(reporter.check_start(named("c")));
    ASSERT_TRUE(reporter.check_result(named("c"), CheckOutcome::failed_with_message("m"), 1s, "a\nb\n", state));
    ASSERT_TRUE(reporter.run_finish(state));
    // Four calls, four writes: a line sent in several pieces would raise the count.
    ASSERT_EQ(pieces.size(), 4u);
    for (const std::string& piece : pieces) {
        // The first newline found must be the last byte, so the newlines in the captured output
        // have to come out as escapes.
        EXPECT_EQ(piece.find('\n'), piece.size() - 1) << piece;
        EXPECT_TRUE(piece.starts_with("{ ") && piece.ends_with(" }\n")) << piece;
    }

    refuse = true;
    // The output's own error must come back with its message rather than be turned into a verdict
    // of false.
    const auto finished = reporter.run_finish(state);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message, "failed to write whole buffer");
    EXPECT_FALSE(reporter.check_start(named("c")));
}

}  // namespace
