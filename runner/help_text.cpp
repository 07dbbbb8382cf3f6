/*
 * Builds the usage text: a header line, one row for each option marked in_help, then a fixed
 * closing text. option_row lays a row out in two columns, the option's names and argument on the
 * left and its help on the right. pack_line rewraps that help, one stored line at a time, into
 * pieces that option_row then indents to the right column.
 */
#include "runner/help_text.hpp"

#include <vector>

#include "runner/option_table.hpp"

namespace runner {

namespace {

constexpr std::size_t HELP_COLUMN = 24;
constexpr std::size_t HELP_WIDTH = 54;

// Starts with two newlines: the last option row already ends in one, so these leave two blank
// lines before the text.
constexpr std::string_view CLOSING_TEXT =
    "\n"
    "\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `CheckEntry{descriptor, function}` - A registry entry whose function takes\n"
    "        no arguments is a check\n"
    "    `descriptor.is_benchmark = true` - The entry is a benchmark; its function\n"
    "        takes one argument, the benchmark timer\n"
    "    `descriptor.expected_failure = ExpectedFailure::yes()` - The check passes\n"
    "        only if it fails; with `ExpectedFailure::with_text(\"TEXT\")` its\n"
    "        failure message must also contain TEXT\n"
    "    `descriptor.ignore = true` - The check is not run unless --ignored or\n"
    "        --include-ignored is given\n";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The words of one stored line packed into pieces of at most HELP_WIDTH characters.
void pack_line(std::string_view line, std::vector<std::string>& pieces) {
    std::string piece;
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (is_space(line[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < line.size() && !is_space(line[end])) ++end;
        const std::string_view word = line.substr(pos, end - pos);
        pos = end;
        // The 1 is the joining space: a piece of 50 characters takes a word of 3 (50 + 1 + 3 = 54)
        // but not one of 4. A word longer than the width is never split; it gets a piece to
        // itself.
        if (!piece.empty() && piece.size() + 1 + word.size() > HELP_WIDTH) {
            pieces.push_back(std::move(piece));
            // A moved-from string has no specified content, so it is emptied before it is used
            // again.
            piece.clear();
        }
        if (!piece.empty()) piece += ' ';
        piece += word;
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
}

std::string option_row(const OptionDefinition& option) {
    std::string row = "    ";
    if (option.short_name != '\0') {
        row += '-';
        row += option.short_name;
        row += option.long_name.empty() ? " " : ", ";
    } else {
        // As wide as "-x, ", so long names line up whether or not there is a short one.
        row += "    ";
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    if (option.kind != OptionKind::Flag) row += option.argument;
    // With short name h and long name help, a flag's row is 15 characters here and gets 9 spaces.
    // A row of 24 or more sends its help to the next line, so at least one space separates the
    // columns.
    if (row.size() < HELP_COLUMN) {
        row.append(HELP_COLUMN - row.size(), ' ');
    } else {
        row += '\n';
        row.append(HELP_COLUMN, ' ');
    }

    std::vector<std::string> pieces;
    std::string_view help = trimmed(option.help);
    for (;;) {
        const std::size_t line_end = help.find('\n');
        // Line breaks in the help are kept, as words are packed within one line only. A blank line
        // yields no piece and so disappears.
        pack_line(help.substr(0, line_end), pieces);
        if (line_end == std::string_view::npos) break;
        help.remove_prefix(line_end + 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            row += '\n';
            row.append(HELP_COLUMN, ' ');
        }
        row += pieces[i];
    }
    return row;
}

}  // namespace

std::string help_text(std::string_view program_name) {
    std::string text = "Usage: ";
    text += program_name;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionDefinition& option : option_table()) {
        if (!option.in_help) continue;
        text += option_row(option);
        text += '\n';
    }
    text += CLOSING_TEXT;
    return text;
}

}  // namespace runner
