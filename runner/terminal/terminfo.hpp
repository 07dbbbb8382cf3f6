// Terminal descriptions: finding and reading the compiled description of the
// terminal named by the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "runner/terminal/terminfo_format.hpp"

namespace runner {

// The largest compiled description that is read.
inline constexpr std::size_t MAX_TERMINFO_FILE_SIZE = 32 * 1024;

// The environment the search reads. `home` is the user's home directory.
struct TerminfoEnvironment {
    std::optional<std::string> term;
    std::optional<std::string> terminfo;
    std::optional<std::string> terminfo_dirs;
    std::optional<std::string> home;
    std::optional<std::string> msyscon;
};

// The process's own: TERM, TERMINFO, TERMINFO_DIRS and MSYSCON (values that
// are not valid UTF-8 count as absent), and USERPROFILE or else the user's
// profile directory.
TerminfoEnvironment current_terminfo_environment();

// The directories searched, in order: TERMINFO; then either every part of
// TERMINFO_DIRS (split at ":", an empty part meaning /usr/share/terminfo) or
// the home directory's .terminfo and the fixed system directories.
std::vector<std::string> terminfo_directories(const TerminfoEnvironment& environment);

// The file describing `name`: in each existing directory, <dir>/<first
// character>/<name>, then <dir>/<hex code point of the first character>/<name>;
// the first that is a regular file (links followed) is the one. An empty name,
// ".", "..", or a name holding "/" or "\" finds nothing, so a name never leads
// outside the directories.
std::optional<std::string> find_terminfo_file(std::string_view name, const std::vector<std::string>& directories);

// Reads and parses one file; a file larger than MAX_TERMINFO_FILE_SIZE is not read.
platform::Result<TermInfo> read_terminfo_file(const std::string& path);

// The description used for a mintty console when no file serves: 8 colours,
// sgr0, bold, setaf and setab.
TermInfo builtin_mintty_terminfo();

// The description for the terminal named by TERM, the built-in one when none
// is usable and MSYSCON is "mintty.exe", else none. Errors are dropped.
std::optional<TermInfo> load_terminfo(const TerminfoEnvironment& environment);

}  // namespace runner
