// Every interaction with the product is a child process started from the
// product's executable with the sandbox environment: the listener (running
// alongside the scenario, its output read line by line by the stream reader),
// and send, hook-check and stop (run to completion).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "product/contract.hpp"
#include "race_check/timeline.hpp"
#include "runner/failure/threads.hpp"

namespace race_check {

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// HOME = root, USERPROFILE = root, DORV_HOME = root/.dorv, in this order.
EnvironmentPairs sandbox_environment(const std::string& root);

// The product's executable and the sandbox root: what every child is started
// with; and the bound on each child run to completion.
struct ProductContext {
    std::string executable;
    std::string root;
    std::chrono::seconds child_bound = product::default_child_bound;
};

// Starts the product with standard output and error piped, standard input
// inherited; fails the check with "spawn failed: ..." when it cannot start.
platform::Child spawn_product(const ProductContext& product, const std::vector<std::string>& arguments,
                              const EnvironmentPairs& extra);

// The listener's output so far, shared by the scenario and the stream reader.
// It holds at most `cap` bytes; a line that does not fit is not added and
// marks the capture overflowed, which the scenario reports.
class StreamCapture {
public:
    explicit StreamCapture(std::size_t cap = product::listener_output_cap) : cap_(cap) {}
    // False, and overflowed from then on, when the line does not fit.
    bool append_line(std::string_view line);
    void mark_overflowed();
    bool overflowed() const;
    bool contains(std::string_view text) const;
    std::size_t cap() const { return cap_; }
    std::string copy() const;
    // From now on each line's arrival is recorded in `timeline`, marked when
    // it holds `body` (when not empty).
    void record_lines(std::shared_ptr<Timeline> timeline, std::string body = {});

private:
    mutable std::mutex lock_;
    std::string text_;
    const std::size_t cap_;
    bool overflowed_ = false;
    std::shared_ptr<Timeline> timeline_;
    std::string watched_body_;
};

// When the listener's readers give up: never, until it is set (once the
// listener has ended, the grace after that).
class ReaderDeadline {
public:
    void set(std::chrono::steady_clock::time_point when) { at_ = when.time_since_epoch().count(); }
    bool passed() const { return std::chrono::steady_clock::now().time_since_epoch().count() >= at_; }

private:
    std::atomic<std::chrono::steady_clock::rep> at_{std::chrono::steady_clock::duration::max().count()};
};

// Starts the stream reader on the listener's standard output: lines (CR LF or
// LF) are appended to the capture until end of input, a read error, a line
// that is not valid UTF-8, an overflow of the capture, or the deadline. Fails
// the check with "failed to spawn thread: ...".
runner::JoinHandle start_stream_reader(platform::PipeEnd listener_stdout, std::shared_ptr<StreamCapture> capture,
                                       std::shared_ptr<const ReaderDeadline> deadline);

// Reads the listener's standard error until its end or the deadline and
// drops it, so a listener that writes much there never stalls on a full pipe.
runner::JoinHandle start_discarding_reader(platform::PipeEnd listener_stderr,
                                           std::shared_ptr<const ReaderDeadline> deadline);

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

// send: writes the body and a line feed to the child's input; fails the check
// with the send's own messages.
CompletedRun run_send(const ProductContext& product, const std::string& agent, const std::string& body);

struct HookCheckRun {
    std::string stdout_text;  // decoded as UTF-8, U+FFFD for ill-formed sequences
    int exit_code = 0;
    platform::RunEnd end = platform::RunEnd::Exited;
    std::string stderr_bytes;  // shown only when the run was cut short
};

// hook-check for a session; fails the check with hook-check's messages.
HookCheckRun run_hook_check(const ProductContext& product, const std::string& session_id);

// The text hook-check reads: {"session_id":"<id>"}, the id JSON-escaped.
std::string hook_check_input(const std::string& session_id);

// stop: run to completion within the stop bound (or the child bound, when
// smaller), its output read and dropped; every outcome is ignored.
void run_stop(const ProductContext& product, const std::string& agent);

}  // namespace race_check
