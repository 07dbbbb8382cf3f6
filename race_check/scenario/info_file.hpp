// An agent's info.json: where it lies in the sandbox and the session id it holds.
#pragma once

#include <chrono>
#include <string>

namespace race_check {

// The folder of `agent` under the sandbox home `root`: the product's own
// store of the agent's messages.
std::string agent_folder_of(const std::string& root, const std::string& agent);

// The path of `agent`'s info.json under the sandbox home `root`.
std::string info_path_of(const std::string& root, const std::string& agent);

// Waits at most `wait`, looking every `poll`, until something is at
// `info_path`; returns how long it waited. A wait of 0 returns at once
// without looking: reading the file is what tells whether it is there.
std::chrono::steady_clock::duration await_info_file(const std::string& info_path, std::chrono::milliseconds wait,
                                                    std::chrono::milliseconds poll);

// Reads the session id from an agent's info.json (steps: read, parse, take the
// string member session_id), failing the check with the scenario's messages.
std::string read_session_id(const std::string& info_path);

}  // namespace race_check
