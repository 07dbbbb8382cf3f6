/*
 * Pins the checks that turn the outputs and exit codes of a race run into a verdict, along with
 * the exact text of their failures. A failed check throws, so tests can run it through one helper
 * and compare a single string for pass and failure alike. The exactly-once check wants the matches
 * in both outputs to add up to 1, and judge applies it and the exit status checks to a whole
 * observation. Long output is cut before it enters a message, which the last tests hold to a size
 * bound.
 */
#include "race_check/verdict.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "product/contract.hpp"
#include "race_check/types/shown_text.hpp"
#include "runner/failure/failure.hpp"
#include "tests/unit/raised_text.hpp"

namespace race_check {
namespace {

// A check that raises nothing yields "<passed>", so a table can list passing and failing cases in
// the same column.
std::string raised_message(const std::function<void()>& assertion) {
    return raised_failure(assertion).value_or("<passed>");
}

TEST(CountOccurrences, CountsNonOverlappingCaseSensitiveMatches) {
    struct Case {
        std::string text, body;
        std::size_t count;
    };
    // The search resumes after the end of a match: "aaaa" holds "aa" twice, not three times, and
    // "aaa" once. Matches are plain substrings, not whole lines or words, so RACE_TOKEN_1 is also
    // counted inside RACE_TOKEN_12.
    const Case cases[] = {
        {"", "B", 0},
        {"B", "B", 1},
        {"xB\nyB\n", "B", 2},
        {"aaaa", "aa", 2},
        {"aaa", "aa", 1},
        {"abab", "aba", 1},
        {"body", "BODY", 0},
        {"RACE_TOKEN_1\n", "RACE_TOKEN_12", 0},
        {"RACE_TOKEN_12", "RACE_TOKEN_1", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(count_occurrences(c.text, c.body), c.count) << c.text << " / " << c.body;
}

TEST(ExactlyOnce, OneDeliveryOnEitherSidePasses) {
    EXPECT_EQ(raised_message([] { assert_exactly_once("B", "B\n", ""); }), "<passed>");
    EXPECT_EQ(raised_message([] { assert_exactly_once("B", "", "B\n"); }), "<passed>");
    EXPECT_EQ(raised_message([] { assert_exactly_once("B", "x\nB\ny\n", "other\n"); }), "<passed>");
}

TEST(ExactlyOnce, FailureMessageShowsBothCountsAndBothOutputsQuoted) {
    struct Case {
        std::string stream, hook, message;
    };
    // The left value is the sum of both counts, so one delivery on each side gives 2 and fails
    // just as two on one side do. No delivery gives 0 and fails too. The last row shows that
    // quotes and line ends inside an output are escaped.
    const Case cases[] = {
        {"RACE_TOKEN_b\n", "RACE_TOKEN_b\n",
         "assertion `left == right` failed: exactly-once invariant violated: stream_count=1 hook_count=1 "
         "(expected total=1)\n"
         "stream stdout: \"RACE_TOKEN_b\\n\"\n"
         "hook stdout: \"RACE_TOKEN_b\\n\"\n"
         "  left: 2\n"
         " right: 1"},
        {"", "",
         "assertion `left == right` failed: exactly-once invariant violated: stream_count=0 hook_count=0 "
         "(expected total=1)\n"
         "stream stdout: \"\"\n"
         "hook stdout: \"\"\n"
         "  left: 0\n"
         " right: 1"},
        {"RACE_TOKEN_b\nRACE_TOKEN_b\n", "",
         "assertion `left == right` failed: exactly-once invariant violated: stream_count=2 hook_count=0 "
         "(expected total=1)\n"
         "stream stdout: \"RACE_TOKEN_b\\nRACE_TOKEN_b\\n\"\n"
         "hook stdout: \"\"\n"
         "  left: 2\n"
         " right: 1"},
        {"x\n", "say \"hi\"\r\n",
         "assertion `left == right` failed: exactly-once invariant violated: stream_count=0 hook_count=0 "
         "(expected total=1)\n"
         "stream stdout: \"x\\n\"\n"
         "hook stdout: \"say \\\"hi\\\"\\r\\n\"\n"
         "  left: 0\n"
         " right: 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raised_message([&] { assert_exactly_once("RACE_TOKEN_b", c.stream, c.hook); }), c.message);
    }
}

TEST(ExactlyOnce, TwoLinesOfListenerOutputAreQuotedOnOneLine) {
    // The hook output adds a second match, which makes the check fail and so produce a message to
    // look at.
    const std::string message = raised_message([] { assert_exactly_once("B", "x\nB\n", "B"); });
    EXPECT_NE(message.find("\nstream stdout: \"x\\nB\\n\"\n"), std::string::npos) << message;
}

TEST(ExitStatusAssertions, ZeroPassesAnythingElseFailsWithTheValues) {
    EXPECT_EQ(raised_message([] { assert_hook_check_succeeded(0); }), "<passed>");
    EXPECT_EQ(raised_message([] { assert_send_succeeded(0, "warning\n"); }), "<passed>");
    EXPECT_EQ(raised_message([] { assert_hook_check_succeeded(3); }),
              "assertion `left == right` failed: hook-check must always exit 0\n  left: 3\n right: 0");
    EXPECT_EQ(raised_message([] { assert_hook_check_succeeded(-1); }),
              "assertion `left == right` failed: hook-check must always exit 0\n  left: -1\n right: 0");
    // Standard error goes into the message unquoted, so its own line end and the one the message
    // adds leave an empty line before the values.
    EXPECT_EQ(raised_message([] { assert_send_succeeded(1, "boom\n"); }),
              "assertion `left == right` failed: send must exit 0; stderr: boom\n\n  left: 1\n right: 0");
    // The byte \xFF is not valid UTF-8 and comes out as U+FFFD, while the quotes around x stay
    // unescaped.
    EXPECT_EQ(
        raised_message([] { assert_send_succeeded(2, "bad \xFF \"x\""); }),
        "assertion `left == right` failed: send must exit 0; stderr: bad \xEF\xBF\xBD \"x\"\n  left: 2\n right: 0");
}

TEST(ExitStatusAssertions, FailureCarriesTheCallersLocation) {
    try {
        assert_hook_check_succeeded(3);
        FAIL() << "no failure was raised";
    } catch (const runner::Failure& failure) {
        // This test's own file name does not contain "verdict.cpp", so a location in the test file
        // would not satisfy the search.
        EXPECT_NE(std::string(failure.location().file_name()).find("verdict.cpp"), std::string::npos);
    }
}

TEST(Judge, AssertsWhatTheRunReachedInTheScenarioOrder) {
    // The standard error text is set even when send exits 0, so the passing case also shows that
    // output there is no failure by itself.
    const auto observed = [](RaceStage stage, std::optional<int> send, std::optional<int> hook, std::string stream) {
        RaceObservation o;
        o.stage = stage;
        o.body = "B";
        o.send_exit_code = send;
        o.send_stderr = "boom\n";
        o.hook_exit_code = hook;
        o.stream_output = std::move(stream);
        return o;
    };
    struct Case {
        RaceObservation observation;
        std::string message;
    };
    // In the second and third rows the stream is empty as well, which would break the exactly-once
    // rule, yet the message names the exit status: the earlier step is judged first. The second
    // row has no hook exit code, because that run ended at the send stage.
    const Case cases[] = {
        {observed(RaceStage::Done, 0, 0, "B\n"), "<passed>"},
        {observed(RaceStage::Send, 1, std::nullopt, ""),
         "assertion `left == right` failed: send must exit 0; stderr: boom\n\n  left: 1\n right: 0"},
        {observed(RaceStage::HookCheck, 0, 3, ""),
         "assertion `left == right` failed: hook-check must always exit 0\n  left: 3\n right: 0"},
        {observed(RaceStage::Done, 0, 0, "B\nB\n"),
         "assertion `left == right` failed: exactly-once invariant violated: stream_count=2 hook_count=0 "
         "(expected total=1)\nstream stdout: \"B\\nB\\n\"\nhook stdout: \"\"\n  left: 2\n right: 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(raised_message([&] { judge(c.observation); }), c.message);
}

TEST(ShownText, ProductTextIsCutAtTheLimitWithTheBytesLeftOutCounted) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string raw, quoted;
    };
    // The limit counts bytes of the original text, so added quotes and escapes do not use it up.
    // In the last row the text has 5 bytes and a cut at 3 would split the two-byte character, so 2
    // are kept and 3 are reported as left out.
    const Case cases[] = {
        {"abc", 3, "abc", "\"abc\""},
        {"abcd", 3, "abc [1 more bytes left out]", "\"abc\" [1 more bytes left out]"},
        {"a\nb\xFF", 8, "a\nb\xEF\xBF\xBD", "\"a\\nb\xEF\xBF\xBD\""},
        // A cut inside a UTF-8 sequence moves back to its start.
        {"ab\xC3\xA9z", 3, "ab [3 more bytes left out]", "\"ab\" [3 more bytes left out]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_raw(c.text, c.limit), c.raw) << c.text;
        EXPECT_EQ(shown_quoted(c.text, c.limit), c.quoted) << c.text;
    }
}

TEST(ExactlyOnce, AFloodOfOutputIsCutInTheMessage) {
    // One mebibyte without a single B: the failure comes from the two matches in the hook output.
    const std::string flood(1 << 20, 'x');
    const std::string message = raised_message([&] { assert_exactly_once("B", flood, "B B"); });
    EXPECT_NE(message.find("stream_count=0 hook_count=2"), std::string::npos);
    // The flood is ASCII, so the cut falls exactly at the limit and the number left out is the
    // plain difference. The note stands after the closing quote, and the short hook output is
    // still shown whole.
    EXPECT_NE(message.find("\" [" + std::to_string(flood.size() - product::shown_text_limit) +
                           " more bytes left out]\nhook stdout: \"B B\""),
              std::string::npos);
    // One limit covers the part of the flood that is kept, and the other leaves room for the rest
    // of the message.
    EXPECT_LT(message.size(), 2 * product::shown_text_limit);
}

TEST(SendStatus, AFloodOfStandardErrorIsCutInTheMessage) {
    const std::string flood(1 << 20, 'e');
    const std::string message = raised_message([&] { assert_send_succeeded(1, flood); });
    // The values must still follow the cut text, so a flood cannot push the exit code out of the
    // message.
    EXPECT_NE(message.find(" more bytes left out]\n  left: 1"), std::string::npos);
    EXPECT_LT(message.size(), 2 * product::shown_text_limit);
}

}  // namespace
}  // namespace race_check
