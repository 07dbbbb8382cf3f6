// What the OS-specific halves of the process unit share with the common one.
#pragma once

namespace platform::process_shared {

// Once per process: the interrupt handling, and whatever else the OS needs
// before the first child starts (a child subreaper on Linux).
void prepare_process_handling();

// Marks the interrupt path begun; called before any child is ended.
void note_interrupt_begun();

// Runs every registered interrupt cleanup; called on the interrupt path,
// after every child has been ended.
void run_interrupt_cleanups();

}  // namespace platform::process_shared
