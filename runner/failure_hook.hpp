// The failure message written at the moment a failure is raised:
//   "\nthread '<name>' (<id>) panicked at <file>:<line>:<column>:\n<message>\n"
// into the raising thread's capture when it has one, else to standard error,
// followed the first time in the process by a note on how to see a backtrace.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace runner {

enum class BacktraceStyle { Off, Short, Full };

// The backtrace variable's name and the process's style, read once.
inline constexpr const char* backtrace_variable = "CHECK_BACKTRACE";
BacktraceStyle backtrace_style();

// The message line and text, without the backtrace or note.
std::string failure_message(std::string_view thread_name, std::uint64_t thread_id, const std::source_location& where,
                            std::string_view text);

// Writes the whole failure report for a failure raised on the calling thread.
void report_failure(const std::source_location& where, std::string_view text);

}  // namespace runner
