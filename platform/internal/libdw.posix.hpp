// The functions of libdw that resolve backtrace addresses, loaded with the
// dynamic loader when first asked for. A program that never shows a
// backtrace then never maps libdw nor the compression libraries it brings in,
// and a machine without libdw still runs the program.
#pragma once

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <string>
#include <variant>

namespace platform {

// Every libdw function the resolver calls, by name.
// clang-format off
#define PLATFORM_LIBDW_FUNCTIONS(X)                                                                      \
    X(dwarf_attr) X(dwarf_attr_integrate) X(dwarf_filesrc) X(dwarf_formstring) X(dwarf_formudata)       \
    X(dwarf_getscopes) X(dwarf_getscopes_die) X(dwarf_getsrcfiles) X(dwarf_tag) X(dwfl_addrmodule)      \
    X(dwfl_begin) X(dwfl_end) X(dwfl_lineinfo) X(dwfl_linux_proc_find_elf) X(dwfl_linux_proc_report)    \
    X(dwfl_module_addrdie) X(dwfl_module_addrinfo) X(dwfl_module_getsrc) X(dwfl_report_begin)           \
    X(dwfl_report_end) X(dwfl_standard_find_debuginfo)
// clang-format on

struct Libdw {
#define PLATFORM_LIBDW_POINTER(name) decltype(&::name) name = nullptr;
    PLATFORM_LIBDW_FUNCTIONS(PLATFORM_LIBDW_POINTER)
#undef PLATFORM_LIBDW_POINTER
};

// The shared library's name as the dynamic loader looks it up.
inline constexpr const char* LIBDW_SONAME = "libdw.so.1";

// The functions of the shared library `soname`, or why they cannot be had
// (the loader's own message, e.g. "libdw.so.1: cannot open shared object
// file: No such file or directory"). A library that loads stays loaded.
std::variant<Libdw, std::string> load_libdw(const char* soname);

// The system's libdw, loaded by the first call; safe to call from any thread.
const std::variant<Libdw, std::string>& system_libdw();

}  // namespace platform
