// The progress shown on standard error while runs go on: on a terminal one
// line redrawn in place; elsewhere a plain line every few seconds, so a log
// gets a trace without a flood.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "stress/records/types/classification.hpp"

namespace stress {

using Clock = std::chrono::steady_clock;

struct ProgressSnapshot {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;       // a run count was asked for
    std::optional<Clock::duration> duration;  // a duration was asked for
    Clock::duration elapsed{};
    ClassCounts counts;
};

// "37/200 runs, 3.1 runs/s, violations: 1 duplicate, 0 lost, other: 2, about 52 s left",
// or with a duration "37 runs, 3.1 runs/s, violations: ..., 48 s left". Narrower
// than `columns`: the rate goes first, then the labels, then the time left,
// then the words are cut ("37/200, 1 dup, 0 lost, 2 other"); what still does
// not fit is cut at the width.
std::string progress_text(const ProgressSnapshot& snapshot, std::size_t columns = 200);

// "52 s", "3 min 10 s", "1 h 02 min".
std::string time_text(Clock::duration duration);

class ProgressLine {
public:
    using Writer = std::function<void(std::string_view)>;
    // `terminal`: redraw in place, within `columns` less one (so the cursor
    // never wraps); else a line when `plain_interval` has passed since the last.
    ProgressLine(bool terminal, Writer write, std::size_t columns = 80,
                 Clock::duration plain_interval = std::chrono::seconds(5));

    void show(const ProgressSnapshot& snapshot);
    // Writes a whole line above the progress line, which is drawn again below it.
    void above(std::string_view line);
    // Clears a redrawn line, so what follows starts on a clean line.
    void finish();

private:
    bool terminal_;
    Writer write_;
    Clock::duration plain_interval_;
    Clock::duration next_plain_;
    std::size_t columns_;
    bool drawn_ = false;
    std::string last_;  // the progress text last drawn
};

}  // namespace stress
