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

#include "stress/classification.hpp"

namespace stress {

using Clock = std::chrono::steady_clock;

struct ProgressSnapshot {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;       // a run count was asked for
    std::optional<Clock::duration> duration;  // a duration was asked for
    Clock::duration elapsed{};
    ClassCounts counts;
};

// "37/200 runs, 3.1 runs/s, violations: 1 duplicate, 0 lost, 2 other, about 52 s left",
// or with a duration "37 runs, 3.1 runs/s, violations: ..., 48 s left".
std::string progress_text(const ProgressSnapshot& snapshot);

// "52 s", "3 min 10 s", "1 h 02 min".
std::string time_text(Clock::duration duration);

class ProgressLine {
public:
    using Writer = std::function<void(std::string_view)>;
    // `terminal`: redraw in place; else a line when `plain_interval` has passed since the last.
    ProgressLine(bool terminal, Writer write, Clock::duration plain_interval = std::chrono::seconds(5));

    void show(const ProgressSnapshot& snapshot);
    // Clears a redrawn line, so what follows starts on a clean line.
    void finish();

private:
    bool terminal_;
    Writer write_;
    Clock::duration plain_interval_;
    Clock::duration next_plain_;
    bool drawn_ = false;
};

}  // namespace stress
