// The reporter interface every report format implements, the bookkeeping of a
// run (RunState) and of a listing (DiscoveryState), and the run loop's events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "runner/check/outcome.hpp"
#include "runner/check/registry.hpp"

namespace runner {

using IoStatus = platform::Status;

// The optional log file of --logfile.
class LogFile {
public:
    // Creates or truncates the file.
    static platform::Result<LogFile> create(const std::string& path);
    IoStatus write_line(std::string_view line);  // the line and a line end

private:
    std::shared_ptr<std::ofstream> file_;
    std::string path_;
};

// A finished check and what it wrote while it ran (with the runner's notes after it).
struct CapturedRecord {
    CheckDescriptor descriptor;
    std::string output;
};

struct RunState {
    std::optional<LogFile> log_file;
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::size_t measured = 0;
    std::optional<Duration> exec_time;
    std::vector<CapturedRecord> failures;
    std::vector<CapturedRecord> successes;
    std::vector<CapturedRecord> ignores;
    std::vector<CapturedRecord> time_failures;
    bool show_output = false;
    bool failures_abort = false;

    // passed + failed + ignored + measured == total (holds when a run ends without fail-fast).
    bool invariant_holds() const { return passed + failed + ignored + measured == total; }
};

struct DiscoveryState {
    std::optional<LogFile> log_file;
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual IoStatus discovery_start() = 0;
    virtual IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view kind_word) = 0;
    virtual IoStatus discovery_finish(const DiscoveryState& state) = 0;
    virtual IoStatus run_start(std::size_t count, std::optional<std::uint64_t> seed) = 0;
    virtual IoStatus check_start(const CheckDescriptor& descriptor) = 0;
    virtual IoStatus check_timeout(const CheckDescriptor& descriptor) = 0;
    virtual IoStatus check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                                  std::optional<Duration> exec_time, std::string_view output,
                                  const RunState& state) = 0;
    // Whether the run succeeded (no failed check).
    virtual platform::Result<bool> run_finish(const RunState& state) = 0;
    virtual IoStatus merged_times(double total_seconds, double compilation_seconds) = 0;
};

// The run loop's events.
struct FilteredOut {
    std::size_t count;
};
struct Selected {
    std::size_t count;
    std::optional<std::uint64_t> seed;
};
struct Starting {
    CheckDescriptor descriptor;
};
struct RunningLong {
    CheckDescriptor descriptor;
};
struct Finished {
    CompletionEvent completion;
};
using RunEvent = std::variant<FilteredOut, Selected, Starting, RunningLong, Finished>;

// Turns one event into reporter calls, a log-file line and an update of the state.
IoStatus handle_event(const RunEvent& event, RunState& state, Reporter& reporter);

}  // namespace runner
