/*
 * Turns each reporter call into one JSON object, adding the members in the order the line shows
 * them, and hands the finished line to the output. Nothing is remembered from one call to the
 * next: a line is built from the arguments of its own call, and the running counts arrive in the
 * state that the caller passes in. Members that may be missing are added by separate conditional
 * steps on a named object, the fixed ones in a single chain. A failed write becomes the result of
 * the call.
 */
#include "runner/report/json_reporter.hpp"

#include <string>
#include <utility>

#include "runner/text/decimal.hpp"
#include "runner/text/json_object.hpp"
#include "runner/text/utf8.hpp"

namespace runner {

namespace {

// Each line of the report is one spaced object.
JsonObject line_object() { return JsonObject(JsonObject::Layout::Spaced); }

}  // namespace

JsonReporter::JsonReporter(std::unique_ptr<ReportOutput> output) : output_(std::move(output)) {}

IoStatus JsonReporter::discovery_start() {
    return output_->write_all(line_object().word("type", "suite").word("event", "discovery").line());
}

IoStatus JsonReporter::check_discovered(const CheckDescriptor& descriptor, std::string_view kind_word) {
    return output_->write_all(line_object()
                                  .word("type", kind_word)
                                  .word("event", "discovered")
                                  .text("name", descriptor.name)
                                  .boolean("ignore", descriptor.ignore)
                                  .text("ignore_message", descriptor.ignore_message.value_or(""))
                                  .text("source_path", descriptor.source_path)
                                  .integer("start_line", descriptor.start_line)
                                  .integer("start_col", descriptor.start_col)
                                  .integer("end_line", descriptor.end_line)
                                  .integer("end_col", descriptor.end_col)
                                  .line());
}

IoStatus JsonReporter::discovery_finish(const DiscoveryState& state) {
    // The total is summed here from tests and benchmarks; ignored is no part of the sum, so 3
    // tests, 2 benchmarks and 1 ignored give a total of 5.
    return output_->write_all(line_object()
                                  .word("type", "suite")
                                  .word("event", "completed")
                                  .integer("tests", state.tests)
                                  .integer("benchmarks", state.benchmarks)
                                  .integer("total", state.tests + state.benchmarks)
                                  .integer("ignored", state.ignored)
                                  .line());
}

IoStatus JsonReporter::run_start(std::size_t count, std::optional<std::uint64_t> seed) {
    JsonObject line = line_object();
    line.word("type", "suite").word("event", "started").integer("test_count", count);
    // The test is for the presence of a seed, not its value, so a seed of 0 is still written.
    if (seed) line.integer("shuffle_seed", *seed);
    return output_->write_all(line.line());
}

IoStatus JsonReporter::check_start(const CheckDescriptor& descriptor) {
    return output_->write_all(
        line_object().word("type", "test").word("event", "started").text("name", descriptor.name).line());
}

IoStatus JsonReporter::check_timeout(const CheckDescriptor& descriptor) {
    return output_->write_all(
        line_object().word("type", "test").word("event", "timeout").text("name", descriptor.name).line());
}

IoStatus JsonReporter::check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                                    std::optional<Duration> exec_time, std::string_view output, const RunState& state) {
    using Kind = CheckOutcome::Kind;
    JsonObject line = line_object();
    // Measurements are finished and returned here because the event choice further down has no
    // case for them and would label them "failed". The execution time and the captured output of a
    // benchmark are not reported.
    if (outcome.kind == Kind::Measured) {
        const BenchSummary& bench = outcome.bench;
        // The deviation is the whole spread between the slowest and the fastest sample: a max of
        // 130 and a min of 100 give 30. The line has no "event" member.
        line.word("type", "bench")
            .text("name", descriptor.name)
            .number("median", bench.median)
            .number("deviation", bench.max - bench.min);
        if (bench.mib_per_second != 0) line.integer("mib_per_second", bench.mib_per_second);
        return output_->write_all(line.line());
    }

    // Every kind other than Ok and Ignored ends up as "failed" here, so a plain failure, one with
    // a message and an exceeded time limit share the event and differ just in the members added
    // below. A new outcome kind would also read as "failed" until it gets its own case.
    const char* event = outcome.kind == Kind::Ok ? "ok" : outcome.kind == Kind::Ignored ? "ignored" : "failed";
    line.word("type", "test").text("name", descriptor.name).word("event", event);
    if (exec_time) line.seconds("exec_time", *exec_time);
    // The show_output setting matters only for a check that passed; other outcomes show what they
    // captured regardless. The captured bytes need not be valid UTF-8, which a JSON string
    // requires, so they are decoded first.
    if (!output.empty() && (outcome.kind != Kind::Ok || state.show_output)) line.text("stdout", to_utf8_lossy(output));
    // This condition and the two after it test different kinds, so a line gets at most one of them
    // and "message" cannot appear twice.
    if (outcome.kind == Kind::FailedWithMessage) line.text("message", outcome.message);
    if (outcome.kind == Kind::TimeLimitExceeded) line.word("reason", "time limit exceeded");
    // An ignored check without a reason gets no "message" at all, unlike the discovery line, which
    // writes an empty string.
    if (outcome.kind == Kind::Ignored && descriptor.ignore_message) line.text("message", *descriptor.ignore_message);
    return output_->write_all(line.line());
}

platform::Result<bool> JsonReporter::run_finish(const RunState& state) {
    JsonObject line = line_object();
    // The event depends on the failed count alone. That count includes checks that ran past their
    // time limit, and a run with no checks at all is "ok".
    line.word("type", "suite")
        .word("event", state.failed == 0 ? "ok" : "failed")
        .integer("passed", state.passed)
        .integer("failed", state.failed)
        .integer("ignored", state.ignored)
        .integer("measured", state.measured)
        .integer("filtered_out", state.filtered_out);
    if (state.exec_time) line.seconds("exec_time", *state.exec_time);
    // A write error takes precedence over the verdict: the caller learns whether the run passed
    // only if this line was written.
    if (auto written = output_->write_all(line.line()); !written) return written.error();
    return state.failed == 0;
}

IoStatus JsonReporter::merged_times(double total_seconds, double compilation_seconds) {
    return output_->write_all(line_object()
                                  .word("type", "report")
                                  .number("total_time", total_seconds)
                                  .number("compilation_time", compilation_seconds)
                                  .line());
}

}  // namespace runner
