// Our own process: its arguments, id, executable, its end; and whether another is running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The process's arguments as UTF-8 text, the program's name first.
std::vector<std::string> process_arguments(int argc, char** argv);

std::uint32_t current_process_id();

// Ends the program with `status` once standard output and error are flushed:
// what returning it from main does, but on Windows without the C runtime's
// static destructors, one of which (the threads library's clean-up of its
// thread-local keys) can wait forever on a lock a thread left taken as it
// ended. Our own state needs no destructor at exit: files are closed and
// children ended before this is called, and the OS closes the rest.
[[noreturn]] void end_process(int status);

// The absolute path of the running program's executable (/proc/self/exe on
// Linux, the module's file name on Windows); none when the OS cannot tell.
std::optional<std::string> current_executable_path();

// Whether the process with this id is still running (an exited child that has
// not been waited for counts as ended).
bool process_running(std::uint32_t id);

}  // namespace platform
