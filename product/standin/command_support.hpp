// What the stand-in's commands share: the agents' root, a slow start, and
// the misbehaviours more than one command has (hanging, flooding, leaving a
// process behind, running a tool of the system).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace standin {

// The folder of the agents under DORV_HOME; throws when DORV_HOME is not set.
std::filesystem::path require_agents_root();

// Waits QUARN_STANDIN_START_DELAY_MS, as a product that starts slowly.
void start_slowly();

// Sleeps 300 s and exits.
[[noreturn]] void hang();

// Writes to the stream without end; a stream that fails (its reader has
// gone) is written to all the same.
[[noreturn]] void flood(std::ostream& stream);

// Leaves a process behind (`self` run as "linger") that holds our standard
// output and error open: in our group, or in a group of its own, out of
// reach of an end of our group.
void leave_lingering_process(const char* self, bool own_group);

// Runs a program of the system to its end and throws unless it succeeds;
// for the faults that need what only the OS's own tools make.
void run_system_tool(const std::vector<std::string>& command);

}  // namespace standin
