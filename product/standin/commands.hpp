// The stand-in's commands, one unit each; main.cpp picks one by its command
// line. Each returns the process's exit status; `self` is the stand-in's
// own program, for the processes a command starts.
#pragma once

#include <chrono>
#include <string>

#include "product/standin/fault.hpp"

namespace standin {

// poll AGENT listen: writes the agent's info.json and prints each message it
// claims, every pulse, until a stop is asked for (listen_command.cpp).
int run_listen(const char* self, const std::string& agent_name, std::chrono::milliseconds pulse, Fault fault);

// send AGENT SENDER: puts the line on standard input in the agent's inbox (send_command.cpp).
int run_send(const char* self, const std::string& agent_name, Fault fault);

// hook-check: claims and prints the messages of the session that standard
// input and the session variable name (hook_check_command.cpp).
int run_hook_check(Fault fault);

// stop AGENT: asks the agent's listener to exit and waits a second for it (stop_command.cpp).
int run_stop(const std::string& agent_name, Fault fault);

}  // namespace standin
