#include "stress/option_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace stress {
namespace {

using Arguments = std::vector<std::string>;

constexpr Mode every_mode[] = {Mode::run, Mode::merge, Mode::replay};

std::string mode_label(Mode mode) {
    switch (mode) {
        case Mode::run: return "a campaign";
        case Mode::merge: return "a merge";
        case Mode::replay: return "a replay";
    }
    return "?";
}

// The arguments that ask for each mode and nothing else.
Arguments mode_arguments(Mode mode) {
    switch (mode) {
        case Mode::run: return {};
        case Mode::merge: return {"--merge", "a.json"};
        case Mode::replay: return {"--replay", "r.json", "--index", "0"};
    }
    return {};
}

// --merge wins over a campaign and a replay, --replay over a campaign: there
// these options ask for their mode rather than being refused in another.
const std::set<std::pair<std::string_view, Mode>> mode_changes = {{"--merge", Mode::run},
                                                                  {"--merge", Mode::replay},
                                                                  {"--replay", Mode::run}};

// A value each option takes, unlike its default and the mode's arguments, and
// the options it needs beside it. The files share one name, so that two
// options writing the same field read alike.
struct Sample {
    std::string value;
    Arguments companions;
};
const std::map<std::string_view, Sample> samples = {
    {"--runs", {"7", {}}},
    {"--duration", {"90s", {}}},
    {"--parallel", {"3", {}}},
    {"--gap", {"5..9", {"--strategy", "uniform"}}},
    {"--seed", {"42", {}}},
    {"--keep", {"out", {}}},
    {"--product", {"out", {}}},
    {"--timeout", {"5", {}}},
    {"--json", {"out", {}}},
    {"--svg", {"out", {}}},
    {"--html", {"out", {}}},
    {"--strategy", {"aligned", {}}},
    {"--replay", {"other.json", {"--index", "0"}}},
    {"--index", {"1", {}}},
    {"--junit", {"out", {}}},
};

Sample sample_for(const StressOption& option) {
    if (!takes_value(option)) return {};
    const auto sample = samples.find(option.long_name);
    if (sample == samples.end()) {
        ADD_FAILURE() << option.long_name << " has no sample value in this test";
        return {};
    }
    return sample->second;
}

// Every way to write `option` with `value`: long and short, the value apart
// or after "=".
std::vector<Arguments> spellings(const StressOption& option, const std::string& value) {
    std::vector<Arguments> ways;
    for (const std::string_view name : {option.long_name, option.short_name}) {
        if (name.empty()) continue;
        ways.push_back(takes_value(option) ? Arguments{std::string(name), value} : Arguments{std::string(name)});
    }
    if (takes_value(option)) ways.push_back({std::string(option.long_name) + "=" + value});
    return ways;
}

Arguments joined(Arguments front, const Arguments& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

std::string shown(const Arguments& arguments) {
    std::string text;
    for (const auto& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

std::string outcome(const ParsedCommandLine& parsed) {
    if (const auto* error = std::get_if<UsageError>(&parsed)) return "error: " + error->message;
    return std::holds_alternative<ShowHelp>(parsed) ? "help" : "options";
}

bool is_help(const StressOption& option) {
    const auto* word = std::get_if<CommandWord>(&option.action);
    return word && *word == CommandWord::help;
}

// A name given twice would leave the later row unreachable.
TEST(StressOptionTable, NamesAreWellFormedAndEachFindsItsOwnRow) {
    ASSERT_FALSE(stress_option_table().empty());
    for (const auto& option : stress_option_table()) {
        EXPECT_TRUE(option.long_name.size() > 3 && option.long_name.starts_with("--")) << option.long_name;
        EXPECT_EQ(find_stress_option(option.long_name), &option) << option.long_name;
        if (option.short_name.empty()) continue;
        EXPECT_TRUE(option.short_name.size() == 2 && option.short_name[0] == '-' && option.short_name[1] != '-')
            << option.short_name;
        EXPECT_EQ(find_stress_option(option.short_name), &option) << option.short_name;
    }
}

// Every spelling of an option sets the same, something no other option sets.
TEST(StressOptionTable, EachOptionIsAcceptedInEverySpellingWhereItMeansSomething) {
    ASSERT_FALSE(stress_option_table().empty());
    for (const Mode mode : every_mode) {
        const auto plain = parse_stress_command_line(mode_arguments(mode), 4);
        ASSERT_TRUE(std::holds_alternative<StressOptions>(plain)) << mode_label(mode) << ": " << outcome(plain);
        std::vector<std::pair<std::string_view, StressOptions>> effects;
        for (const auto& option : stress_option_table()) {
            if (!option.modes.contains(mode)) continue;
            const Sample sample = sample_for(option);
            std::optional<StressOptions> effect;
            for (const auto& spelling : spellings(option, sample.value)) {
                const auto arguments = joined(joined(mode_arguments(mode), spelling), sample.companions);
                const auto parsed = parse_stress_command_line(arguments, 4);
                if (is_help(option)) {
                    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parsed)) << shown(arguments);
                    continue;
                }
                const auto* options = std::get_if<StressOptions>(&parsed);
                ASSERT_NE(options, nullptr) << shown(arguments) << ": " << outcome(parsed);
                if (!effect) effect = *options;
                EXPECT_TRUE(*options == *effect)
                    << shown(arguments) << " differs from " << shown(spellings(option, sample.value).front());
            }
            // --merge and --help set no option of their own.
            if (!effect || std::holds_alternative<CommandWord>(option.action)) continue;
            EXPECT_FALSE(*effect == std::get<StressOptions>(plain))
                << option.long_name << " changes nothing in " << mode_label(mode);
            for (const auto& [other, other_effect] : effects) {
                EXPECT_FALSE(*effect == other_effect) << option.long_name << " sets what " << other << " sets";
            }
            effects.emplace_back(option.long_name, *effect);
        }
    }
}

// What a command line of `mode` says of `option`, which means nothing there.
std::string refusal_of(const StressOption& option, Mode mode) {
    const std::string name = "'" + std::string(option.long_name) + "'";
    if (mode == Mode::merge) return name + " cannot be used with '--merge'";
    if (mode == Mode::replay) return name + " cannot be used with '--replay'";
    return name + " needs '" + (option.modes.contains(Mode::replay) ? "--replay" : "--merge") + "'";
}

TEST(StressOptionTable, EachOptionIsRefusedInEverySpellingWhereItMeansNothing) {
    int refused = 0;
    for (const Mode mode : every_mode) {
        for (const auto& option : stress_option_table()) {
            if (option.modes.contains(mode) || mode_changes.contains({option.long_name, mode})) continue;
            const std::string expected = "error: " + refusal_of(option, mode);
            for (const auto& spelling : spellings(option, sample_for(option).value)) {
                const auto arguments = joined(mode_arguments(mode), spelling);
                EXPECT_EQ(outcome(parse_stress_command_line(arguments, 4)), expected) << shown(arguments);
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0);
}

// The rows' modes as a user meets them: a merge writes the outputs of
// summaries, a replay's schedule is recorded, so only how many runs, how many
// at once and against what remain.
TEST(StressOptionTable, MergeTakesTheOutputsAndReplayWhatShapesItsRuns) {
    const std::set<std::string_view> in_merge = {"--json", "--svg", "--html", "--junit", "--merge", "--help"};
    const std::set<std::string_view> in_replay = {"--runs",   "--parallel", "--product", "--timeout",
                                                  "--replay", "--index",    "--help"};
    const std::set<std::string_view> not_in_campaign = {"--merge", "--replay", "--index"};
    for (const auto& option : stress_option_table()) {
        EXPECT_EQ(option.modes.contains(Mode::merge), in_merge.contains(option.long_name)) << option.long_name;
        EXPECT_EQ(option.modes.contains(Mode::replay), in_replay.contains(option.long_name)) << option.long_name;
        EXPECT_EQ(option.modes.contains(Mode::run), !not_in_campaign.contains(option.long_name)) << option.long_name;
    }
}

}  // namespace
}  // namespace stress
