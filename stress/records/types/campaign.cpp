/*
 * Formats start times in UTC and quotes command lines for a POSIX shell.
 */
#include "stress/records/types/campaign.hpp"

#include <cstdio>

namespace stress {

namespace {

// The field types match the conversions in the snprintf formats below (%d, %u, %lld); change them
// together.
struct UtcParts {
    int year;
    unsigned month, day;
    long long hours, minutes, seconds;
};

UtcParts utc_parts(std::chrono::system_clock::time_point when) {
    // Rounds down, not towards zero, so the time of day is never negative: one second before 1970
    // gives 1969-12-31 and 23:59:59.
    const auto day = std::chrono::floor<std::chrono::days>(when);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(when - day)};
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            time.hours().count(),
            time.minutes().count(),
            time.seconds().count()};
}

}  // namespace

std::string utc_text(std::chrono::system_clock::time_point when) {
    const UtcParts t = utc_parts(when);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", t.year, t.month, t.day, t.hours, t.minutes,
                  t.seconds);
    return text;
}

// Zero padding gives the fields a fixed width, so ids sort as text by start time; a random value
// of 42 ends the id in 0000002a.
std::string campaign_id(std::chrono::system_clock::time_point when, std::uint32_t random) {
    const UtcParts t = utc_parts(when);
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02lld%02lld%02lld-%08x", t.year, t.month, t.day, t.hours, t.minutes,
                  t.seconds, random);
    return text;
}

std::string shell_quoted(std::string_view word) {
    constexpr std::string_view safe = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@%";
    // An empty word has to be quoted as '', or it would vanish from the command line.
    if (!word.empty() && word.find_first_not_of(safe) == std::string_view::npos) return std::string(word);
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens
    // them: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string shell_command(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + shell_quoted(word);
    return text;
}

}  // namespace stress
