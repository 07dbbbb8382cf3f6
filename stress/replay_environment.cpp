#include "stress/replay_environment.hpp"

#include <algorithm>
#include <iterator>

namespace stress {

namespace {

// Set by the shell as it goes, by the terminal it runs in, or by the login
// that started it: another shell, window or session gives them other values.
constexpr std::string_view incidental_names[] = {
    "_",
    "PWD",
    "OLDPWD",
    "SHLVL",
    "TMPDIR",
    "TMP",
    "TEMP",
    "TEMPDIR",
    "TERM",
    "COLORTERM",
    "COLUMNS",
    "LINES",
    "WINDOWID",
    "TMUX",
    "TMUX_PANE",
    "STY",
    "WINDOW",
    "DISPLAY",
    "XAUTHORITY",
    "WAYLAND_DISPLAY",
    "DBUS_SESSION_BUS_ADDRESS",
    "GPG_TTY",
    "HISTFILE",
    "HISTSIZE",
    "HISTFILESIZE",
    "HISTCONTROL",
    "PS1",
    "PS2",
    "PROMPT",
    "PROMPT_COMMAND",
    "MAIL",
    "LS_COLORS",
    "LESSOPEN",
    "LESSCLOSE",
    "SESSIONNAME",
    "CLIENTNAME",
    "INVOCATION_ID",
    "JOURNAL_STREAM",
    "MANAGERPID",
};
constexpr std::string_view incidental_prefixes[] = {
    "TERM_", "VTE_", "KONSOLE_", "ITERM_", "GNOME_TERMINAL_", "WT_", "SSH_", "XDG_SESSION_", "XDG_SEAT", "XDG_VTNR",
};

}  // namespace

bool may_change_the_product(std::string_view name) {
    // Windows keeps each drive's current folder in a hidden variable "=C:".
    if (name.starts_with('=')) return false;
    if (std::find(std::begin(incidental_names), std::end(incidental_names), name) != std::end(incidental_names)) {
        return false;
    }
    return std::none_of(std::begin(incidental_prefixes), std::end(incidental_prefixes),
                        [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::vector<std::string> replay_environment_warnings(const EnvironmentDigest& recorded, const EnvironmentDigest& here) {
    const auto relevant = [](const EnvironmentDigest& digest) {
        EnvironmentDigest kept;
        for (const auto& entry : digest) {
            if (may_change_the_product(entry.first)) kept.insert(entry);
        }
        return kept;
    };
    std::vector<std::string> warnings;
    for (const auto& difference : environment_differences(relevant(recorded), relevant(here))) {
        warnings.push_back("warning: the product's environment differs from the recorded run's: " + difference + "\n");
    }
    return warnings;
}

}  // namespace stress
