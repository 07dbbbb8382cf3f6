// The JSON event report: the run's progress as one JSON object per line on
// the report output, for tools that read the results line by line.
//
// Every line is "{ ", the members joined by ", ", " }" and a line feed; a
// member is "\"key\": value". Strings from checks and captured output are
// escaped byte by byte (runner/text/json_escape.hpp); captured output is first
// decoded as UTF-8 with each ill-formed sequence replaced by U+FFFD. Seconds
// and floats are the shortest decimal without exponent (runner/text/decimal.hpp).
// Each line is formatted whole and handed to the output in one write-all.
#pragma once

#include <memory>

#include "runner/report/report_output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

class JsonReporter final : public Reporter {
public:
    explicit JsonReporter(std::unique_ptr<ReportOutput> output);

    // { "type": "suite", "event": "discovery" }
    IoStatus discovery_start() override;
    // "type" (the kind word), "event" "discovered", "name", "ignore",
    // "ignore_message" ("" when none), "source_path", "start_line",
    // "start_col", "end_line", "end_col".
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view kind_word) override;
    // "type" "suite", "event" "completed", "tests", "benchmarks", "total", "ignored".
    IoStatus discovery_finish(const DiscoveryState& state) override;
    // "type" "suite", "event" "started", "test_count", and "shuffle_seed" when there is a seed.
    IoStatus run_start(std::size_t count, std::optional<std::uint64_t> seed) override;
    // "type" "test", "event" "started", "name".
    IoStatus check_start(const CheckDescriptor& descriptor) override;
    // "type" "test", "event" "timeout", "name".
    IoStatus check_timeout(const CheckDescriptor& descriptor) override;
    // For a benchmark measurement: "type" "bench", "name", "median",
    // "deviation", and "mib_per_second" when it is not zero. Otherwise:
    // "type" "test", "name", "event" (ok, failed or ignored), "exec_time" when
    // measured, "stdout" when the output is not empty and either the check did
    // not pass or `state.show_output` is set, then "message" (a failure's
    // message, an ignore reason when there is one) or "reason" "time limit exceeded".
    IoStatus check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                          std::optional<Duration> exec_time, std::string_view output, const RunState& state) override;
    // "type" "suite", "event" ("ok" when nothing failed, else "failed"),
    // "passed", "failed", "ignored", "measured", "filtered_out", and
    // "exec_time" when the state holds the run's duration. True when nothing failed.
    platform::Result<bool> run_finish(const RunState& state) override;
    // "type" "report", "total_time", "compilation_time".
    IoStatus merged_times(double total_seconds, double compilation_seconds) override;

private:
    std::unique_ptr<ReportOutput> output_;
};

}  // namespace runner
