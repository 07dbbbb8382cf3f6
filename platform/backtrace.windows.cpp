// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <dbghelp.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/backtrace.hpp"
#include "platform/error.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform {

namespace {

std::string demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> result(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                       &std::free);
    return status == 0 && result ? std::string(result.get()) : name;
}

// The debug-help library's symbol handler for this process, set up at the
// first use. It reads the symbols each module carries (and, where it can, their
// line tables); it is not thread-safe, which the callers' serialisation covers.
// Nothing when the handler is ready, else why it is not.
const std::optional<std::string>& symbol_handler_problem() {
    static const std::optional<std::string> problem = []() -> std::optional<std::string> {
        (void)SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
        if (SymInitializeW(GetCurrentProcess(), nullptr, TRUE) != FALSE) return std::nullopt;
        return last_os_error("SymInitializeW").describe();
    }();
    return problem;
}

bool symbols_ready() { return !symbol_handler_problem(); }

BacktraceFrame resolve(std::uintptr_t address) {
    BacktraceFrame frame;
    frame.address = address;
    if (!symbols_ready()) return frame;
    // Every frame's address is a return address, which may lie past the call,
    // even past the end of its function: look up the call itself.
    const DWORD64 pc = address - 1;
    const HANDLE process = GetCurrentProcess();

    BacktraceSymbol symbol;
    alignas(SYMBOL_INFOW) char storage[sizeof(SYMBOL_INFOW) + MAX_SYM_NAME * sizeof(wchar_t)] = {};
    auto* info = reinterpret_cast<SYMBOL_INFOW*>(storage);
    info->SizeOfStruct = sizeof(SYMBOL_INFOW);
    info->MaxNameLen = MAX_SYM_NAME;
    DWORD64 displacement = 0;
    if (SymFromAddrW(process, pc, &displacement, info)) {
        frame.function_start = static_cast<std::uintptr_t>(info->Address);
        symbol.name = demangled(windows::narrow({info->Name, info->NameLen}));
    }
    IMAGEHLP_LINEW64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD column = 0;
    if (SymGetLineFromAddrW64(process, pc, &column, &line) && line.FileName != nullptr) {
        symbol.file = windows::narrow(line.FileName);
        symbol.line = line.LineNumber;
    }
    if (!symbol.name.empty() || !symbol.file.empty()) frame.symbols.push_back(std::move(symbol));
    return frame;
}

}  // namespace

[[gnu::noinline]] std::vector<BacktraceFrame> capture_backtrace(std::size_t max_frames) {
    std::vector<void*> raw(std::min<std::size_t>(max_frames, 0xFFFF));
    // Skips this function's own frame.
    const USHORT count = RtlCaptureStackBackTrace(1, static_cast<DWORD>(raw.size()), raw.data(), nullptr);
    std::vector<BacktraceFrame> frames;
    frames.reserve(count);
    for (USHORT i = 0; i < count; ++i) frames.push_back(resolve(reinterpret_cast<std::uintptr_t>(raw[i])));
    return frames;
}

std::optional<std::string> backtrace_resolver_problem() { return symbol_handler_problem(); }

}  // namespace platform
