#include "race_check/product_invocation.hpp"

#include <optional>

#include "platform/files.hpp"
#include "product/contract.hpp"
#include "race_check/sandbox_home.hpp"
#include "race_check/shown_text.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/json_escape.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

EnvironmentPairs sandbox_environment(const std::string& root) {
    // The third pair must match what sandbox_process_mark builds, or the sandbox's processes are
    // no longer found by their mark.
    return {{product::home_variable, root},
            {product::user_profile_variable, root},
            {product::dorv_home_variable, platform::join_path(root, product::dorv_directory)}};
}

namespace {

platform::ChildRequest product_request(const ProductContext& product, const std::vector<std::string>& arguments,
                                       const EnvironmentPairs& extra) {
    platform::ChildRequest request;
    request.program = product.executable;
    request.arguments = arguments;
    request.environment = sandbox_environment(product.root);
    request.environment.insert(request.environment.end(), extra.begin(), extra.end());
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    return request;
}

// How long a listener reader waits for output before it looks at its deadline again.
constexpr auto reader_pause = std::chrono::milliseconds(50);

platform::PipeEnd take_pipe(std::optional<platform::PipeEnd> pipe) {
    return pipe ? std::move(*pipe) : platform::PipeEnd();
}

// Ends what a child run left behind in the sandbox (a process that left the
// child's group, a setsid descendant), so that nothing outlives the run.
void end_leftovers(const ProductContext& product) {
    platform::end_descendants_carrying(sandbox_process_mark(product.root));
}

// The failure texts of one kind of run to completion; an empty text stands
// for the generic failure.
struct RunTexts {
    // run_to_completion tests only stdin_missing and write for emptiness; spawn and wait are used
    // as they are, so each needs a text.
    std::string spawn;
    std::string stdin_missing;
    std::string write;
    std::string wait;
};

// Starts the child, writes `input` to it, closes its input, reads both outputs
// within the child bound and the output caps, and waits for it.
CompletedRun run_to_completion(const ProductContext& product, const platform::ChildRequest& request,
                               const std::string& input, const RunTexts& texts) {
    auto started = platform::Child::start(request);
    if (!started) runner::raise_error(texts.spawn, started.error());
    platform::Child& child = started.value();

    // Both callers ask for a piped input, so having none is a failure.
    std::optional<platform::PipeEnd> in = child.take_stdin();
    if (!in) {
        if (texts.stdin_missing.empty()) runner::raise_missing_value();
        runner::raise_failure(texts.stdin_missing);
    }
    platform::RunBounds bounds;
    // Counted on the steady clock from just after the start, so a change of the system time cannot
    // move the deadline.
    bounds.deadline = std::chrono::steady_clock::now() + product.child_bound;
    bounds.output_cap = product::child_output_cap;
    bounds.grace_after_exit = product::grace_after_exit;
    auto ran = platform::run_bounded(child, std::move(*in), input, take_pipe(child.take_stdout()),
                                     take_pipe(child.take_stderr()), bounds);
    // The wait and the cleanup come before any error of the run is raised; raising first would
    // skip both and leave processes behind. The wait's own error is kept and raised last, after
    // the more telling ones.
    auto status = child.wait();
    end_leftovers(product);
    if (!ran) runner::raise_unexpected_error(ran.error().describe());
    auto& run = ran.value();
    // A child that has already closed its input (it ended early) is judged by
    // its exit status and output, not by our write.
    if (run.input_error) {
        if (texts.write.empty()) runner::raise_unexpected_error(run.input_error->describe());
        runner::raise_error(texts.write, *run.input_error);
    }
    if (!status) runner::raise_error(texts.wait, status.error());
    // A run cut short also ends up here, with the output gathered so far, so exit_code means
    // little until `end` has been looked at.
    return CompletedRun{std::move(run.output.out), std::move(run.output.err), status.value(), run.end};
}

// Reads the pipe until its end, the deadline, a read error, or `take`
// returning false; `take` gets each chunk as it comes. True for the first two.
template <typename Take>
bool read_chunks(platform::PipeEnd& pipe, const ReaderDeadline& deadline, Take take) {
    char buffer[8192];
    while (!deadline.passed()) {
        auto readable = pipe.wait_readable(reader_pause);
        if (!readable) return false;
        if (!readable.value()) continue;
        auto n = pipe.read(buffer);
        if (!n) return false;
        if (n.value() == 0) return true;
        if (!take(std::string_view(buffer, n.value()))) return false;
    }
    return true;
}

// Splits the listener's output into lines, each byte scanned once however
// long a line grows, and appends them to the capture.
void read_lines_into(platform::PipeEnd& pipe, StreamCapture& capture, const ReaderDeadline& deadline) {
    std::string pending;
    std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
    const bool ended = read_chunks(pipe, deadline, [&](std::string_view chunk) {
        // Checked before the append, so the pending line never grows past the cap.
        if (pending.size() + chunk.size() > capture.cap()) {
            capture.mark_overflowed();
            return false;
        }
        pending.append(chunk);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', scanned)) != std::string::npos; start = scanned = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!runner::is_valid_utf8(line) || !capture.append_line(line)) return false;
        }
        pending.erase(0, start);
        scanned = pending.size();
        return true;
    });
    // A last line without a line feed still counts when it is not empty; with
    // no line feed, a carriage return at its end is part of the line.
    if (ended && !pending.empty() && runner::is_valid_utf8(pending)) capture.append_line(pending);
}

}  // namespace

platform::Child spawn_product(const ProductContext& product, const std::vector<std::string>& arguments,
                              const EnvironmentPairs& extra) {
    auto started = platform::Child::start(product_request(product, arguments, extra));
    if (!started) runner::raise_error("spawn failed", started.error());
    return std::move(started.value());
}

bool StreamCapture::append_line(std::string_view line) {
    std::lock_guard guard(lock_);
    if (overflowed_ || text_.size() + line.size() + 1 > cap_) {
        overflowed_ = true;
        return false;
    }
    text_.append(line);
    text_ += '\n';
    if (timeline_) {
        const bool body = !watched_body_.empty() && line.find(watched_body_) != std::string_view::npos;
        timeline_->record(TimelineEventKind::ListenerLine, body);
    }
    return true;
}

void StreamCapture::record_lines(std::shared_ptr<Timeline> timeline, std::string body) {
    std::lock_guard guard(lock_);
    timeline_ = std::move(timeline);
    watched_body_ = std::move(body);
}

void StreamCapture::mark_overflowed() {
    std::lock_guard guard(lock_);
    overflowed_ = true;
}

bool StreamCapture::overflowed() const {
    std::lock_guard guard(lock_);
    return overflowed_;
}

bool StreamCapture::contains(std::string_view text) const {
    std::lock_guard guard(lock_);
    return text_.find(text) != std::string::npos;
}

std::string StreamCapture::copy() const {
    std::lock_guard guard(lock_);
    return text_;
}

runner::JoinHandle start_stream_reader(platform::PipeEnd listener_stdout, std::shared_ptr<StreamCapture> capture,
                                       std::shared_ptr<const ReaderDeadline> deadline) {
    auto pipe = std::make_shared<platform::PipeEnd>(std::move(listener_stdout));
    auto started = runner::spawn_thread(std::nullopt, [pipe, capture = std::move(capture), deadline]() mutable {
        read_lines_into(*pipe, *capture, *deadline);
        pipe->close();
        capture.reset();
    });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    return std::move(started.value());
}

runner::JoinHandle start_discarding_reader(platform::PipeEnd listener_stderr,
                                           std::shared_ptr<const ReaderDeadline> deadline) {
    auto pipe = std::make_shared<platform::PipeEnd>(std::move(listener_stderr));
    auto started = runner::spawn_thread(std::nullopt, [pipe, deadline] {
        read_chunks(*pipe, *deadline, [](std::string_view) { return true; });
        pipe->close();
    });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    return std::move(started.value());
}

void raise_if_cut_short(std::string_view name, platform::RunEnd end, std::string_view err, std::chrono::seconds bound) {
    const std::string child(name);
    switch (end) {
        // The exit code is not judged here; a child that exited by itself with an error passes.
        case platform::RunEnd::Exited: return;
        case platform::RunEnd::DeadlinePassed: {
            std::string message = child + " did not exit within " + std::to_string(bound.count()) + " s";
            if (!err.empty()) message += "; stderr: " + shown_raw(err);
            runner::raise_failure(message);
        }
        case platform::RunEnd::OutputCapped:
        case platform::RunEnd::ErrorOutputCapped: {
            const char* stream = end == platform::RunEnd::OutputCapped ? "standard output" : "standard error";
            // The shift turns bytes into whole MiB: 16777216 >> 20 is 16.
            runner::raise_failure(child + " wrote more than " + std::to_string(product::child_output_cap >> 20) +
                                  " MiB to " + stream);
        }
    }
}

CompletedRun run_send(const ProductContext& product, const std::string& agent, const std::string& body) {
    auto request = product_request(product, product::send_arguments(agent), {});
    request.stdin_mode = platform::StdioMode::Pipe;
    return run_to_completion(product, request, body + "\n",
                             {"spawn send failed", "deliver stdin missing", "write to deliver stdin failed",
                              "wait send failed"});
}

std::string hook_check_input(const std::string& session_id) {
    // An id of a"b becomes {"session_id":"a\"b"}, so a quote in it cannot end the string early.
    return R"({"session_id":")" + runner::json_escaped(session_id) + R"("})";
}

HookCheckRun run_hook_check(const ProductContext& product, const std::string& session_id) {
    if (session_id.find('\0') != std::string::npos) {
        runner::raise_failure("session id cannot be passed to hook-check: it holds a NUL character");
    }
    auto request = product_request(product, product::hook_check_arguments(), {{product::session_variable, session_id}});
    request.stdin_mode = platform::StdioMode::Pipe;
    CompletedRun run = run_to_completion(product, request, hook_check_input(session_id),
                                         {"spawn hook-check failed", "", "", "wait hook-check failed"});
    return HookCheckRun{runner::to_utf8_lossy(run.out), run.exit_code, run.end, std::move(run.err)};
}

void run_stop(const ProductContext& product, const std::string& agent) {
    auto request = product_request(product, product::stop_arguments(agent), {});
    request.stdin_mode = platform::StdioMode::Null;
    auto started = platform::Child::start(request);
    if (!started) return;
    platform::Child& child = started.value();
    platform::RunBounds bounds;
    bounds.deadline = std::chrono::steady_clock::now() + std::min(product.child_bound, product::stop_bound);
    bounds.keep_output = false;
    bounds.grace_after_exit = product::grace_after_exit;
    (void)platform::run_bounded(child, platform::PipeEnd(), {}, take_pipe(child.take_stdout()),
                                take_pipe(child.take_stderr()), bounds);
    (void)child.wait();
    end_leftovers(product);
}

}  // namespace race_check
