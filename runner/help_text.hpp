// The runner's option table and the help text rendered from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace runner {

enum class OptionKind {
    Flag,        // no value, at most once
    Value,       // one value, at most once
    Repeatable,  // one value per use, any number of times
};

struct OptionSpec {
    char short_name;             // '\0': none
    std::string_view long_name;  // empty: none
    OptionKind kind;
    std::string_view argument;  // the value's name in the help
    std::string_view help;      // lines separated by '\n'
    bool in_help;               // false for the hidden deprecated alias
};

// Every option the command line accepts, in the order of the help; the hidden
// alias comes last.
std::span<const OptionSpec> option_table();

// The whole help: usage line, one row per shown option (help packed into a
// column at 24 of at most 54 characters), and the closing paragraphs.
std::string help_text(std::string_view program_name);

}  // namespace runner
