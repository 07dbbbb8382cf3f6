#include "platform/backtrace.hpp"

#include <cxxabi.h>
#include <dwarf.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <variant>

#include "platform/internal/libdw.posix.hpp"

namespace platform {

namespace {

struct RawFrame {
    std::uintptr_t address;
    bool before_instruction;  // a signal frame: the address is the faulting instruction itself
};

struct WalkState {
    std::vector<RawFrame>* frames;
    std::size_t skip;
    std::size_t limit;
};

_Unwind_Reason_Code walk_frame(_Unwind_Context* context, void* argument) {
    auto* state = static_cast<WalkState*>(argument);
    int before = 0;
    const auto address = static_cast<std::uintptr_t>(_Unwind_GetIPInfo(context, &before));
    if (address == 0) return _URC_END_OF_STACK;
    if (state->skip > 0) {
        --state->skip;
        return _URC_NO_REASON;
    }
    state->frames->push_back({address, before != 0});
    return state->frames->size() < state->limit ? _URC_NO_REASON : _URC_END_OF_STACK;
}

std::string demangled(const char* name) {
    if (name == nullptr) return {};
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> result(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                       &std::free);
    return status == 0 && result ? std::string(result.get()) : std::string(name);
}

// Resolves addresses against the modules of this process as they are mapped now.
class Resolver {
public:
    explicit Resolver(const Libdw& dw) : dw_(dw) {
        callbacks_.find_elf = dw_.dwfl_linux_proc_find_elf;
        callbacks_.find_debuginfo = dw_.dwfl_standard_find_debuginfo;
        callbacks_.debuginfo_path = &debuginfo_path_;
        dwfl_ = dw_.dwfl_begin(&callbacks_);
        if (dwfl_ == nullptr) return;
        dw_.dwfl_report_begin(dwfl_);
        const bool reported = dw_.dwfl_linux_proc_report(dwfl_, getpid()) == 0;
        dw_.dwfl_report_end(dwfl_, nullptr, nullptr);
        if (!reported) {
            dw_.dwfl_end(dwfl_);
            dwfl_ = nullptr;
        }
    }
    ~Resolver() {
        if (dwfl_) dw_.dwfl_end(dwfl_);
    }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    BacktraceFrame resolve(const RawFrame& raw) const {
        BacktraceFrame frame;
        frame.address = raw.address;
        if (dwfl_ == nullptr) return frame;
        // A return address may already lie past the call (even past the end of a
        // function that ends in a call that does not return): look up the call itself.
        const Dwarf_Addr pc = raw.before_instruction ? raw.address : raw.address - 1;
        Dwfl_Module* module = dw_.dwfl_addrmodule(dwfl_, pc);
        if (module == nullptr) return frame;

        GElf_Off offset = 0;
        GElf_Sym symbol;
        const char* symbol_name = dw_.dwfl_module_addrinfo(module, pc, &offset, &symbol, nullptr, nullptr, nullptr);
        if (symbol_name) frame.function_start = static_cast<std::uintptr_t>(pc - offset);

        BacktraceSymbol here;
        if (Dwfl_Line* line = dw_.dwfl_module_getsrc(module, pc)) {
            int number = 0, column = 0;
            if (const char* file = dw_.dwfl_lineinfo(line, nullptr, &number, &column, nullptr, nullptr)) {
                here.file = file;
                here.line = static_cast<std::uint32_t>(number);
                here.column = static_cast<std::uint32_t>(column);
            }
        }
        frame.symbols = inline_chain(module, pc, here);
        if (frame.symbols.empty()) frame.symbols.push_back(here);
        // The real function's name comes from the symbol table, which knows it even without debug information.
        if (symbol_name) frame.symbols.back().name = demangled(symbol_name);
        if (frame.symbols.size() == 1 && frame.symbols[0].name.empty() && frame.symbols[0].file.empty()) {
            frame.symbols.clear();
        }
        return frame;
    }

private:
    // The functions at `pc` from the innermost inlined one out to the real one.
    // The innermost is at `here`; each outer one at the call site of the one inside it.
    std::vector<BacktraceSymbol> inline_chain(Dwfl_Module* module, Dwarf_Addr pc, BacktraceSymbol here) const {
        std::vector<BacktraceSymbol> chain;
        Dwarf_Addr bias = 0;
        Dwarf_Die* unit = dw_.dwfl_module_addrdie(module, pc, &bias);
        if (unit == nullptr) return chain;
        Dwarf_Die* scopes = nullptr;
        if (dw_.dwarf_getscopes(unit, pc - bias, &scopes) <= 0) return chain;
        // Past an inlined instance those scopes are the ones around its abstract
        // definition; the scopes it was inlined into are the ones around the DIE itself.
        Dwarf_Die innermost = scopes[0];
        std::free(scopes);
        scopes = nullptr;
        const int count = dw_.dwarf_getscopes_die(&innermost, &scopes);
        if (count <= 0) return chain;
        Dwarf_Files* files = nullptr;
        std::size_t file_count = 0;
        if (dw_.dwarf_getsrcfiles(unit, &files, &file_count) != 0) files = nullptr;

        BacktraceSymbol location = std::move(here);
        for (int i = 0; i < count; ++i) {
            Dwarf_Die* scope = &scopes[i];
            if (!is_function(scope)) continue;
            location.name = die_name(scope);
            chain.push_back(location);
            if (dw_.dwarf_tag(scope) != DW_TAG_inlined_subroutine) break;
            location = BacktraceSymbol{};
            const std::uint32_t file_index = die_number(scope, DW_AT_call_file);
            const char* file = files ? dw_.dwarf_filesrc(files, file_index, nullptr, nullptr) : nullptr;
            if (file) location.file = file;
            location.line = die_number(scope, DW_AT_call_line);
            location.column = die_number(scope, DW_AT_call_column);
        }
        std::free(scopes);
        return chain;
    }

    // A function's name from its debug entry: the linkage name demangled, else the plain name.
    std::string die_name(Dwarf_Die* die) const {
        Dwarf_Attribute attribute;
        for (const int which : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
            if (const char* linkage = dw_.dwarf_formstring(dw_.dwarf_attr_integrate(die, which, &attribute))) {
                return demangled(linkage);
            }
        }
        const char* name = dw_.dwarf_formstring(dw_.dwarf_attr_integrate(die, DW_AT_name, &attribute));
        return name ? name : "";
    }

    std::uint32_t die_number(Dwarf_Die* die, int which) const {
        Dwarf_Attribute attribute;
        Dwarf_Word value = 0;
        if (dw_.dwarf_formudata(dw_.dwarf_attr(die, which, &attribute), &value) != 0) return 0;
        return static_cast<std::uint32_t>(value);
    }

    bool is_function(Dwarf_Die* die) const {
        const int tag = dw_.dwarf_tag(die);
        return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_entry_point;
    }

    const Libdw& dw_;
    Dwfl_Callbacks callbacks_{};
    char* debuginfo_path_ = nullptr;
    Dwfl* dwfl_ = nullptr;
};

}  // namespace

[[gnu::noinline]] std::vector<BacktraceFrame> capture_backtrace(std::size_t max_frames) {
    std::vector<RawFrame> raw;
    if (max_frames == 0) return {};
    raw.reserve(max_frames);
    // The first frame the walk reports is this function's own.
    WalkState state{&raw, 1, max_frames};
    _Unwind_Backtrace(walk_frame, &state);

    std::vector<BacktraceFrame> frames;
    frames.reserve(raw.size());
    const auto* dw = std::get_if<Libdw>(&system_libdw());
    if (dw == nullptr) {  // without the resolver the frames keep only their addresses
        for (const RawFrame& frame : raw)
            frames.push_back({.address = frame.address, .function_start = 0, .symbols = {}});
        return frames;
    }
    const Resolver resolver(*dw);
    for (const RawFrame& frame : raw) frames.push_back(resolver.resolve(frame));
    return frames;
}

std::optional<std::string> backtrace_resolver_problem() {
    const auto* problem = std::get_if<std::string>(&system_libdw());
    if (problem == nullptr) return std::nullopt;
    return *problem;
}

}  // namespace platform
