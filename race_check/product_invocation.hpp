// Every interaction with the product is a child process started from the
// product's executable with the sandbox environment: the listener (running
// alongside the scenario, its output read line by line by the stream reader),
// and send, hook-check and stop (run to completion).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "runner/threads.hpp"

namespace race_check {

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// HOME = root, USERPROFILE = root, DORV_HOME = root/.dorv, in this order.
EnvironmentPairs sandbox_environment(const std::string& root);

// The product's executable and the sandbox root: what every child is started with.
struct ProductContext {
    std::string executable;
    std::string root;
};

// Starts the product with standard output and error piped, standard input
// inherited; fails the check with "spawn failed: ..." when it cannot start.
platform::Child spawn_product(const ProductContext& product, const std::vector<std::string>& arguments,
                              const EnvironmentPairs& extra);

// The listener's output so far, shared by the scenario and the stream reader.
class StreamCapture {
public:
    void append_line(std::string_view line);
    std::string copy() const;

private:
    mutable std::mutex lock_;
    std::string text_;
};

// Starts the stream reader on the listener's standard output: lines (CR LF or
// LF) are appended to the capture until end of input, a read error or a line
// that is not valid UTF-8. Fails the check with "failed to spawn thread: ...".
runner::JoinHandle start_stream_reader(platform::PipeEnd listener_stdout, std::shared_ptr<StreamCapture> capture);

// Reads the listener's standard error to its end and drops it, so a listener
// that writes much there never stalls on a full pipe.
runner::JoinHandle start_discarding_reader(platform::PipeEnd listener_stderr);

struct CompletedRun {
    std::string out;
    std::string err;
    int exit_code = 0;
};

// send: writes the body and a line feed to the child's input; fails the check
// with the send's own messages.
CompletedRun run_send(const ProductContext& product, const std::string& agent, const std::string& body);

struct HookCheckRun {
    std::string stdout_text;  // decoded as UTF-8, U+FFFD for ill-formed sequences
    int exit_code = 0;
};

// hook-check for a session; fails the check with hook-check's messages.
HookCheckRun run_hook_check(const ProductContext& product, const std::string& session_id);

// The text hook-check reads: {"session_id":"<id>"}, the id JSON-escaped.
std::string hook_check_input(const std::string& session_id);

// stop: run to completion; every outcome is ignored.
void run_stop(const ProductContext& product, const std::string& agent);

}  // namespace race_check
