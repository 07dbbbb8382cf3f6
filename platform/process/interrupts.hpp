// Interrupts (Ctrl-C, SIGTERM, SIGHUP): every child and descendant is ended,
// then the registered cleanups run, before the process ends with the signal.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Work to do if the process is interrupted: while it is registered, `action`
// runs after every child and descendant has been ended, before the process
// ends with the signal. It runs on a thread of its own, never in a signal handler.
// While one lives, the interrupt path waits before it runs the cleanups: a
// thing made and registered for cleanup inside one is never missed by an
// interrupt that lands in between. They nest: on one thread the outermost one
// holds the interrupt back until it ends. Once an interrupt waits, a thread
// that opens a first one parks until the process ends.
class InterruptsDeferred {
public:
    InterruptsDeferred();
    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
    ~InterruptsDeferred();
};

class InterruptCleanup {
public:
    explicit InterruptCleanup(std::function<void()> action);
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;
    ~InterruptCleanup();

private:
    std::uint64_t id_;
};

// Whether the interrupt path has begun. It is marked before any child is
// ended, so work that finished while this was still false was not cut short
// by the interrupt.
bool interrupt_begun();

}  // namespace platform
