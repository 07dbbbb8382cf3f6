// Ending the process at once, and the message a thread leaves when it
// overflows its stack.
#pragma once

#include <cstddef>

namespace platform {

// Ends the process at once through the OS's fast-fail facility (abort on
// POSIX: killed by SIGABRT); nothing buffered is flushed.
[[noreturn]] void fast_fail();

// Keeps the process's standard output and error streams to the calling thread
// for the rest of the process: other threads that print through them block.
// Bytes written straight to the output handles are not held back.
void hold_standard_streams();

// The bytes every thread sets aside for writing the stack-overflow message.
inline constexpr std::size_t stack_overflow_reserve = 20480;

// Installs the process's fault handlers, with the calling thread's reserve
// (called once, on the main thread, at process start, after the thread has
// been named). A thread that overflows its stack then writes
// "\nthread '<name>' (<OS thread id>) has overflowed its stack\n" to standard
// error ("<unknown>" for a thread without a name) and the OS ends the process
// in its own way for the fault. Left alone when another handler for the fault
// is in place already. On Windows, an exception that no handler takes writes
// "\nthread '<name>' (<OS thread id>) faulted with exception 0x<code> at
// 0x<address>\n" (upper-case hexadecimal, 8 and 16 digits) and ends the
// process with the exception's code as its status, where the OS would start a
// debugger or show an error box and wait; POSIX ends it by the fault's signal.
void install_fault_handlers();

// The calling thread's reserve for the stack-overflow message, for as long as
// this object lives. Threads started through start_thread have one.
class StackOverflowReserve {
public:
    StackOverflowReserve();
    ~StackOverflowReserve();
    StackOverflowReserve(const StackOverflowReserve&) = delete;
    StackOverflowReserve& operator=(const StackOverflowReserve&) = delete;

private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
};

}  // namespace platform
