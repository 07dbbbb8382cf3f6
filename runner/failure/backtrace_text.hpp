// A backtrace as a failure report shows it:
//   stack backtrace:
//      0: <symbol>
//                at <file>:<line>:<column>
//         <symbol it was inlined into>
//                at <file>:<line>:<column>
//      1: ...
// The short style shows only the window between where the check's code was
// called and the failure machinery, marks skipped stretches inside it with
// "      [... omitted N frames ...]", looks at no more than the first 101
// frames, and ends with a note on how to see everything. The full style shows
// every frame with its instruction address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backtrace.hpp"

namespace runner {

enum class BacktraceStyle { Off, Short, Full };

// The backtrace variable's name.
inline constexpr const char* backtrace_variable = "CHECK_BACKTRACE";

// The frames a short backtrace looks at, at most.
inline constexpr std::size_t short_backtrace_frames = 101;

// The functions whose frames bound the short style's window: the outer one
// (where the runner called the check's code) and the inner one (where the
// failure machinery begins); each is left out with everything beyond it.
struct BacktraceWindow {
    std::uintptr_t outer = 0;
    std::uintptr_t inner = 0;
};

// A symbol name as the short style shows it: without return type and
// parameter list, and with the standard string types by their usual names
// ("void ns::f<int>(std::__cxx11::basic_string<...>) const" is "ns::f<int>").
std::string short_symbol_name(std::string_view name);

// The text for these frames (innermost first) in the Short or Full style,
// from the "stack backtrace:" line on.
std::string backtrace_text(const std::vector<platform::BacktraceFrame>& frames, BacktraceStyle style,
                           const BacktraceWindow& window);

}  // namespace runner
