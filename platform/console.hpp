// The process's standard streams as raw handles, and console facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Write-all to the process's standard output / error, unbuffered: partial
// writes go on, interrupted ones are retried, a write that accepts nothing
// fails with "failed to write whole buffer". A Windows console gets the UTF-8
// as UTF-16 text through its wide write (see console_text.hpp); every other
// stream gets the bytes unchanged.
Status write_stdout(std::string_view bytes);
Status write_stderr(std::string_view bytes);

// Puts the C runtime's standard input, output and error into binary mode, so
// that bytes pass through them unchanged (in text mode Windows turns a line
// feed into CR LF); POSIX streams always pass bytes unchanged.
void set_binary_standard_streams();

// Whether standard output is a console or terminal: on POSIX a terminal
// device; on Windows a handle whose console mode can be read, or a pipe named
// like an MSYS or Cygwin pseudo-terminal. A missing handle is no terminal.
bool stdout_is_terminal();
// The same test for standard error.
bool stderr_is_terminal();

// Whether a pipe's file name is that of an MSYS or Cygwin pseudo-terminal:
// the part after the last backslash begins with "msys-" or "cygwin-" and
// contains "-pty".
inline bool is_terminal_pipe_name(std::string_view name) {
    if (const auto slash = name.rfind('\\'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return (name.starts_with("msys-") || name.starts_with("cygwin-")) && name.find("-pty") != std::string_view::npos;
}

// The text attribute word of standard output's console screen buffer (colour
// bits: 1 blue, 2 green, 4 red, 8 intensity; the background the same shifted
// left by four); none when standard output is no console (always on POSIX).
std::optional<std::uint16_t> console_screen_attributes();

// Sets the text attribute word of standard output's console; fails when
// standard output is no console (always on POSIX, where there is none).
Status set_console_attributes(std::uint16_t attributes);

}  // namespace platform
