// The outcome of one check and the event its worker sends when it has finished.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runner/check/registry.hpp"

namespace runner {

using Duration = std::chrono::nanoseconds;
using CheckId = std::size_t;

// A benchmark's measurement: nanoseconds per iteration, and MiB per second (0: none).
struct BenchSummary {
    double sum = 0;
    double min = 0;
    double max = 0;
    double median = 0;
    std::uint64_t mib_per_second = 0;
};

struct CheckOutcome {
    enum class Kind { Ok, Failed, FailedWithMessage, Ignored, Measured, TimeLimitExceeded } kind = Kind::Ok;
    std::string message;  // FailedWithMessage
    BenchSummary bench;   // Measured

    static CheckOutcome ok() { return {}; }
    static CheckOutcome failed() { return {Kind::Failed, {}, {}}; }
    static CheckOutcome failed_with_message(std::string m) { return {Kind::FailedWithMessage, std::move(m), {}}; }
    static CheckOutcome ignored() { return {Kind::Ignored, {}, {}}; }
    static CheckOutcome measured(BenchSummary b) { return {Kind::Measured, {}, b}; }
    static CheckOutcome time_limit_exceeded() { return {Kind::TimeLimitExceeded, {}, {}}; }

    // Failed, FailedWithMessage and TimeLimitExceeded fail the run and trigger fail-fast.
    bool is_failing() const {
        return kind == Kind::Failed || kind == Kind::FailedWithMessage || kind == Kind::TimeLimitExceeded;
    }
};

struct CompletionEvent {
    CheckId id = 0;
    CheckDescriptor descriptor;
    CheckOutcome outcome;
    std::optional<Duration> exec_time;
    std::string stdout_bytes;  // the captured output
};

}  // namespace runner
