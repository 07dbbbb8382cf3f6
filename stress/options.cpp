#include "stress/options.hpp"

#include <algorithm>
#include <map>

#include "runner/text/integer.hpp"

namespace stress {

namespace {

// Gaps beyond a minute are no longer a race; the bound keeps runs short.
constexpr std::uint64_t longest_gap_ms = 60'000;
// Each scenario holds two children at most (the listener and one command),
// with their pipes and reader threads: 64 at once stays well inside the usual
// limit of 1,024 open descriptors.
constexpr std::uint64_t most_parallel = 64;

// Digits only: no sign, no space.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    return runner::parse_unsigned(text).value;
}

// 2^64 - 1, the largest count or seed.
constexpr std::string_view largest = "18446744073709551615";

std::optional<std::uint64_t> positive(std::string_view text) {
    const auto value = whole_number(text);
    return value && *value > 0 ? value : std::nullopt;
}

UsageError invalid_value(const std::string& option, const std::string& value, const std::string& expected) {
    return {"invalid value '" + value + "' for '" + option + "': expected " + expected};
}

// The options that take a value: the long name, its short name if any.
struct ValueOption {
    const char* long_name;
    const char* short_name;
};
constexpr ValueOption value_options[] = {{"--runs", "-n"},       {"--duration", "-d"},   {"--parallel", "-p"},
                                         {"--gap", nullptr},     {"--seed", nullptr},    {"--keep", nullptr},
                                         {"--json", nullptr},    {"--svg", nullptr},     {"--html", nullptr},
                                         {"--product", nullptr}, {"--timeout", nullptr}, {"--strategy", nullptr},
                                         {"--replay", nullptr},  {"--index", nullptr},   {"--junit", nullptr}};

std::optional<std::string> long_name_of(std::string_view argument) {
    for (const auto& option : value_options) {
        if (argument == option.long_name || (option.short_name && argument == option.short_name)) {
            return option.long_name;
        }
    }
    return std::nullopt;
}

// Applies one option's value; an error names the option as written in long form.
std::optional<UsageError> apply_value(StressOptions& options, const std::string& name, const std::string& value) {
    if (name == "--runs") {
        const auto runs = positive(value);
        if (!runs) return invalid_value(name, value, "a whole number from 1 to " + std::string(largest));
        options.runs = *runs;
    } else if (name == "--duration") {
        options.duration = parse_duration(value);
        if (!options.duration) return invalid_value(name, value, "a whole number above 0 and s, m or h (90s, 10m, 2h)");
    } else if (name == "--parallel") {
        const auto parallel = positive(value);
        if (!parallel || *parallel > most_parallel) return invalid_value(name, value, "a whole number from 1 to 64");
        options.parallel = static_cast<unsigned>(*parallel);
    } else if (name == "--gap") {
        const auto gap = parse_gap_range(value);
        if (!gap) return invalid_value(name, value, "MIN..MAX in milliseconds, MIN not above MAX, at most 60000");
        options.gap = *gap;
    } else if (name == "--seed") {
        options.seed = whole_number(value);
        if (!options.seed) return invalid_value(name, value, "a whole number from 0 to " + std::string(largest));
    } else if (name == "--timeout") {
        const auto seconds = positive(value);
        if (!seconds || *seconds > longest_timeout_seconds)
            return invalid_value(name, value, "a whole number of seconds from 1 to 1000000");
        options.timeout = std::chrono::seconds(*seconds);
    } else if (name == "--strategy") {
        const auto strategy = strategy_from_name(value);
        if (!strategy) return invalid_value(name, value, "call-hold, aligned or uniform");
        options.strategy = *strategy;
    } else if (name == "--index") {
        const auto index = whole_number(value);
        if (!index) return invalid_value(name, value, "a whole number from 0 to " + std::string(largest));
        options.replay_index = *index;
    } else if (value.empty()) {
        return UsageError{"'" + name + "' needs a " + (name == "--keep" ? "folder" : "file") + " name"};
    } else if (name == "--keep") {
        options.keep_directory = value;
    } else if (name == "--product") {
        options.product = value;
    } else if (name == "--html") {
        options.html_file = value;
    } else if (name == "--junit") {
        options.junit_file = value;
    } else if (name == "--json") {
        options.json_file = value;
    } else if (name == "--replay") {
        options.replay_file = value;
    } else {
        options.svg_file = value;
    }
    return std::nullopt;
}

// Options that shape a run and so mean nothing to a merge.
constexpr const char* run_only_options[] = {"--runs",      "--duration", "--parallel",      "--gap",     "--seed",
                                            "--fail-fast", "--keep",     "--product",       "--timeout", "--strategy",
                                            "--replay",    "--index",    "--all-violations"};
// Options of a campaign that a replay, whose schedule is recorded, has no use for.
constexpr const char* campaign_only_options[] = {"--duration", "--gap",   "--seed",          "--fail-fast",
                                                 "--keep",     "--json",  "--svg",           "--html",
                                                 "--strategy", "--junit", "--all-violations"};

}  // namespace

std::optional<std::chrono::seconds> parse_duration(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    static const std::map<char, std::uint64_t> unit_seconds{{'s', 1}, {'m', 60}, {'h', 3600}};
    const auto unit = unit_seconds.find(text.back());
    if (unit == unit_seconds.end()) return std::nullopt;
    const auto count = positive(std::string_view(text).substr(0, text.size() - 1));
    // A year of seconds is far beyond any stress run and far from overflow.
    if (!count || *count > 365ULL * 24 * 3600 / unit->second) return std::nullopt;
    return std::chrono::seconds(*count * unit->second);
}

std::optional<GapRange> parse_gap_range(const std::string& text) {
    const auto dots = text.find("..");
    if (dots == std::string::npos) return std::nullopt;
    const auto min = whole_number(std::string_view(text).substr(0, dots));
    const auto max = whole_number(std::string_view(text).substr(dots + 2));
    if (!min || !max || *min > *max || *max > longest_gap_ms) return std::nullopt;
    return GapRange{static_cast<std::uint32_t>(*min), static_cast<std::uint32_t>(*max)};
}

ParsedCommandLine parse_stress_command_line(const std::vector<std::string>& arguments, unsigned processors) {
    StressOptions options;
    options.parallel = static_cast<unsigned>(std::clamp<std::uint64_t>(processors, 1, most_parallel));
    // Help wins wherever it stands, as an option (not as another option's value).
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-h" || arguments[i] == "--help") return ShowHelp{};
        if (long_name_of(arguments[i])) ++i;
    }
    std::vector<std::string> seen;
    bool merge = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--fail-fast") {
            options.fail_fast = true;
            seen.push_back(argument);
            continue;
        }
        if (argument == "--all-violations") {
            options.all_violations = true;
            seen.push_back(argument);
            continue;
        }
        if (argument == "--merge") {
            merge = true;
            continue;
        }
        const auto equals = argument.find('=');
        const bool attached = argument.starts_with("--") && equals != std::string::npos;
        const auto name = long_name_of(attached ? argument.substr(0, equals) : argument);
        if (!name) {
            if (argument.starts_with("-") && argument != "-") return UsageError{"unknown option '" + argument + "'"};
            if (!merge)
                return UsageError{"unexpected argument '" + argument + "' (files are read only with '--merge')"};
            options.merge_files.push_back(argument);
            continue;
        }
        std::string value;
        if (attached) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return UsageError{"'" + *name + "' needs a value"};
        }
        if (auto error = apply_value(options, *name, value)) return *error;
        seen.push_back(*name);
    }
    const auto was_seen = [&](std::string_view name) {
        return std::find(seen.begin(), seen.end(), name) != seen.end();
    };
    if (was_seen("--runs") && was_seen("--duration"))
        return UsageError{"'--runs' and '--duration' cannot be used together"};
    if (merge && options.merge_files.empty()) return UsageError{"'--merge' needs at least one summary file"};
    if (merge) {
        for (const char* name : run_only_options) {
            if (was_seen(name)) return UsageError{"'" + std::string(name) + "' cannot be used with '--merge'"};
        }
    }
    if (options.replay_file) {
        if (!was_seen("--index")) return UsageError{"'--replay' needs '--index'"};
        for (const char* name : campaign_only_options) {
            if (was_seen(name)) return UsageError{"'" + std::string(name) + "' cannot be used with '--replay'"};
        }
        if (!was_seen("--runs")) options.runs = default_replay_runs;
    } else if (was_seen("--index")) {
        return UsageError{"'--index' needs '--replay'"};
    }
    if (was_seen("--gap") && options.strategy != Strategy::Uniform) {
        return UsageError{"'--gap' needs '--strategy uniform'"};
    }
    return options;
}

}  // namespace stress
