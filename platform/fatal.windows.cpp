#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/fatal.hpp"
#include "platform/internal/overflow_message.hpp"
#include "platform/internal/warning.hpp"
#include "platform/thread.hpp"

namespace platform {

namespace {

// WriteFile in a loop on standard error; nothing allocated.
void write_raw(std::string_view bytes) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

// Runs first for every exception of the process. For a stack overflow it
// writes the message on the thread's reserve and ends the process with the
// overflow's status at once: further down, the C++ runtime's catch-all frames
// would take the overflow for an exception of theirs and unwind the thread.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    write_overflow_message(write_raw);
    // Should the process not end here, the search goes on and the OS ends it for the overflow.
    (void)TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

// `value` as `digits` upper-case hexadecimal digits, into `text`.
std::string_view hexadecimal(std::uint64_t value, int digits, char (&text)[16]) {
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xf];
    return {text, static_cast<std::size_t>(digits)};
}

// The last filter, for an exception that no handler took: the message, then
// the end of the process with the exception's code. Without it the OS would
// start a debugger or show an error box, and a build server would wait on it.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    char code[16], address[16];
    write_thread_message(write_raw, "faulted with exception 0x");
    write_raw(hexadecimal(record.ExceptionCode, 8, code));
    write_raw(" at 0x");
    write_raw(hexadecimal(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress), 16, address));
    write_raw("\n");
    (void)TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;  // should the process not have ended, it ends here
}

}  // namespace

[[noreturn]] void fast_fail() {
    // The fast-fail interrupt: the process ends at once with status
    // 0xC0000409, past every exception handler.
    asm volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
    __builtin_unreachable();
}

void hold_standard_streams() {
    _lock_file(stdout);
    _lock_file(stderr);
}

void install_fault_handlers() {
    static const bool installed = [] {
        if (AddVectoredExceptionHandler(1, on_exception) == nullptr) {
            warn_degraded(OsError{"AddVectoredExceptionHandler", 0, "refused"},
                          "a stack overflow ends the program without its message");
        }
        (void)SetUnhandledExceptionFilter(on_unhandled_exception);  // returns the filter it replaces
        // The main thread's reserve lives as long as the process.
        new StackOverflowReserve();
        return true;
    }();
    (void)installed;
}

StackOverflowReserve::StackOverflowReserve() {
    (void)current_thread_name();
    // The system keeps this much of the stack free for the handler when the
    // thread overflows.
    // Refused, an overflow on this thread still ends the process, without the message.
    ULONG reserve = stack_overflow_reserve;
    (void)SetThreadStackGuarantee(&reserve);
}

StackOverflowReserve::~StackOverflowReserve() = default;

}  // namespace platform
