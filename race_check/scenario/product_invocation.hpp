// Every interaction with the product is a child process started from the
// product's executable with the sandbox environment: the listener (started
// here, run alongside the scenario; see listener.hpp), and send, hook-check
// and stop (run to completion).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process/bounded_run.hpp"
#include "platform/process/child.hpp"
#include "product/contract.hpp"
#include "race_check/types/product_command.hpp"

namespace race_check {

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// HOME = root, USERPROFILE = root, DORV_HOME = root/.dorv, in this order.
EnvironmentPairs sandbox_environment(const std::string& root);

// The names of the variables the scenario sets for product children whatever
// ours hold: the sandbox environment's, the command's mark and hook-check's
// session.
std::vector<std::string> scenario_variable_names();

// The variable that names, on every product child, the command it was
// started under (beside the sandbox's mark, DORV_HOME): a process keeps it
// wherever it goes (after its parent has exited, out of its group or session),
// so each command's leftovers can be ended when that command's part of the
// run is over, and only those.
inline constexpr const char* command_mark_variable = "STREAM_HOOK_RACE_COMMAND";

// "STREAM_HOOK_RACE_COMMAND=<word> <root>": the entry that marks the
// processes of `command` in the sandbox at `root` (word: listener, send,
// hook-check, stop). It holds the root, so the same command of another
// sandbox (the stress program runs several at once) carries another mark.
std::string command_process_mark(const std::string& root, ProductCommand command);

// The product's executable and the sandbox root: what every child is started
// with; the bound on each child run to completion; and, when set, the watch
// on its calls that each product process is started with.
struct ProductContext {
    std::string executable;
    std::string root;
    std::chrono::seconds child_bound = product::default_child_bound;
    std::function<std::shared_ptr<platform::ChildCallFilter>(ProductCommand)> call_watch = nullptr;
};

// Starts the product (as `command`, marked so) with standard output and
// error piped, standard input inherited; fails the check with "spawn failed:
// ..." when it cannot start. What it leaves behind is the caller's to end
// (the listener's: Listener::shut_down).
platform::Child spawn_product(const ProductContext& product, const std::vector<std::string>& arguments,
                              const EnvironmentPairs& extra, ProductCommand command = ProductCommand::Listener);

struct CompletedRun {
    std::string out;
    std::string err;
    int exit_code = 0;
    platform::RunEnd end = platform::RunEnd::Exited;  // anything else: cut short, and ended by us
};

// Fails the check when a run was cut short: "<name> did not exit within N s"
// (and "; stderr: " with the start of its standard error, if any), or "<name>
// wrote more than 16 MiB to standard output" (or error).
void raise_if_cut_short(std::string_view name, platform::RunEnd end, std::string_view err, std::chrono::seconds bound);

// Runs to completion (send, hook-check, stop) end what the command left
// behind (its processes that still run, wherever they went) as the run ends,
// however it ends; the other commands' processes are left alone.

// send: writes the body and a line feed to the child's input; fails the check
// with the send's own messages.
CompletedRun run_send(const ProductContext& product, const std::string& agent, const std::string& body);

struct HookCheckRun {
    std::string out;  // decoded as UTF-8, U+FFFD for ill-formed sequences
    int exit_code = 0;
    platform::RunEnd end = platform::RunEnd::Exited;
    std::string err;  // shown only when the run was cut short
};

// hook-check for a session; fails the check with hook-check's messages.
HookCheckRun run_hook_check(const ProductContext& product, const std::string& session_id);

// The text hook-check reads: {"session_id":"<id>"}, the id JSON-escaped.
std::string hook_check_input(const std::string& session_id);

// stop: run to completion within the stop bound (or the child bound, when
// smaller), its output read and dropped; every outcome is ignored.
void run_stop(const ProductContext& product, const std::string& agent);

}  // namespace race_check
