/*
 * Turns the text of command-line options into fields of StressOptions. A constant table ties each
 * option's names to an action and to the modes that accept it; the action is a setter function, a
 * switch field or a command word. The command-line reader looks an argument up by name, asks
 * whether the row takes a value, and then calls the row's setter with it. A setter either stores
 * the parsed value and returns nothing, or returns a UsageError that ends the reading. Rules
 * between options are not checked here, since a setter sees one value at a time.
 */
#include "stress/option_table.hpp"

#include <algorithm>
#include <map>
#include <type_traits>

#include "runner/text/integer.hpp"

namespace stress {

namespace {

// Gaps beyond a minute are no longer a race; the bound keeps runs short.
constexpr std::uint64_t longest_gap_ms = 60'000;

// Digits only: no sign, no space.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    // The emptiness test must come first, because front() on an empty view is undefined.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    return runner::parse_unsigned(text).value;
}

// 2^64 - 1, the largest count or seed.
constexpr std::string_view largest = "18446744073709551615";

// Zero and unreadable text both come back as no value, so callers need one test only.
std::optional<std::uint64_t> positive(std::string_view text) {
    const auto value = whole_number(text);
    return value && *value > 0 ? value : std::nullopt;
}

UsageError invalid_value(std::string_view option, const std::string& value, const std::string& expected) {
    return {"invalid value '" + value + "' for '" + std::string(option) + "': expected " + expected};
}

std::optional<UsageError> set_runs(StressOptions& options, std::string_view name, const std::string& value) {
    const auto runs = positive(value);
    if (!runs) return invalid_value(name, value, "a whole number from 1 to " + std::string(largest));
    options.runs = *runs;
    return std::nullopt;
}

// The field is assigned before the test, so a bad value leaves it empty; the reader then returns
// the error and drops these options.
std::optional<UsageError> set_duration(StressOptions& options, std::string_view name, const std::string& value) {
    options.duration = parse_duration(value);
    if (!options.duration) return invalid_value(name, value, "a whole number above 0 and s, m or h (90s, 10m, 2h)");
    return std::nullopt;
}

// The bound is tested on the 64-bit number, before the cast to unsigned could cut it down: 64
// passes, 65 is refused.
std::optional<UsageError> set_parallel(StressOptions& options, std::string_view name, const std::string& value) {
    const auto parallel = positive(value);
    if (!parallel || *parallel > most_parallel) return invalid_value(name, value, "a whole number from 1 to 64");
    options.parallel = static_cast<unsigned>(*parallel);
    return std::nullopt;
}

std::optional<UsageError> set_gap(StressOptions& options, std::string_view name, const std::string& value) {
    const auto gap = parse_gap_range(value);
    if (!gap) return invalid_value(name, value, "MIN..MAX in milliseconds, MIN not above MAX, at most 60000");
    options.gap = *gap;
    return std::nullopt;
}

// Zero is a valid seed, so this uses whole_number; the optional field keeps a given 0 apart from
// no seed at all.
std::optional<UsageError> set_seed(StressOptions& options, std::string_view name, const std::string& value) {
    options.seed = whole_number(value);
    if (!options.seed) return invalid_value(name, value, "a whole number from 0 to " + std::string(largest));
    return std::nullopt;
}

std::optional<UsageError> set_timeout(StressOptions& options, std::string_view name, const std::string& value) {
    const auto seconds = positive(value);
    if (!seconds || *seconds > longest_timeout_seconds)
        return invalid_value(name, value, "a whole number of seconds from 1 to 1000000");
    options.timeout = std::chrono::seconds(*seconds);
    return std::nullopt;
}

std::optional<UsageError> set_strategy(StressOptions& options, std::string_view name, const std::string& value) {
    const auto strategy = strategy_from_name(value);
    if (!strategy) return invalid_value(name, value, "call-hold, aligned or uniform");
    options.strategy = *strategy;
    return std::nullopt;
}

// Counts from 0, which is also the field's default, so whether an index was given has to be told
// from the options seen, not from this field.
std::optional<UsageError> set_replay_index(StressOptions& options, std::string_view name, const std::string& value) {
    const auto index = whole_number(value);
    if (!index) return invalid_value(name, value, "a whole number from 0 to " + std::string(largest));
    options.replay_index = *index;
    return std::nullopt;
}

// What a path option names, for the message when it is empty.
enum class PathKind { file, folder };

// The field is a template argument, so each instantiation is a plain function that fits
// ValueSetter and can stand in a table row.
template <std::optional<std::string> StressOptions::*field, PathKind kind = PathKind::file>
std::optional<UsageError> set_path(StressOptions& options, std::string_view name, const std::string& value) {
    // An empty value does reach this point, for example from "--json=".
    if (value.empty())
        return UsageError{"'" + std::string(name) + "' needs a " + (kind == PathKind::folder ? "folder" : "file") +
                          " name"};
    options.*field = value;
    return std::nullopt;
}

// Row order shows in messages: a replay given both --seed and --gap is refused over --gap, whose
// row comes first. The rules between options look up --runs, --duration, --index and --gap by
// their long names, so renaming one here must be matched there.
constexpr StressOption option_table[] = {
    {"--runs", "-n", set_runs, {Mode::run, Mode::replay}},
    {"--duration", "-d", set_duration, {Mode::run}},
    {"--parallel", "-p", set_parallel, {Mode::run, Mode::replay}},
    {"--gap", "", set_gap, {Mode::run}},
    {"--seed", "", set_seed, {Mode::run}},
    {"--fail-fast", "", &StressOptions::fail_fast, {Mode::run}},
    {"--keep", "", set_path<&StressOptions::keep_directory, PathKind::folder>, {Mode::run}},
    {"--product", "", set_path<&StressOptions::product>, {Mode::run, Mode::replay}},
    {"--timeout", "", set_timeout, {Mode::run, Mode::replay}},
    {"--json", "", set_path<&StressOptions::json_file>, {Mode::run, Mode::merge}},
    {"--svg", "", set_path<&StressOptions::svg_file>, {Mode::run, Mode::merge}},
    {"--html", "", set_path<&StressOptions::html_file>, {Mode::run, Mode::merge}},
    {"--strategy", "", set_strategy, {Mode::run}},
    {"--replay", "", set_path<&StressOptions::replay_file>, {Mode::replay}},
    {"--index", "", set_replay_index, {Mode::replay}},
    {"--junit", "", set_path<&StressOptions::junit_file>, {Mode::run, Mode::merge}},
    {"--all-violations", "", &StressOptions::all_violations, {Mode::run}},
    {"--merge", "", CommandWord::merge, {Mode::merge}},
    {"--help", "-h", CommandWord::help, {Mode::run, Mode::merge, Mode::replay}},
};

// A row left without its field would otherwise read as a switch that sets
// nothing; one without modes would be refused everywhere. (A setter is a
// function named in its row: comparing its address with null is not a
// constant expression under the undefined-behaviour sanitizer.)
constexpr bool complete(const StressOption& option) {
    // get_if gives a pointer to the stored member pointer, or null when the action is of another
    // kind, hence the two null tests.
    const auto* field = std::get_if<SwitchField>(&option.action);
    return (field == nullptr || *field != nullptr) && !option.modes.empty();
}
static_assert(std::ranges::all_of(option_table, complete), "every option says what it does and where");

}  // namespace

std::span<const StressOption> stress_option_table() { return option_table; }

// The result points into the constant table, so callers may keep it for the whole run.
const StressOption* find_stress_option(std::string_view argument) {
    for (const auto& option : option_table) {
        // Without the emptiness test, an empty argument would match the first row that has no
        // short name, --gap.
        if (argument == option.long_name || (!option.short_name.empty() && argument == option.short_name)) {
            return &option;
        }
    }
    return nullptr;
}

bool takes_value(const StressOption& option) { return std::holds_alternative<ValueSetter>(option.action); }

std::optional<std::chrono::seconds> parse_duration(const std::string& text) {
    // At least one digit and a unit; this also keeps back() off an empty string.
    if (text.size() < 2) return std::nullopt;
    static const std::map<char, std::uint64_t> unit_seconds{{'s', 1}, {'m', 60}, {'h', 3600}};
    const auto unit = unit_seconds.find(text.back());
    if (unit == unit_seconds.end()) return std::nullopt;
    const auto count = positive(std::string_view(text).substr(0, text.size() - 1));
    // A year of seconds is far beyond any stress run and far from overflow.
    if (!count || *count > 365ULL * 24 * 3600 / unit->second) return std::nullopt;
    // Dividing the limit by the unit bounds the count before this product is formed: 31,536,000 /
    // 3600 is 8760, so "8760h" passes and "8761h" is refused. "10m" gives 10 * 60 = 600 seconds.
    return std::chrono::seconds(*count * unit->second);
}

// Splits at the first "..": "5..20" gives 5 and 20, while "..20" and "5.." fail because one side
// is empty.
std::optional<GapRange> parse_gap_range(const std::string& text) {
    const auto dots = text.find("..");
    if (dots == std::string::npos) return std::nullopt;
    const auto min = whole_number(std::string_view(text).substr(0, dots));
    const auto max = whole_number(std::string_view(text).substr(dots + 2));
    // Testing only the maximum against the limit is enough, as the minimum is not above it; both
    // then fit the 32-bit casts. Equal ends such as "5..5" are accepted.
    if (!min || !max || *min > *max || *max > longest_gap_ms) return std::nullopt;
    return GapRange{static_cast<std::uint32_t>(*min), static_cast<std::uint32_t>(*max)};
}

}  // namespace stress
