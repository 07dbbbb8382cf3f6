/*
 * Reads a warning and a critical threshold for each check kind from the environment, compares
 * measured times with them and writes times as text. The limits are a plain value:
 * time_limits_from_environment builds them, and the other functions take them as an argument, so
 * no state is shared. Both time_class and apply_time_limit look their threshold up through
 * threshold_for, so the class shown for a time and the enforced limit cannot disagree about a
 * kind.
 */
#include "runner/check/time_limits.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/environment.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/integer.hpp"

namespace runner {

namespace {

using std::chrono::milliseconds;

// The count is compared before it is converted, since scaling a large one to nanoseconds would
// overflow the signed count. The largest count that fits is about 9.2 * 10^12 ms; anything above
// it becomes the longest Duration, a limit that is practically out of reach.
Duration from_milliseconds(std::uint64_t count) {
    constexpr auto most = static_cast<std::uint64_t>(Duration::max().count() / 1'000'000);
    return count > most ? Duration::max() : Duration(milliseconds(static_cast<std::int64_t>(count)));
}

std::uint64_t threshold_part(const char* variable, std::string_view part) {
    const ParsedInteger parsed = parse_unsigned(part);
    if (!parsed.value) {
        raise_failure("Duration value in variable " + std::string(variable) + " is expected to be a number, but got " +
                      std::string(part));
    }
    return *parsed.value;
}

TimeThreshold threshold_from_variable(const char* variable, TimeThreshold fallback) {
    const std::optional<std::string> value = platform::environment_variable(variable);
    if (!value) return fallback;
    // Only the first comma splits the value, so with "50,100,200" the second part is "100,200" and
    // goes to the number parser whole.
    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        raise_failure("Duration variable " + std::string(variable) +
                      " expected to have 2 numbers separated by comma, but got " + *value);
    }
    const std::string_view text = *value;
    const std::uint64_t warn = threshold_part(variable, text.substr(0, comma));
    const std::uint64_t critical = threshold_part(variable, text.substr(comma + 1));
    // The raw counts are compared, before large ones are capped. Equal values are accepted, and
    // then no time is ever classed as Warning.
    if (warn > critical) raise_failure("Test execution warn time should be less or equal to the critical time");
    return {from_milliseconds(warn), from_milliseconds(critical)};
}

// `time` as "<seconds>.<decimals>s", rounded half up to `decimals` places.
std::string seconds_text(Duration time, int decimals) {
    std::uint64_t per_unit = 1'000'000'000;  // nanoseconds per unit of the last decimal
    std::uint64_t units_per_second = 1;
    for (int i = 0; i < decimals; ++i) {
        per_unit /= 10;
        units_per_second *= 10;
    }
    const auto nanoseconds = static_cast<std::uint64_t>(time.count() < 0 ? 0 : time.count());
    // Adds one unit when the remainder is at least half a unit. With 3 decimals a unit is
    // 1,000,000 ns, so 15,500,000 ns gives 15 + 1 = 16 units, "0.016s". Rounding before the split
    // into seconds and fraction lets a carry through: 1,999,600,000 ns becomes 2000 units,
    // "2.000s".
    const std::uint64_t units = nanoseconds / per_unit + (nanoseconds % per_unit >= per_unit / 2 ? 1 : 0);

    char buffer[32];
    std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, units / units_per_second);
    std::string text(buffer, end.ptr);
    end = std::to_chars(buffer, buffer + sizeof buffer, units % units_per_second);
    const std::string fraction(buffer, end.ptr);
    text += '.';
    // Restores the leading zeros that the number conversion drops: 15 units with 3 decimals is
    // "15", padded to "015". The remainder is below 10^decimals, so it has no more digits than
    // there are places.
    text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text += fraction;
    text += 's';
    return text;
}

}  // namespace

TimeLimits time_limits_from_environment(bool ensure) {
    TimeLimits limits;
    limits.ensure = ensure;
    limits.unit = threshold_from_variable(UNIT_TIME_VARIABLE, {milliseconds(50), milliseconds(100)});
    limits.integration = threshold_from_variable(INTEGRATION_TIME_VARIABLE, {milliseconds(500), milliseconds(1000)});
    limits.doc = threshold_from_variable(DOC_TIME_VARIABLE, {milliseconds(500), milliseconds(1000)});
    return limits;
}

TimeThreshold threshold_for(const TimeLimits& limits, CheckKind kind) {
    switch (kind) {
        case CheckKind::Unit: return limits.unit;
        case CheckKind::Integration: return limits.integration;
        case CheckKind::Doc: return limits.doc;
        case CheckKind::Unknown: break;
    }
    return {long_running_notice_after, 2 * long_running_notice_after};
}

TimeClass time_class(const TimeLimits& limits, CheckKind kind, Duration time) {
    const TimeThreshold threshold = threshold_for(limits, kind);
    // Critical has to be tested first, because a time that reaches it has also reached the warning
    // time.
    if (time >= threshold.critical) return TimeClass::Critical;
    if (time >= threshold.warn) return TimeClass::Warning;
    return TimeClass::Normal;
}

CheckOutcome apply_time_limit(const CheckOutcome& outcome, const TimeLimits& limits, CheckKind kind, Duration time) {
    if (limits.ensure && outcome.kind == CheckOutcome::Kind::Ok && time >= threshold_for(limits, kind).critical) {
        return CheckOutcome::time_limit_exceeded();
    }
    return outcome;
}

std::string check_time_text(Duration time) { return seconds_text(time, 3); }

std::string run_time_text(Duration time) { return seconds_text(time, 2); }

}  // namespace runner
