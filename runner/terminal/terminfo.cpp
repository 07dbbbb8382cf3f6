/*
 * Finds a terminal's description in stages: the environment gives a list of directories, the list
 * and TERM give a file path, and the file's bytes go to parse_terminfo. load_terminfo runs the
 * stages after the first and falls back to a built-in description for one console. The stages
 * share no state and hand their results on as values, so each can be called with made-up input;
 * the process's variables are read in current_terminfo_environment alone.
 */
#include "runner/terminal/terminfo.hpp"

#include <array>
#include <charconv>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "runner/text/utf8.hpp"

namespace runner {

TerminfoEnvironment current_terminfo_environment() {
    TerminfoEnvironment environment;
    environment.term = platform::environment_variable("TERM");
    environment.terminfo = platform::environment_variable("TERMINFO");
    environment.terminfo_dirs = platform::environment_variable("TERMINFO_DIRS");
    environment.msyscon = platform::environment_variable("MSYSCON");
    environment.home = platform::environment_variable("USERPROFILE");
    if (!environment.home) environment.home = platform::user_home_directory();
    return environment;
}

std::vector<std::string> terminfo_directories(const TerminfoEnvironment& environment) {
    static constexpr std::string_view DEFAULT_DIRECTORY = "/usr/share/terminfo";
    std::vector<std::string> directories;
    if (environment.terminfo) directories.push_back(*environment.terminfo);
    if (environment.terminfo_dirs) {
        std::string_view parts = *environment.terminfo_dirs;
        for (;;) {
            const auto colon = parts.find(':');
            // Without a further colon the count is npos and the part is all that remains. "a::b"
            // gives a, the default directory, b; an empty variable gives the default directory
            // once.
            const auto part = parts.substr(0, colon);
            directories.emplace_back(part.empty() ? DEFAULT_DIRECTORY : part);
            // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove
            // nothing and repeat the last part for ever.
            if (colon == std::string_view::npos) break;
            parts.remove_prefix(colon + 1);
        }
    } else {
        if (environment.home) directories.push_back(platform::join_path(*environment.home, ".terminfo"));
        for (const char* fixed :
             {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
            directories.emplace_back(fixed);
        }
    }
    return directories;
}

std::optional<std::string> find_terminfo_file(std::string_view name, const std::vector<std::string>& directories) {
    // The name becomes a path component, and decoding its first character below needs a non-empty,
    // valid UTF-8 string.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos ||
        !is_valid_utf8(name)) {
        return std::nullopt;
    }
    std::size_t end_of_first = 0;
    const char32_t first = next_code_point(name, end_of_first);
    // Eight hex digits hold any 32-bit value, so the conversion cannot run out of room. For
    // "xterm" the subdirectories are "x" and "78".
    std::array<char, 8> hex{};
    const auto hex_end = std::to_chars(hex.data(), hex.data() + hex.size(), static_cast<std::uint32_t>(first), 16).ptr;
    const std::array<std::string, 2> subdirectories{std::string(name.substr(0, end_of_first)),
                                                    std::string(hex.data(), hex_end)};
    for (const auto& directory : directories) {
        if (!platform::is_directory(directory)) continue;
        for (const auto& subdirectory : subdirectories) {
            auto candidate = platform::join_path(platform::join_path(directory, subdirectory), std::string(name));
            // The first file found ends the search, even if it later proves unreadable or
            // malformed; the remaining directories are then not tried.
            if (platform::regular_file_size(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

platform::Result<TermInfo> read_terminfo_file(const std::string& path) {
    // The size is checked before the read, so an oversized file is never loaded into memory.
    const auto size = platform::regular_file_size(path);
    if (!size) return platform::OsError{"open " + path, 0, "not a regular file", platform::ErrorKind::Other};
    if (*size > MAX_TERMINFO_FILE_SIZE) {
        return platform::OsError{"open " + path, 0, "larger than a compiled description can be",
                                 platform::ErrorKind::Other};
    }
    auto bytes = platform::read_file(path);
    if (!bytes) return bytes.error();
    return parse_terminfo(bytes.value());
}

TermInfo builtin_mintty_terminfo() {
    TermInfo info;
    info.names = {"cygwin"};
    info.numbers.emplace("colors", 8);
    info.strings.emplace("sgr0", "\x1b[0m");
    info.strings.emplace("bold", "\x1b[1m");
    // "%p1" pushes the first parameter and "%d" prints it: colour 2 gives ESC [32m here and ESC
    // [42m for setab.
    info.strings.emplace("setaf", "\x1b[3%p1%dm");
    info.strings.emplace("setab", "\x1b[4%p1%dm");
    return info;
}

std::optional<TermInfo> load_terminfo(const TerminfoEnvironment& environment) {
    if (!environment.term) return std::nullopt;
    if (const auto path = find_terminfo_file(*environment.term, terminfo_directories(environment))) {
        auto info = read_terminfo_file(*path);
        if (info) return std::move(info.value());
    }
    // Reached both when no file was found and when the one found failed to load. Without TERM the
    // function has already returned, so MSYSCON alone does not select the built-in description.
    if (environment.msyscon == "mintty.exe") return builtin_mintty_terminfo();
    return std::nullopt;
}

}  // namespace runner
