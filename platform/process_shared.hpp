// What the OS-specific halves of the process unit share with the common one.
#pragma once

namespace platform::process_shared {

// Once per process, before the first child starts: the interrupt handling
// (and, on POSIX, SIGPIPE ignored). The child subreaper is own_all_descendants' own.
void prepare_process_handling();

// Runs every registered interrupt cleanup; called on the interrupt path,
// after every child has been ended.
void run_interrupt_cleanups();

}  // namespace platform::process_shared
