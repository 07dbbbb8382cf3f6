// The interrupt thread: a signal handler notes the signal in a pipe; a thread
// of ours reads it, ends every child and descendant, runs the cleanups and
// ends the process with the same signal.
#include "platform/process/internal/interrupt_handling.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/internal/warning.hpp"
#include "platform/process/internal/interrupt_signals.posix.hpp"
#include "platform/process/internal/live_children.posix.hpp"

namespace platform {

namespace {

using posix::live_children;

constexpr const char* interrupts_lost = "an interrupt ends the program without ending its children or cleaning up";

// The write end of the pipe the signal handler tells the interrupt thread
// through; non-blocking, so that the handler never waits on a full pipe.
int interrupt_pipe_write = -1;

// The signal handler: only write(2) and errno, both async-signal-safe.
void note_interrupt(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    // Nothing can be done about a failure inside a signal handler. A full
    // pipe fails with EAGAIN and holds notes already: the interrupt thread
    // acts on the first one only.
    (void)::write(interrupt_pipe_write, &byte, 1);
    errno = saved;
}

// Ends the process with `signal_number`, as if we had not caught it.
[[noreturn]] void end_with_signal(int signal_number) {
    // Each call below fails only for an invalid signal; and if the signal
    // still does not end us, the exit code is the shell's for it.
    (void)signal(signal_number, SIG_DFL);
    sigset_t set;
    (void)sigemptyset(&set);
    (void)sigaddset(&set, signal_number);
    (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(signal_number);
    _exit(128 + signal_number);
}

// Gives the signals we catch back their default action, so that with no
// interrupt thread left an interrupt still ends the program.
void release_interrupt_signals() {
    for (int signal_number : posix::interrupt_signals) {
        struct sigaction current {};
        // Both calls fail only for an invalid signal; ours are valid.
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == note_interrupt) {
            (void)signal(signal_number, SIG_DFL);
        }
    }
}

void handle_interrupts(int read_end) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(read_end, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        // We hold the write end, so there is no end of input: the read failed.
        release_interrupt_signals();
        warn_degraded(n < 0 ? last_os_error("read interrupt pipe") : OsError{"read interrupt pipe", 0, "ended"},
                      interrupts_lost);
        return;
    }
    const int signal_number = byte;
    note_interrupt_begun();
    {
        auto& children = live_children();
        std::lock_guard guard(children.lock);
        children.interrupted = true;
        // A child that has just exited is gone already; the sweep below ends
        // whatever is left.
        for (const auto& [pid, own_group] : children.own_group) (void)kill(own_group ? -pid : pid, SIGKILL);
        posix::end_all_descendants();
    }
    run_interrupt_cleanups();
    end_with_signal(signal_number);
}

// Catches the interrupt signals that were not ignored when we started (a
// signal ignored then stays ignored); the first refusal is returned.
Status catch_interrupt_signals() {
    for (int signal_number : posix::interrupt_signals) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0) return last_os_error("sigaction");
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = note_interrupt;
        (void)sigemptyset(&action.sa_mask);  // cannot fail for a set of our own
        action.sa_flags = SA_RESTART;
        if (sigaction(signal_number, &action, nullptr) != 0) return last_os_error("sigaction");
    }
    return success();
}

// Starts the interrupt thread and catches the signals.
Status install_interrupt_handling() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return last_os_error("pipe2 for the interrupt thread");
    // Only the write end is non-blocking: the interrupt thread waits in its read.
    const int flags = fcntl(fds[1], F_GETFL);
    if (flags < 0 || fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) != 0) {
        OsError error = last_os_error("fcntl O_NONBLOCK on the interrupt pipe");
        (void)::close(fds[0]);  // unused, and ours alone: nothing to lose
        (void)::close(fds[1]);
        return error;
    }
    try {
        std::thread(handle_interrupts, fds[0]).detach();
    } catch (const std::system_error& error) {
        (void)::close(fds[0]);  // unused, and ours alone: nothing to lose
        (void)::close(fds[1]);
        return OsError{"start the interrupt thread", error.code().value(), error.what()};
    }
    interrupt_pipe_write = fds[1];
    return catch_interrupt_signals();
}

}  // namespace

void prepare_for_children() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
            warn_degraded(last_os_error("signal SIGPIPE"), "a write to a child that has gone ends the program");
        }
        if (auto installed = install_interrupt_handling(); !installed) {
            warn_degraded(installed.error(), interrupts_lost);
        }
    });
}

}  // namespace platform
