#include "stress/options.hpp"

#include <algorithm>

#include "stress/option_table.hpp"

namespace stress {

namespace {

bool is_word(const StressOption& option, CommandWord word) {
    const auto* own = std::get_if<CommandWord>(&option.action);
    return own && *own == word;
}

// Help wins wherever it stands as an option, not as another option's value.
bool help_asked(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const StressOption* option = find_stress_option(arguments[i]);
        if (!option) continue;
        if (is_word(*option, CommandWord::help)) return true;
        if (takes_value(*option)) ++i;
    }
    return false;
}

// What the arguments set, before the rules of the mode they ask for.
struct ReadArguments {
    StressOptions options;
    std::vector<const StressOption*> seen;
    bool merge = false;

    bool was_seen(std::string_view long_name) const {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const StressOption* option) { return option->long_name == long_name; });
    }
};

using ReadOrError = std::variant<ReadArguments, UsageError>;

// Applies each argument in turn; the first that is wrong in itself ends the reading.
ReadOrError read_arguments(const std::vector<std::string>& arguments, unsigned processors) {
    ReadArguments read;
    read.options.parallel = static_cast<unsigned>(std::clamp<std::uint64_t>(processors, 1, most_parallel));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto equals = argument.find('=');
        const bool attached = argument.starts_with("--") && equals != std::string::npos;
        const StressOption* option =
            find_stress_option(attached ? std::string_view(argument).substr(0, equals) : argument);
        // "=VALUE" belongs only to an option that takes a value.
        if (option && attached && !takes_value(*option)) option = nullptr;
        if (!option) {
            if (argument.starts_with("-") && argument != "-") return UsageError{"unknown option '" + argument + "'"};
            if (!read.merge)
                return UsageError{"unexpected argument '" + argument + "' (files are read only with '--merge')"};
            read.options.merge_files.push_back(argument);
            continue;
        }
        if (const auto* field = std::get_if<SwitchField>(&option->action)) {
            read.options.*(*field) = true;
        } else if (const auto* set = std::get_if<ValueSetter>(&option->action)) {
            std::string value;
            if (attached) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return UsageError{"'" + std::string(option->long_name) + "' needs a value"};
            }
            if (auto error = (*set)(read.options, option->long_name, value)) return *error;
        } else if (is_word(*option, CommandWord::merge)) {
            read.merge = true;
        }  // help has been answered before the arguments are read
        read.seen.push_back(option);
    }
    return read;
}

Mode mode_asked_for(const ReadArguments& read) {
    if (read.merge) return Mode::merge;
    return read.options.replay_file ? Mode::replay : Mode::run;
}

// Why `option` means nothing in `mode`.
UsageError refusal(const StressOption& option, Mode mode) {
    const std::string name = "'" + std::string(option.long_name) + "'";
    if (mode == Mode::merge) return {name + " cannot be used with '--merge'"};
    if (mode == Mode::replay) return {name + " cannot be used with '--replay'"};
    // A campaign refuses only what belongs to a merge or a replay, which lacks the option asking for it.
    return {name + " needs '" + (option.modes.contains(Mode::replay) ? "--replay" : "--merge") + "'"};
}

// The rules between options: what goes together, and what the mode has no use for.
ParsedCommandLine checked(ReadArguments read) {
    if (read.was_seen("--runs") && read.was_seen("--duration"))
        return UsageError{"'--runs' and '--duration' cannot be used together"};
    const Mode mode = mode_asked_for(read);
    if (mode == Mode::merge && read.options.merge_files.empty())
        return UsageError{"'--merge' needs at least one summary file"};
    if (mode == Mode::replay && !read.was_seen("--index")) return UsageError{"'--replay' needs '--index'"};
    for (const auto& option : stress_option_table()) {
        if (!option.modes.contains(mode) && read.was_seen(option.long_name)) return refusal(option, mode);
    }
    if (mode == Mode::replay && !read.was_seen("--runs")) read.options.runs = default_replay_runs;
    if (read.was_seen("--gap") && read.options.strategy != Strategy::Uniform) {
        return UsageError{"'--gap' needs '--strategy uniform'"};
    }
    return read.options;
}

}  // namespace

ParsedCommandLine parse_stress_command_line(const std::vector<std::string>& arguments, unsigned processors) {
    if (help_asked(arguments)) return ShowHelp{};
    auto read = read_arguments(arguments, processors);
    if (auto* error = std::get_if<UsageError>(&read)) return *error;
    return checked(std::move(std::get<ReadArguments>(read)));
}

}  // namespace stress
