#include "platform/fatal.hpp"
#include "platform/internal/overflow_message.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/internal/warning.hpp"
#include "platform/thread.hpp"

namespace platform {

namespace {

// The guard pages below the calling thread's stack: a fault in them is an
// overflow. Plain data with a constant initialiser, so that the signal
// handler can read it without any set-up of thread-local storage.
struct GuardRegion {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};
thread_local GuardRegion thread_guard;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

GuardRegion current_guard_region() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {};
    void* stack = nullptr;
    std::size_t stack_size = 0;
    std::size_t guard_size = 0;
    const bool known = pthread_attr_getstack(&attributes, &stack, &stack_size) == 0 &&
                       pthread_attr_getguardsize(&attributes, &guard_size) == 0;
    (void)pthread_attr_destroy(&attributes);  // fails only for an object never initialised
    if (!known) return {};
    // The main thread reports no guard: the kernel keeps a gap below its stack,
    // and a fault just below the lowest address the stack may grow to is an overflow.
    guard_size = std::max(guard_size, page_size());
    const auto low = reinterpret_cast<std::uintptr_t>(stack);
    return {low - guard_size, low};
}

// write(2) in a loop; async-signal-safe.
void write_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void on_fault(int signal_number, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const GuardRegion guard = thread_guard;
    if (guard.low <= address && address < guard.high) write_overflow_message(write_raw);
    // With the default action back, the faulting access runs again when this
    // handler returns and the OS ends the process as it does for the fault.
    // Both calls fail only for an invalid signal or set; ours are valid.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    (void)sigemptyset(&fallback.sa_mask);
    (void)sigaction(signal_number, &fallback, nullptr);
}

void install_fault_handler(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    const bool taken = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
    if (taken) return;
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    (void)sigemptyset(&action.sa_mask);  // cannot fail for a set of our own
    if (sigaction(signal_number, &action, nullptr) != 0) {
        warn_degraded(last_os_error("sigaction"), "a stack overflow ends the program without its message");
    }
}

}  // namespace

void fast_fail() { std::abort(); }

void hold_standard_streams() {
    flockfile(stdout);
    flockfile(stderr);
}

void install_fault_handlers() {
    static const bool installed = [] {
        install_fault_handler(SIGSEGV);
        install_fault_handler(SIGBUS);
        // The main thread's reserve lives as long as the process.
        static const StackOverflowReserve* const main_reserve = new StackOverflowReserve();
        return main_reserve != nullptr;
    }();
    (void)installed;
}

StackOverflowReserve::StackOverflowReserve() {
    (void)current_thread_name();
    thread_guard = current_guard_region();

    // Another alternate stack already in place (a sanitizer's) is kept.
    // Without a reserve of its own (the OS refused one below), an overflow on
    // this thread still ends the process, without the message.
    stack_t existing{};
    if (sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE) == 0) return;
    const std::size_t page = page_size();
    const std::size_t wanted = std::max<std::size_t>(stack_overflow_reserve, SIGSTKSZ);
    const std::size_t size = (wanted + page - 1) / page * page;
    // One inaccessible page below the reserve, so that the handler cannot run off its end unseen.
    void* mapping = mmap(nullptr, page + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // munmap fails only for a range that is not a mapping; ours is one.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        (void)munmap(mapping, page + size);
        return;
    }
    stack_t reserve{};
    reserve.ss_sp = static_cast<char*>(mapping) + page;
    reserve.ss_size = size;
    if (sigaltstack(&reserve, nullptr) != 0) {
        (void)munmap(mapping, page + size);
        return;
    }
    mapping_ = mapping;
    mapping_size_ = page + size;
}

StackOverflowReserve::~StackOverflowReserve() {
    thread_guard = {};
    if (mapping_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Disabling fails only while the thread runs on the reserve, which a
    // destructor never does; the mapping is ours.
    (void)sigaltstack(&off, nullptr);
    (void)munmap(mapping_, mapping_size_);
}

}  // namespace platform
