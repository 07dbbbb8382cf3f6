// The runner's option table: every option the command line accepts, what it
// takes and its help. The parser reads names and kinds from it; the help is
// rendered from it.
#pragma once

#include <span>
#include <string_view>

namespace runner {

enum class OptionKind {
    Flag,        // no value, at most once
    Value,       // one value, at most once
    Repeatable,  // one value per use, any number of times
};

struct OptionDefinition {
    char short_name;             // '\0': none
    std::string_view long_name;  // empty: none
    OptionKind kind;
    std::string_view argument;  // the value's name in the help
    std::string_view help;      // lines separated by '\n'
    bool in_help;               // false for the hidden deprecated alias
};

// Every option, in the order of the help; the hidden alias comes last.
std::span<const OptionDefinition> option_table();

}  // namespace runner
