/*
 * Writes the progress and results of a run as console text, in a pretty form with one line per
 * check and a terse form with one mark per check. The shared base supplies headings, sections and
 * the closing summary, and the two reporters decide when to use them. A run goes from run_start
 * through check_start and check_result to run_finish. In a serial run a heading is written at the
 * start and its result completes the line; in a parallel run both are written with the result.
 * Steps with several writes use SHR_TRY, which leaves the method at the first failed write.
 */
#include "runner/report/console_reporter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/check/time_limits.hpp"
#include "runner/text/utf8.hpp"

namespace runner {

namespace {

// Number of marks in a full terse row; progress_mark ends the row with a counter on reaching it.
constexpr std::size_t terse_line_marks = 87;

// Runs the pieces in order; the first error ends the operation.
#define SHR_TRY(expression)                                                \
    do {                                                                   \
        if (auto status_ = (expression); !status_) return status_.error(); \
    } while (false)

// The precision is passed through the asterisk in the format. snprintf limits the text to the
// buffer, including the terminating zero.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// The order decides when several properties hold: an ignored check gets no word at all, and an
// expected failure hides the compile words.
std::string mode_word(const CheckDescriptor& d) {
    if (d.ignore) return {};
    if (d.expected_failure.tag != ExpectedFailure::Tag::No) return "should panic";
    if (d.compile_fail) return "compile fail";
    if (d.no_run) return "compile";
    return {};
}

// Only a count of exactly 1 is singular, so zero gives "0 tests".
std::string count_noun(std::size_t count, std::string_view singular) {
    return std::to_string(count) + " " + std::string(singular) + (count == 1 ? "" : "s");
}

}  // namespace

// Splits a value into groups of three digits with two decimals. For 1234567.891 the billions are
// skipped, then 1, 234 and 567.89 are written, giving 1,234,567.89.
std::string thousands_form(double value) {
    static constexpr double powers[] = {1e9, 1e6, 1e3, 1};
    std::string out;
    bool written = false;
    for (double power : powers) {
        const bool last = power == 1;
        // Leading groups are skipped until one is at least 1. After that each group is written
        // even when it is zero, and the last is always written, so 0 gives 0.00.
        if (!(written || value / power >= 1 || last)) continue;
        if (last) {
            std::string group = fixed(value, 2);
            // Six characters are three digits, the point and two decimals. For 1005.5 the last
            // group 5.50 becomes 005.50, giving 1,005.50; without the padding it would read
            // 1,5.50.
            if (written && group.size() < 6) group.insert(0, 6 - group.size(), '0');
            out += group;
        } else {
            const auto whole = static_cast<std::uint64_t>(std::floor(value / power));
            std::string group = std::to_string(whole);
            if (written && group.size() < 3) group.insert(0, 3 - group.size(), '0');
            out += group + ",";
            // Keeps only what the groups still to come have to show.
            value = std::fmod(value, power);
        }
        written = true;
    }
    return out;
}

std::string benchmark_summary(const BenchSummary& bench) {
    std::string median = thousands_form(bench.median);
    // Right-aligns the median in 14 columns so that benchmark lines match up; 1,005.50 gets six
    // spaces in front. Longer texts are left uncut.
    if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
    std::string text = median + " ns/iter (+/- " + thousands_form(bench.max - bench.min) + ")";
    // A throughput of zero counts as not given and is left out.
    if (bench.mib_per_second != 0) text += " = " + std::to_string(bench.mib_per_second) + " MB/s";
    return text;
}

ConsoleReporterBase::ConsoleReporterBase(std::unique_ptr<ReportOutput> output, bool colour, std::size_t name_width,
                                         bool parallel)
    : colour_(colour), name_width_(name_width), parallel_(parallel), output_(std::move(output)) {}

IoStatus ConsoleReporterBase::check_discovered(const CheckDescriptor& descriptor, std::string_view kind_word) {
    return plain(descriptor.name + ": " + std::string(kind_word) + "\n");
}

// The seed is shown only when one was passed in, so a shuffled order can be repeated from the
// output.
IoStatus ConsoleReporterBase::run_start(std::size_t count, std::optional<std::uint64_t> seed) {
    std::string header = "\nrunning " + count_noun(count, "test");
    if (seed) header += " (shuffle seed: " + std::to_string(*seed) + ")";
    return plain(header + "\n");
}

IoStatus ConsoleReporterBase::check_timeout(const CheckDescriptor& descriptor) {
    return plain("test " + descriptor.name + " has been running for over " +
                 std::to_string(long_running_notice_after.count()) + " seconds\n");
}

IoStatus ConsoleReporterBase::merged_times(double total_seconds, double compilation_seconds) {
    return plain("all doctests ran in " + fixed(total_seconds, 2) + "s; merged doctests compilation took " +
                 fixed(compilation_seconds, 2) + "s\n");
}

IoStatus ConsoleReporterBase::check_heading(const CheckDescriptor& descriptor) {
    std::string name = descriptor.name;
    // Only benchmark names are padded to the common width, which lines up the figures that follow.
    // Longer names stay as they are.
    if (descriptor.is_benchmark && name.size() < name_width_) name.append(name_width_ - name.size(), ' ');
    std::string heading = "test " + name;
    if (const std::string mode = mode_word(descriptor); !mode.empty()) heading += " - " + mode;
    // The line is left open on purpose: the result has to be the next thing written.
    return plain(heading + " ... ");
}

// Writes the heading twice: first above the captured output, then above the list of names. The
// first block has nothing below its heading when no record has output.
IoStatus ConsoleReporterBase::section(std::string_view type_word, const std::vector<CapturedRecord>& records) {
    const std::string heading = "\n" + std::string(type_word) + ":\n";
    SHR_TRY(plain(heading));
    const bool any_output =
        std::any_of(records.begin(), records.end(), [](const auto& r) { return !r.output.empty(); });
    if (any_output) {
        SHR_TRY(plain("\n"));
        for (const auto& [descriptor, output] : records) {
            if (output.empty()) continue;
            // Captured output is raw bytes that need not be valid UTF-8, hence the lossy
            // conversion before it joins the text.
            SHR_TRY(plain("---- " + descriptor.name + " stdout ----\n" + to_utf8_lossy(output) + "\n"));
        }
    }
    SHR_TRY(plain(heading));
    // Sorting a copy of the names makes the list independent of the order in which checks
    // finished, and leaves the records above in their given order.
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record.descriptor.name);
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& name : names) list += "    " + name + "\n";
    return plain(list);
}

IoStatus ConsoleReporterBase::summary(const RunState& state) {
    SHR_TRY(plain("\ntest result: "));
    // The verdict depends on the failed count alone; ignored or filtered checks do not affect it.
    SHR_TRY(state.failed == 0 ? coloured("ok", GREEN) : coloured("FAILED", RED));
    std::string counts = ". " + std::to_string(state.passed) + " passed; " + std::to_string(state.failed) +
                         " failed; " + std::to_string(state.ignored) + " ignored; " + std::to_string(state.measured) +
                         " measured; " + std::to_string(state.filtered_out) + " filtered out";
    // Without a measured duration the line ends after the filtered count.
    if (state.exec_time) counts += "; finished in " + run_time_text(*state.exec_time);
    return plain(counts + "\n\n");
}

PrettyReporter::PrettyReporter(std::unique_ptr<ReportOutput> output, bool colour, std::size_t name_width, bool parallel,
                               std::optional<TimeLimits> time_limits)
    : ConsoleReporterBase(std::move(output), colour, name_width, parallel), time_limits_(std::move(time_limits)) {}

IoStatus PrettyReporter::discovery_finish(const DiscoveryState& state) {
    const std::string line = count_noun(state.tests, "test") + ", " + count_noun(state.benchmarks, "benchmark") + "\n";
    // The blank line separates the totals from the names listed before them, so it is dropped when
    // nothing was listed.
    return plain(state.tests == 0 && state.benchmarks == 0 ? line : "\n" + line);
}

IoStatus PrettyReporter::check_start(const CheckDescriptor& descriptor) {
    // With checks running side by side, an open heading could be followed by another check's text.
    // check_result therefore writes it in that case.
    return parallel_ ? platform::success() : check_heading(descriptor);
}

// Dereferences time_limits_ without a check, so it may be called only when limits are set, as
// check_result ensures.
IoStatus PrettyReporter::time_piece(const CheckDescriptor& descriptor, Duration time) {
    const std::string text = " <" + check_time_text(time) + ">";
    const TimeClass time_class_ = time_class(*time_limits_, descriptor.kind, time);
    // Critical times are red and warning times yellow. Other times, and all times when colour is
    // off, are written plainly.
    if (colour_ && time_class_ == TimeClass::Critical) return coloured(text, RED);
    if (colour_ && time_class_ == TimeClass::Warning) return coloured(text, YELLOW);
    return plain(text);
}

IoStatus PrettyReporter::check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                                      std::optional<Duration> exec_time, std::string_view, const RunState&) {
    // Supplies the heading that check_start held back in a parallel run; in a serial run it
    // already stands on the line.
    if (parallel_) SHR_TRY(check_heading(descriptor));
    switch (outcome.kind) {
        case CheckOutcome::Kind::Ok: SHR_TRY(coloured("ok", GREEN)); break;
        case CheckOutcome::Kind::Failed:
        case CheckOutcome::Kind::FailedWithMessage: SHR_TRY(coloured("FAILED", RED)); break;
        case CheckOutcome::Kind::TimeLimitExceeded: SHR_TRY(coloured("FAILED (time limit exceeded)", RED)); break;
        case CheckOutcome::Kind::Ignored:
            SHR_TRY(coloured(descriptor.ignore_message ? "ignored, " + *descriptor.ignore_message : "ignored", YELLOW));
            break;
        case CheckOutcome::Kind::Measured:
            SHR_TRY(coloured("bench", CYAN));
            SHR_TRY(plain(": " + benchmark_summary(outcome.bench)));
            break;
    }
    // Needs both the limits and a measured time. The piece goes before the line end, so it stays
    // on the check's own line.
    if (time_limits_ && exec_time) SHR_TRY(time_piece(descriptor, *exec_time));
    return plain("\n");
}

// Returns whether the run passed, or the error of the first write that failed. A failed check is
// thus an ordinary false result, not an error.
platform::Result<bool> PrettyReporter::run_finish(const RunState& state) {
    if (state.show_output) SHR_TRY(section("successes", state.successes));
    if (state.failed != 0) {
        // The failed count may come from only one of the two lists, so each is tested to avoid a
        // section without entries.
        if (!state.failures.empty()) SHR_TRY(section("failures", state.failures));
        if (!state.time_failures.empty()) SHR_TRY(section("failures (time limit exceeded)", state.time_failures));
    }
    SHR_TRY(summary(state));
    return state.failed == 0;
}

TerseReporter::TerseReporter(std::unique_ptr<ReportOutput> output, bool colour, std::size_t name_width, bool parallel)
    : ConsoleReporterBase(std::move(output), colour, name_width, parallel) {}

IoStatus TerseReporter::run_start(std::size_t count, std::optional<std::uint64_t> seed) {
    // Kept as the total for the progress counters, so this call must come before the first mark.
    announced_ = count;
    return ConsoleReporterBase::run_start(count, seed);
}

IoStatus TerseReporter::check_start(const CheckDescriptor& descriptor) {
    // Ordinary checks get just a mark later, so only benchmarks need a heading, and only in a
    // serial run.
    return !parallel_ && descriptor.is_benchmark ? check_heading(descriptor) : platform::success();
}

IoStatus TerseReporter::progress_counter() {
    // The counter ends the row, so the next mark starts at the first column again. With 87 of 200
    // written, the row ends in " 87/200".
    column_ = 0;
    return plain(" " + std::to_string(written_) + "/" + std::to_string(announced_) + "\n");
}

IoStatus TerseReporter::progress_mark(std::string_view mark, Colour colour) {
    SHR_TRY(coloured(mark, colour));
    // Counted before the row test, so a counter written right after includes this mark.
    ++written_;
    if (++column_ == terse_line_marks) return progress_counter();
    return platform::success();
}

IoStatus TerseReporter::check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                                     std::optional<Duration>, std::string_view, const RunState&) {
    switch (outcome.kind) {
        case CheckOutcome::Kind::Ok: return progress_mark(".", GREEN);
        case CheckOutcome::Kind::Ignored: return progress_mark("i", YELLOW);
        case CheckOutcome::Kind::Failed:
        case CheckOutcome::Kind::FailedWithMessage:
        case CheckOutcome::Kind::TimeLimitExceeded:
            // Closes a row in progress so that the failed name starts on its own line. After three
            // marks of ten this writes " 3/10"; the failure is counted only afterwards. At column
            // 0 the cursor is already at a line start.
            if (column_ != 0) SHR_TRY(progress_counter());
            ++written_;
            SHR_TRY(plain(descriptor.name + " --- "));
            SHR_TRY(coloured("FAILED", RED));
            return plain("\n");
        case CheckOutcome::Kind::Measured:
            // A serial run wrote this heading in check_start, so writing it here as well would
            // show it twice.
            if (parallel_) SHR_TRY(check_heading(descriptor));
            SHR_TRY(coloured("bench", CYAN));
            return plain(": " + benchmark_summary(outcome.bench) + "\n");
    }
    return platform::success();
}

platform::Result<bool> TerseReporter::run_finish(const RunState& state) {
    if (state.show_output) SHR_TRY(section("successes", state.successes));
    if (state.failed != 0) SHR_TRY(section("failures", state.failures));
    SHR_TRY(summary(state));
    // The mark for an ignored check has no room for its reason. When the run announced a single
    // check and it was ignored with a message, the message is added after the summary.
    if (announced_ == 1 && state.ignores.size() == 1 && state.ignores.front().descriptor.ignore_message) {
        const CheckDescriptor& d = state.ignores.front().descriptor;
        SHR_TRY(plain("test: " + d.name + ", ignore_message: " + *d.ignore_message + "\n\n"));
    }
    return state.failed == 0;
}

}  // namespace runner
