// The signals that interrupt us, and blocking them around a child's start;
// shared by the POSIX process units.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace platform::posix {

inline constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the interrupt signals on this thread while it lives, so that a
// forked child cannot run our handler before it has reset it.
class InterruptsBlocked {
public:
    InterruptsBlocked() {
        sigset_t set;
        (void)sigemptyset(&set);                                   // cannot fail for a set of our own
        for (int s : interrupt_signals) (void)sigaddset(&set, s);  // valid signals: cannot fail
        // Fails only for an invalid "how": the constant below is valid.
        (void)pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
    ~InterruptsBlocked() { (void)pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }  // valid "how"

private:
    sigset_t previous_;
};

}  // namespace platform::posix
