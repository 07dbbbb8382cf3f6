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

// Runs every registered interrupt cleanup, and keeps them and the deferral
// locked: the process ends right after. Called on the interrupt path, after
// every child has been ended.
void run_interrupt_cleanups();

}  // namespace platform
