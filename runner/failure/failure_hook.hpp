// The failure hooks: what is written at the moment a failure is raised.
//
// The failure message is
//   "\nthread '<name>' (<OS thread id>) panicked at <file>:<line>:<column>:\n<text>\n"
// ("<unnamed>" for a thread without a name; <file> as reported_file gives it), followed by a backtrace in the
// Short or Full style, or, with backtraces off, the first time in the process,
// by "note: run with `CHECK_BACKTRACE=1` environment variable to display a
// backtrace\n". It goes into the raising thread's capture when it has one,
// else to standard error. A process-wide lock keeps the reports of different
// threads whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "runner/failure/backtrace_text.hpp"

namespace runner {

using Location = std::source_location;

// The text of a failure that carries none.
inline constexpr const char* failure_without_text = "<failure without a text>";

// What a failure hook is told of the failure being raised.
struct FailureInfo {
    std::optional<std::string_view> text;  // none for a failure raised with a value of another type
    bool fixed_text = false;               // raised with a fixed text, not one composed at run time
    Location location;
    bool can_unwind = true;
    bool no_backtrace = false;  // the failure asks that no backtrace be written
    // Failures raised on the raising thread and still being handled, this one included.
    std::size_t failures_on_thread = 1;
    // Where a short backtrace starts and ends (see short_backtrace_window).
    BacktraceWindow backtrace_window{};
    // The check's source path when the failure is the check's own (see
    // CheckFailureFile); the message then names it in place of the C++ file.
    std::optional<std::string_view> check_file{};
};

// The file the failure message names: the check's source path, else the
// file where the failure was raised.
inline std::string_view reported_file(const FailureInfo& failure) {
    return failure.check_file ? *failure.check_file : std::string_view(failure.location.file_name());
}

using FailureHook = void (*)(const FailureInfo&);

// The style a value of the backtrace variable asks for: absent or "0": Off;
// "full": Full; anything else, the empty value included: Short.
BacktraceStyle parse_backtrace_style(const std::optional<std::string>& value);
// The process's style: the variable is read the first time a failure needs it
// and the style kept for the life of the process.
BacktraceStyle backtrace_style();

// The failure message, without backtrace or note: `file` with the line and
// column of `where`.
std::string failure_message(std::string_view thread_name, std::uint64_t thread_id, std::string_view file,
                            const Location& where, std::string_view text);

// Writes the failure message and, by style, the backtrace or the note. The
// style is Full while an earlier failure of the thread is still being handled.
// On standard error the message is one write when it fits in 512 bytes.
void default_failure_hook(const FailureInfo& failure);

// The runner's hook while a run with capture is going on: before a failure
// that cannot unwind ends the process, it rescues the thread's captured
// output; then it calls the default hook (which, the capture gone, writes to
// standard error).
void runner_failure_hook(const FailureInfo& failure);

// Keeps the standard streams to the calling thread for the rest of the
// process, takes the thread's capture off it, and writes what the capture
// holds to standard output, flushed.
void rescue_captured_output();

}  // namespace runner
