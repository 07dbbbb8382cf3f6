// What the interrupt handling shares with the process units; internal to
// platform/.
#pragma once

namespace platform {

// Once per process, before the first child starts: installs the interrupt
// handling (on POSIX also ignores SIGPIPE, so that a write to a child that
// has gone fails with EPIPE instead of ending us). A part the OS refuses is
// named in one warning line on standard error; children start all the same.
void prepare_for_children();

// Marks the interrupt path begun (see interrupt_begun); called before any
// child is ended.
void note_interrupt_begun();

// Waits until no deferral is open on any thread, then runs every registered
// interrupt cleanup. From then on the cleanups are the interrupt path's: a
// thread that would open a new deferral, register a cleanup or unregister one
// parks (park_until_process_ends). Called on the interrupt path, after every
// child has been ended; the process ends right after.
void run_interrupt_cleanups();

// Blocks the calling thread for good. Used once the interrupt path owns the
// cleanups and the process is about to end by the signal: a thread that went
// on could destroy what a cleanup still uses, make something no cleanup would
// remove, or reach the end of main and exit with a code of its own first.
[[noreturn]] void park_until_process_ends();

// Whether the interrupt path is waiting for an open deferral to end; lets a
// test close the deferral only once the interrupt is waiting for it.
bool interrupt_awaits_deferral();

}  // namespace platform
