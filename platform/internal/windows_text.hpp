// Text at the Windows boundary: UTF-8 to UTF-16 and back, the command line a
// child is started with, and its environment block. Pure functions without OS calls, so they build and
// are tested on every OS; the Windows units use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// UTF-16 of UTF-8 text; each ill-formed UTF-8 sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 of bytes that may not be valid UTF-8: valid sequences are
// converted, and each byte of an ill-formed sequence becomes the unpaired
// surrogate U+DC00 + byte, so the result is not valid UTF-16 exactly when the
// bytes are not valid UTF-8.
std::u16string utf8_to_utf16_keeping_errors(std::string_view bytes);

// UTF-8 of UTF-16 text; none when it holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// UTF-8 of UTF-16 text, each unpaired surrogate becoming U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Appends `argument` to a command line so that the standard Windows argument
// parsing (CommandLineToArgvW, the C runtime) yields it back unchanged: as it
// is when it is not empty and holds no space, tab, line feed, vertical tab or
// double quote; otherwise in double quotes, with each quote escaped and the
// backslashes before a quote or the closing quote doubled.
void append_quoted_argument(std::string& command_line, std::string_view argument);

// The command line for `program` and its arguments, each quoted as above and
// separated by single spaces.
std::string command_line(const std::string& program, const std::vector<std::string>& arguments);

// The environment block for a child: the inherited entries ("NAME=VALUE";
// a name may begin with "=", like the per-drive directories) with each
// override set on top, in order; an override replaces every inherited entry
// whose name matches it with ASCII letters compared case-insensitively.
// Entries are sorted by name without regard to case, as Windows expects, each
// ends in a NUL, and a further NUL ends the block.
std::u16string environment_block(const std::vector<std::u16string>& inherited,
                                 const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace platform
