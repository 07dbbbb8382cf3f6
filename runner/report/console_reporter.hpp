// The console reports: one line per check (PrettyReporter) or one character
// per check (TerseReporter), written to the report output piece by piece,
// each piece flushed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "runner/check/time_limits.hpp"
#include "runner/report/report_output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

// The benchmark summary: median right-aligned in 14 characters in thousands
// form, " ns/iter (+/- ", max - min, ")", and " = N MB/s" when measured.
std::string benchmark_summary(const BenchSummary& bench);
// 1234.5 -> "1,234.50"; 0.25 -> "0.25"; 1000000 -> "1,000,000.00".
std::string thousands_form(double value);

// What both console reports share: the output, colour, the name column and parallelism.
class ConsoleReporterBase : public Reporter {
public:
    ConsoleReporterBase(std::unique_ptr<ReportOutput> output, bool colour, std::size_t name_width, bool parallel);

    IoStatus discovery_start() override { return platform::success(); }
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view kind_word) override;
    IoStatus run_start(std::size_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_timeout(const CheckDescriptor& descriptor) override;
    IoStatus merged_times(double total_seconds, double compilation_seconds) override;

protected:
    IoStatus plain(std::string_view text) { return output_->write_plain(text); }
    IoStatus coloured(std::string_view word, Colour colour) { return output_->write_coloured(word, colour, colour_); }
    // "test <name>[ - <mode>] ... "; benchmark names are widened to the name column.
    IoStatus check_heading(const CheckDescriptor& descriptor);
    // A section of the final report: captured output blocks, then the sorted names.
    IoStatus section(std::string_view type_word, const std::vector<CapturedRecord>& records);
    // "\ntest result: ok. 1 passed; ... finished in 0.55s\n\n".
    IoStatus summary(const RunState& state);

    bool colour_;
    std::size_t name_width_;
    bool parallel_;

private:
    std::unique_ptr<ReportOutput> output_;
};

class PrettyReporter final : public ConsoleReporterBase {
public:
    PrettyReporter(std::unique_ptr<ReportOutput> output, bool colour, std::size_t name_width, bool parallel,
                   std::optional<TimeLimits> time_limits);

    IoStatus discovery_finish(const DiscoveryState& state) override;
    IoStatus check_start(const CheckDescriptor& descriptor) override;
    IoStatus check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                          std::optional<Duration> exec_time, std::string_view output, const RunState& state) override;
    platform::Result<bool> run_finish(const RunState& state) override;

private:
    IoStatus time_piece(const CheckDescriptor& descriptor, Duration time);

    std::optional<TimeLimits> time_limits_;
};

class TerseReporter final : public ConsoleReporterBase {
public:
    TerseReporter(std::unique_ptr<ReportOutput> output, bool colour, std::size_t name_width, bool parallel);

    IoStatus discovery_finish(const DiscoveryState&) override { return platform::success(); }
    IoStatus run_start(std::size_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_start(const CheckDescriptor& descriptor) override;
    IoStatus check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                          std::optional<Duration> exec_time, std::string_view output, const RunState& state) override;
    platform::Result<bool> run_finish(const RunState& state) override;

private:
    // A progress mark ("." or "i"); the counter closes the line at 87 marks.
    IoStatus progress_mark(std::string_view mark, Colour colour);
    IoStatus progress_counter();

    std::size_t written_ = 0;
    std::size_t column_ = 0;
    std::size_t announced_ = 0;
};

}  // namespace runner
