// The progress line: its text, when it is drawn, and a line written above it.
#include "stress/report/progress_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace stress {
namespace {

TEST(ProgressLine, TextByRunCountAndByDuration) {
    // 30 runs in 10 s make 3.0 runs/s. The 170 runs left would take 56.67 s, which the text cuts
    // to 56. The setup failure appears under "other".
    ProgressSnapshot snapshot;
    snapshot.done = 30;
    snapshot.total = 200;
    snapshot.elapsed = std::chrono::seconds(10);
    snapshot.counts.add(RunClass::Duplicate, 2);
    snapshot.counts.add(RunClass::SetupFailure);
    EXPECT_EQ(progress_text(snapshot),
              "30/200 runs, 3.0 runs/s, violations: 2 duplicate, 0 lost, other: 1, about 56 s left");
    // Narrower: the rate goes, then the labels, then the time left, then the words are cut.
    const struct {
        // The full text has 83 characters, so 79 columns already drop the rate. The shorter forms
        // take 71, 58, 41 and 30 characters; at 20 columns even the shortest is cut inside "lost".
        std::size_t columns;
        std::string text;
    } narrower[] = {
        {79, "30/200 runs, violations: 2 duplicate, 0 lost, other: 1, about 56 s left"},
        {60, "30/200 runs, 2 duplicate, 0 lost, 1 other, about 56 s left"},
        {50, "30/200 runs, 2 duplicate, 0 lost, 1 other"},
        {39, "30/200, 2 dup, 0 lost, 1 other"},
        {20, "30/200, 2 dup, 0 los"},
    };
    for (const auto& c : narrower) EXPECT_EQ(progress_text(snapshot, c.columns), c.text) << c.columns;
    snapshot.total.reset();
    // With a duration and no total, the time left is 10 min less the 10 s elapsed, so it needs no
    // rate and no "about".
    snapshot.duration = std::chrono::minutes(10);
    EXPECT_EQ(progress_text(snapshot),
              "30 runs, 3.0 runs/s, violations: 2 duplicate, 0 lost, other: 1, 9 min 50 s left");
    snapshot.duration.reset();
    snapshot.total = 10;
    // With nothing done the rate is zero and there is nothing to divide by, so the time left is
    // unknown.
    snapshot.done = 0;
    EXPECT_EQ(progress_text(snapshot),
              "0/10 runs, 0.0 runs/s, violations: 2 duplicate, 0 lost, other: 1, time left unknown");
    // 3725 s is 1 h 2 min 5 s: the seconds are dropped and the minutes padded to two digits.
    EXPECT_EQ(time_text(std::chrono::seconds(3725)), "1 h 02 min");
}

TEST(ProgressLine, RedrawnOnATerminalPlainEveryIntervalElsewhere) {
    std::string terminal_out, plain_out;
    ProgressLine terminal(true, [&](std::string_view text) { terminal_out += text; });
    ProgressLine plain(
        false, [&](std::string_view text) { plain_out += text; }, 80, std::chrono::seconds(5));
    ProgressSnapshot snapshot;
    snapshot.total = 100;
    // One run ends per second. The plain line comes at 5 s and 10 s; 12 s is short of the next
    // interval, and finish adds no line of its own.
    for (int second = 1; second <= 12; ++second) {
        snapshot.elapsed = std::chrono::seconds(second);
        snapshot.done = static_cast<std::uint64_t>(second);
        terminal.show(snapshot);
        plain.show(snapshot);
    }
    terminal.finish();
    plain.finish();
    EXPECT_EQ(plain_out,
              "5/100 runs, 1.0 runs/s, violations: 0 duplicate, 0 lost, other: 0, about 1 min 35 s left\n"
              "10/100 runs, 1.0 runs/s, violations: 0 duplicate, 0 lost, other: 0, about 1 min 30 s left\n");
    EXPECT_TRUE(terminal_out.starts_with("\r\x1b[K1/100 runs,"));
    // finish returns to the line's start and erases it, so later output begins on a clean row.
    EXPECT_TRUE(terminal_out.ends_with("left\r\x1b[K"));
    EXPECT_EQ(terminal_out.find('\n'), std::string::npos);
}

TEST(ProgressLine, ALineAboveIsWrittenWholeAndTheProgressDrawnAgainBelowIt) {
    std::string terminal_out, plain_out;
    ProgressLine terminal(
        true, [&](std::string_view text) { terminal_out += text; }, 40);
    ProgressLine plain(false, [&](std::string_view text) { plain_out += text; });
    ProgressSnapshot snapshot;
    snapshot.total = 9;
    snapshot.done = 1;
    terminal.show(snapshot);
    // Drops what show drew, so the comparison below sees just what above writes.
    terminal_out.clear();
    terminal.above("violation: run 3");
    plain.above("violation: run 3");
    EXPECT_EQ(terminal_out, "\r\x1b[Kviolation: run 3\n1/9 runs, 0 duplicate, 0 lost, 0 other");
    EXPECT_EQ(plain_out, "violation: run 3\n");
}

}  // namespace
}  // namespace stress
