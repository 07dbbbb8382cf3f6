// The calling thread's stack: its frames, innermost first, each resolved to
// the function names and source lines that the program's debug information
// gives for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One function at a frame's address. A frame holds several when code was
// inlined: the first is the code at the address itself, each further one
// the function it was inlined into, the real function last.
struct BacktraceSymbol {
    std::string name;          // demangled; empty when unknown
    std::string file;          // empty when unknown
    std::uint32_t line = 0;    // 0 when unknown
    std::uint32_t column = 0;  // 0 when unknown
};

struct BacktraceFrame {
    std::uintptr_t address = 0;            // the instruction pointer (a return address for outer frames)
    std::uintptr_t function_start = 0;     // start of the real function holding the address; 0 when unknown
    std::vector<BacktraceSymbol> symbols;  // empty when nothing is known of the address
};

// The frames of the calling thread, innermost first, beginning with the
// function that calls this one; at most `max_frames`. Not async-signal-safe;
// callers serialise their calls.
std::vector<BacktraceFrame> capture_backtrace(std::size_t max_frames);

// Why frames carry only their addresses: the resolver of names and source
// lines could not be loaded (the loader's message, e.g. "libdw.so.1: cannot
// open shared object file: No such file or directory"). Nothing when it is
// available. Loads the resolver if no backtrace has yet.
std::optional<std::string> backtrace_resolver_problem();

// The start address of a function, comparable with BacktraceFrame::function_start.
template <class Function>
std::uintptr_t function_address(Function* function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

}  // namespace platform
