// The stand-in's message store under DORV_HOME/quarnhold/<agent>/:
//   info.json     the agent's session
//   inbox/        messages waiting, one file each, written atomically
//   claimed/      messages taken by whoever renamed them out of the inbox first
//   stop          present when the listener has been asked to stop
//   listener.pid  the listener's process id
//   claim.lock    the lock claims are made under, when they are (a knob)
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.hpp"

namespace standin {

namespace fs = std::filesystem;

struct AgentPaths {
    fs::path folder;
    fs::path info() const { return folder / "info.json"; }
    fs::path inbox() const { return folder / "inbox"; }
    fs::path claimed() const { return folder / "claimed"; }
    fs::path stop_request() const { return folder / "stop"; }
    fs::path listener_pid() const { return folder / "listener.pid"; }
    fs::path claim_lock() const { return folder / "claim.lock"; }
};

// DORV_HOME/quarnhold; nullopt when DORV_HOME is not set.
std::optional<fs::path> agents_root();
AgentPaths agent_paths(const fs::path& root, const std::string& agent);

// Writes the file through a temporary name and a rename, so readers never see it half-written.
void write_atomically(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);

// Puts one message into the agent's inbox.
void deposit(const AgentPaths& agent, const std::string& body);

// Claims every message in the inbox by renaming it into claimed/; returns the
// bodies of the messages this caller won, oldest first. A message renamed by
// someone else first is skipped: each message is claimed exactly once.
std::vector<std::string> claim_all(const AgentPaths& agent, const std::string& claimer);

// The racy fault's window between reading a message and marking it: a
// pause, then busy work (the processor kept busy that long).
struct RacyWindow {
    std::chrono::microseconds pause{15'000};
    std::chrono::microseconds busy{0};
};

// Passes the window: its pause, then its busy work. A window of nothing makes
// no call at all (not even a sleep of nothing: a system call boundary of its
// own between a check and a mark).
void pass_window(const RacyWindow& window);

// Waits for the agent's claim lock and holds it until the result goes; throws
// when the lock file cannot be opened or locked.
platform::FileLock lock_claims(const AgentPaths& agent);

// The racy fault's claim: its window, and the shapes of other products'
// check-then-act claims.
struct RacyClaim {
    RacyWindow window;
    // Each check (the read) is made under the agent's claim lock, which is
    // let go before the window and the mark: a lock that leaves the race outside.
    bool lock_check_only = false;
    // When set, each body is handed to it after its check and before the
    // window and the mark (a product that prints first), and is not returned.
    std::function<void(const std::string&)> print_first;
};

// Like claim_all, but with a race window (the racy fault): each message is
// read, then, the window later, renamed; a caller that read it keeps it even
// when another's rename won, so one message can go to two callers.
std::vector<std::string> claim_all_racy(const AgentPaths& agent, const std::string& claimer, const RacyClaim& claim);

// Bodies of the inbox's messages without claiming them (the duplicate-delivery fault).
std::vector<std::pair<std::string, std::string>> peek_all(const AgentPaths& agent);

// A name no other process of this machine picks at the same time.
std::string unique_file_name();

}  // namespace standin
