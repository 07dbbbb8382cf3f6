/*
 * Turns a snapshot of the campaign into a line of text and decides when that line is written.
 * show() builds the text with progress_text(), which works out the rate and the time left and
 * leaves the wording of times to time_text(). Two members carry over between calls: drawn_ tells
 * finish() whether there is a line to erase, and next_plain_ tells show() when the next plain line
 * is due.
 */
#include "stress/progress_line.hpp"

#include <charconv>

namespace stress {

namespace {

// Carriage return, then erase to the end of the line.
constexpr std::string_view redraw = "\r\x1b[K";

double seconds_of(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string one_decimal(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

std::string two_digits(long long value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

std::string time_text(Clock::duration duration) {
    // Clamped at zero, since the time left goes negative once a plan runs past its duration.
    const long long seconds =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min " + two_digits(seconds % 60) + " s";
    // 3725 s gives 3725 / 3600 = 1 and 3725 / 60 % 60 = 2, so "1 h 02 min"; the last 5 s are
    // dropped.
    return std::to_string(seconds / 3600) + " h " + two_digits(seconds / 60 % 60) + " min";
}

std::string progress_text(const ProgressSnapshot& snapshot) {
    const double elapsed = seconds_of(snapshot.elapsed);
    const double rate = elapsed > 0 ? static_cast<double>(snapshot.done) / elapsed : 0;
    std::string text = std::to_string(snapshot.done);
    if (snapshot.total) text += "/" + std::to_string(*snapshot.total);
    text += " runs, " + one_decimal(rate) +
            " runs/s, violations: " + std::to_string(snapshot.counts[RunClass::Duplicate]) + " duplicate, " +
            std::to_string(snapshot.counts[RunClass::Lost]) + " lost, " + std::to_string(snapshot.counts.other()) +
            " other, ";
    if (snapshot.duration) return text + time_text(*snapshot.duration - snapshot.elapsed) + " left";
    if (!snapshot.total || rate <= 0) return text + "time left unknown";
    // Both counts are unsigned, so done is capped at the total to keep the difference from
    // wrapping. With 37 of 200 done at 3.1 runs/s, 163 / 3.1 is about 52.6, shown as 52 s.
    const double left = static_cast<double>(*snapshot.total - std::min(snapshot.done, *snapshot.total)) / rate;
    return text + "about " +
           time_text(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left))) + " left";
}

ProgressLine::ProgressLine(bool terminal, Writer write, Clock::duration plain_interval)
    : terminal_(terminal), write_(std::move(write)), plain_interval_(plain_interval), next_plain_(plain_interval) {}

void ProgressLine::show(const ProgressSnapshot& snapshot) {
    if (terminal_) {
        write_(std::string(redraw) + progress_text(snapshot));
        drawn_ = true;
    } else if (snapshot.elapsed >= next_plain_) {
        // One line is written however late the call comes: at 12 s with a 5 s interval, the due
        // time then moves from 5 to 15.
        write_(progress_text(snapshot) + "\n");
        while (next_plain_ <= snapshot.elapsed) next_plain_ += plain_interval_;
    }
}

void ProgressLine::finish() {
    if (drawn_) write_(redraw);
    drawn_ = false;
}

}  // namespace stress
