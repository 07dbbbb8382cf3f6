// Time limits of checks: the warning and critical thresholds per check kind,
// read from the threshold variables, the classification of an execution
// time, the outcome change under --ensure-time, and the text forms of times.
#pragma once

#include <chrono>
#include <string>

#include "runner/check/outcome.hpp"
#include "runner/check/registry.hpp"

namespace runner {

// The threshold variables: each "WARN_MS,CRITICAL_MS".
inline constexpr const char* UNIT_TIME_VARIABLE = "CHECK_TIME_UNIT";
inline constexpr const char* INTEGRATION_TIME_VARIABLE = "CHECK_TIME_INTEGRATION";
inline constexpr const char* DOC_TIME_VARIABLE = "CHECK_TIME_DOCTEST";

// `warn` is never greater than `critical`.
struct TimeThreshold {
    Duration warn{};
    Duration critical{};

    bool operator==(const TimeThreshold&) const = default;
};

struct TimeLimits {
    bool ensure = false;  // --ensure-time: a passing check that reaches its critical time fails
    TimeThreshold unit;
    TimeThreshold integration;
    TimeThreshold doc;

    bool operator==(const TimeLimits&) const = default;
};

// The limits with each kind's threshold from its variable, read in the order
// unit, integration, doc test; an absent (or non-UTF-8) variable gives the
// kind's default (unit 50/100 ms, integration and doc 500/1000 ms).
// A malformed variable raises a failure:
//   no comma: "Duration variable <VAR> expected to have 2 numbers separated by comma, but got <value>"
//   a part that is not a number: "Duration value in variable <VAR> is expected to be a number, but got <part>"
//   warn above critical: "Test execution warn time should be less or equal to the critical time"
// Millisecond counts too large for a Duration are held as Duration::max().
TimeLimits time_limits_from_environment(bool ensure);

// A check still running this long after its start is announced as running
// long; a check of unknown kind is slow from then on, and critical at twice it.
inline constexpr std::chrono::seconds long_running_notice_after{60};

// The threshold of a kind; Unknown has long_running_notice_after and twice it.
TimeThreshold threshold_for(const TimeLimits& limits, CheckKind kind);

enum class TimeClass { Normal, Warning, Critical };

// Critical when `time` >= the kind's critical time, else Warning when >= its
// warning time, else Normal.
TimeClass time_class(const TimeLimits& limits, CheckKind kind, Duration time);

// TimeLimitExceeded when `ensure` is set, `outcome` is Ok and `time` reaches
// the kind's critical time; `outcome` unchanged otherwise.
CheckOutcome apply_time_limit(const CheckOutcome& outcome, const TimeLimits& limits, CheckKind kind, Duration time);

// A non-negative time in seconds with 3 decimals and "s" ("0.015s"); rounded
// to the nearest millisecond, an exact half upwards.
std::string check_time_text(Duration time);
// The same with 2 decimals ("48.20s"), rounded to the nearest hundredth, a half upwards.
std::string run_time_text(Duration time);

}  // namespace runner
