#include "runner/report/json_reporter.hpp"

#include <string>
#include <utility>

#include "runner/text/decimal.hpp"
#include "runner/text/json_escape.hpp"
#include "runner/text/utf8.hpp"

namespace runner {

namespace {

// One line of the report, built member by member.
class Line {
public:
    // A fixed word of the format, written as it is.
    Line& word(std::string_view key, std::string_view value) { return raw(key, "\"" + std::string(value) + "\""); }
    // Text from a check or its output, escaped.
    Line& text(std::string_view key, std::string_view value) {
        std::string quoted = "\"";
        append_json_escaped(quoted, value);
        quoted += '"';
        return raw(key, quoted);
    }
    Line& integer(std::string_view key, std::uint64_t value) { return raw(key, std::to_string(value)); }
    Line& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    Line& number(std::string_view key, double value) { return raw(key, plain_decimal(value)); }
    Line& seconds(std::string_view key, Duration value) { return raw(key, seconds_decimal(value)); }

    std::string finish() const { return line_ + " }\n"; }

private:
    Line& raw(std::string_view key, std::string_view value) {
        line_ += line_.size() == 1 ? " \"" : ", \"";
        line_ += key;
        line_ += "\": ";
        line_ += value;
        return *this;
    }

    std::string line_ = "{";
};

}  // namespace

JsonReporter::JsonReporter(std::unique_ptr<ReportOutput> output) : output_(std::move(output)) {}

IoStatus JsonReporter::discovery_start() {
    return output_->write_all(Line().word("type", "suite").word("event", "discovery").finish());
}

IoStatus JsonReporter::check_discovered(const CheckDescriptor& descriptor, std::string_view kind_word) {
    return output_->write_all(Line()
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
                                  .finish());
}

IoStatus JsonReporter::discovery_finish(const DiscoveryState& state) {
    return output_->write_all(Line()
                                  .word("type", "suite")
                                  .word("event", "completed")
                                  .integer("tests", state.tests)
                                  .integer("benchmarks", state.benchmarks)
                                  .integer("total", state.tests + state.benchmarks)
                                  .integer("ignored", state.ignored)
                                  .finish());
}

IoStatus JsonReporter::run_start(std::size_t count, std::optional<std::uint64_t> seed) {
    Line line;
    line.word("type", "suite").word("event", "started").integer("test_count", count);
    if (seed) line.integer("shuffle_seed", *seed);
    return output_->write_all(line.finish());
}

IoStatus JsonReporter::check_start(const CheckDescriptor& descriptor) {
    return output_->write_all(
        Line().word("type", "test").word("event", "started").text("name", descriptor.name).finish());
}

IoStatus JsonReporter::check_timeout(const CheckDescriptor& descriptor) {
    return output_->write_all(
        Line().word("type", "test").word("event", "timeout").text("name", descriptor.name).finish());
}

IoStatus JsonReporter::check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                                    std::optional<Duration> exec_time, std::string_view output, const RunState& state) {
    using Kind = CheckOutcome::Kind;
    Line line;
    if (outcome.kind == Kind::Measured) {
        const BenchSummary& bench = outcome.bench;
        line.word("type", "bench")
            .text("name", descriptor.name)
            .number("median", bench.median)
            .number("deviation", bench.max - bench.min);
        if (bench.mib_per_second != 0) line.integer("mib_per_second", bench.mib_per_second);
        return output_->write_all(line.finish());
    }

    const char* event = outcome.kind == Kind::Ok ? "ok" : outcome.kind == Kind::Ignored ? "ignored" : "failed";
    line.word("type", "test").text("name", descriptor.name).word("event", event);
    if (exec_time) line.seconds("exec_time", *exec_time);
    if (!output.empty() && (outcome.kind != Kind::Ok || state.show_output)) line.text("stdout", to_utf8_lossy(output));
    if (outcome.kind == Kind::FailedWithMessage) line.text("message", outcome.message);
    if (outcome.kind == Kind::TimeLimitExceeded) line.word("reason", "time limit exceeded");
    if (outcome.kind == Kind::Ignored && descriptor.ignore_message) line.text("message", *descriptor.ignore_message);
    return output_->write_all(line.finish());
}

platform::Result<bool> JsonReporter::run_finish(const RunState& state) {
    Line line;
    line.word("type", "suite")
        .word("event", state.failed == 0 ? "ok" : "failed")
        .integer("passed", state.passed)
        .integer("failed", state.failed)
        .integer("ignored", state.ignored)
        .integer("measured", state.measured)
        .integer("filtered_out", state.filtered_out);
    if (state.exec_time) line.seconds("exec_time", *state.exec_time);
    if (auto written = output_->write_all(line.finish()); !written) return written.error();
    return state.failed == 0;
}

IoStatus JsonReporter::merged_times(double total_seconds, double compilation_seconds) {
    return output_->write_all(Line()
                                  .word("type", "report")
                                  .number("total_time", total_seconds)
                                  .number("compilation_time", compilation_seconds)
                                  .finish());
}

}  // namespace runner
