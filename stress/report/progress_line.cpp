/*
 * Words the progress of a campaign and decides when and how it is written. progress_text is a pure
 * function of a snapshot and a width; ProgressLine adds the state. On a terminal, show redraws one
 * line and remembers it, so that above can put another line over it and finish can erase it.
 * Elsewhere, show writes whole lines at intervals of the snapshot's elapsed time, not of a clock
 * read here.
 */
#include "stress/report/progress_line.hpp"

#include <algorithm>
#include <charconv>

namespace stress {

namespace {

// Carriage return, then erase to the end of the line.
constexpr std::string_view redraw = "\r\x1b[K";

double seconds_of(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string one_decimal(double value) {
    char buffer[32];
    // to_chars writes no terminating null, so the text ends at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

std::string two_digits(long long value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

std::string time_text(Clock::duration duration) {
    // A duration already overrun would be negative and is shown as "0 s". Otherwise 190 s gives "3
    // min 10 s" and 3720 s gives "1 h 02 min"; fractions are dropped.
    const long long seconds =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min " + two_digits(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + two_digits(seconds / 60 % 60) + " min";
}

std::string progress_text(const ProgressSnapshot& snapshot, std::size_t columns) {
    const double elapsed = seconds_of(snapshot.elapsed);
    const double rate = elapsed > 0 ? static_cast<double>(snapshot.done) / elapsed : 0;
    std::string done = std::to_string(snapshot.done);
    if (snapshot.total) done += "/" + std::to_string(*snapshot.total);
    const std::string duplicate = std::to_string(snapshot.counts[RunClass::Duplicate]);
    const std::string lost = std::to_string(snapshot.counts[RunClass::Lost]);
    const std::string other = std::to_string(snapshot.counts.other());
    std::string left;
    // A requested duration takes precedence over a run count, and its time left is exact, hence no
    // "about".
    if (snapshot.duration) {
        left = time_text(*snapshot.duration - snapshot.elapsed) + " left";
    } else if (!snapshot.total || rate <= 0) {
        left = "time left unknown";
    } else {
        // At 3.1 runs/s, 37 of 200 leaves 163 / 3.1 = 52.6, shown as "about 52 s left". The min
        // keeps the unsigned subtraction from wrapping if more runs are done than were asked for.
        const double seconds = static_cast<double>(*snapshot.total - std::min(snapshot.done, *snapshot.total)) / rate;
        left = "about " +
               time_text(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))) + " left";
    }
    const std::string counts = duplicate + " duplicate, " + lost + " lost, " + other + " other";
    // From the fullest to the shortest; the first that fits is shown.
    const std::string forms[] = {
        done + " runs, " + one_decimal(rate) + " runs/s, violations: " + duplicate + " duplicate, " + lost +
            " lost, other: " + other + ", " + left,
        done + " runs, violations: " + duplicate + " duplicate, " + lost + " lost, other: " + other + ", " + left,
        done + " runs, " + counts + ", " + left,
        done + " runs, " + counts,
        done + ", " + duplicate + " dup, " + lost + " lost, " + other + " other",
    };
    for (const auto& form : forms) {
        if (form.size() <= columns) return form;
    }
    // Not even the shortest form fits, so it is cut.
    return forms[std::size(forms) - 1].substr(0, columns);
}

// Columns are raised to at least 2 before one is taken off, so at least one remains. The first
// plain line waits a full interval.
ProgressLine::ProgressLine(bool terminal, Writer write, std::size_t columns, Clock::duration plain_interval)
    : terminal_(terminal),
      write_(std::move(write)),
      plain_interval_(plain_interval),
      next_plain_(plain_interval),
      columns_(std::max<std::size_t>(columns, 2) - 1) {}

void ProgressLine::show(const ProgressSnapshot& snapshot) {
    if (terminal_) {
        last_ = progress_text(snapshot, columns_);
        write_(std::string(redraw) + last_);
        drawn_ = true;
    } else if (snapshot.elapsed >= next_plain_) {
        // After a long gap one line is written, not one for each interval missed: at 12 s with a 5
        // s interval, the next is due at 15 s. The interval must be above zero for the loop to
        // end.
        write_(progress_text(snapshot) + "\n");
        while (next_plain_ <= snapshot.elapsed) next_plain_ += plain_interval_;
    }
}

void ProgressLine::above(std::string_view line) {
    if (!drawn_) {
        write_(std::string(line) + "\n");
        return;
    }
    // Erases the progress line, writes the new line in its place, and draws the remembered text
    // again below it.
    write_(std::string(redraw) + std::string(line) + "\n" + last_);
}

void ProgressLine::finish() {
    // Once drawn_ is false, above writes plain lines again until the next show on a terminal.
    if (drawn_) write_(redraw);
    drawn_ = false;
}

}  // namespace stress
