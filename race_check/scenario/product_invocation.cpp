/*
 * Starts the product's commands as child processes and turns what goes wrong with them into the
 * check's failures. Each request carries the sandbox's variables and a mark made from the command
 * and the root, and the same mark later finds the processes that command left behind. The listener
 * is handed to the caller while it still runs; send and hook-check share run_to_completion, and
 * stop has its own shorter path that ignores failures.
 */
#include "race_check/scenario/product_invocation.hpp"

#include <optional>

#include "platform/files.hpp"
#include "platform/process/descendants.hpp"
#include "product/contract.hpp"
#include "race_check/types/shown_text.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/json_escape.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

EnvironmentPairs sandbox_environment(const std::string& root) {
    return {{product::home_variable, root},
            {product::user_profile_variable, root},
            {product::dorv_home_variable, platform::join_path(root, product::dorv_directory)}};
}

std::string command_process_mark(const std::string& root, ProductCommand command) {
    // The listener keeps this word; the other words are the product's own command names.
    const char* word = "listener";
    switch (command) {
        case ProductCommand::Listener: break;
        case ProductCommand::Send: word = product::send_command; break;
        case ProductCommand::HookCheck: word = product::hook_check_command; break;
        case ProductCommand::Stop: word = product::stop_command; break;
    }
    return std::string(command_mark_variable) + "=" + word + " " + root;
}

std::vector<std::string> scenario_variable_names() {
    std::vector<std::string> names;
    // Only the names are used, so the root can be empty. Taking them from sandbox_environment
    // keeps this list in step with what children are really given.
    for (const auto& [name, value] : sandbox_environment({})) names.push_back(name);
    names.emplace_back(command_mark_variable);
    names.emplace_back(product::session_variable);
    return names;
}

namespace {

// The command's mark as a variable and its value.
std::pair<std::string, std::string> command_mark_pair(const std::string& root, ProductCommand command) {
    const std::string entry = command_process_mark(root, command);
    // Splits at the first equals sign, so a root that holds one stays whole: for send under
    // /tmp/a=b the value is "send /tmp/a=b".
    const auto equals = entry.find('=');
    return {entry.substr(0, equals), entry.substr(equals + 1)};
}

// Builds what all commands have in common. Standard input is left at the request's default here;
// callers that write to the child or give it no input set the mode themselves before starting it.
platform::ChildRequest product_request(const ProductContext& product, ProductCommand command,
                                       const std::vector<std::string>& arguments, const EnvironmentPairs& extra) {
    platform::ChildRequest request;
    // The watch is optional, and calling an empty std::function would throw.
    if (product.call_watch) request.call_watch = product.call_watch(command);
    request.program = product.executable;
    request.arguments = arguments;
    request.environment = sandbox_environment(product.root);
    request.environment.push_back(command_mark_pair(product.root, command));
    request.environment.insert(request.environment.end(), extra.begin(), extra.end());
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    return request;
}

// Turns a pipe that is absent into an empty PipeEnd, so run_bounded can be called either way.
platform::PipeEnd take_pipe(std::optional<platform::PipeEnd> pipe) {
    return pipe ? std::move(*pipe) : platform::PipeEnd();
}

// Ends, as it goes (after the run's child has been ended and waited for:
// declared before it), what one command's run left behind in the sandbox (a
// process that left the child's group, a setsid descendant), so that nothing
// of it outlives the run; the other commands' processes (the listener's
// daemon, a send running at the same time) are not touched.
class LeftoversEnd {
public:
    LeftoversEnd(const ProductContext& product, ProductCommand command)
        : mark_(command_process_mark(product.root, command)) {}
    // A copy would end the marked processes a second time, when it goes, perhaps while the run
    // still needs them.
    LeftoversEnd(const LeftoversEnd&) = delete;
    LeftoversEnd& operator=(const LeftoversEnd&) = delete;
    ~LeftoversEnd() { platform::end_descendants_carrying(mark_); }

private:
    std::string mark_;
};

// The failure texts of one kind of run to completion; an empty text stands
// for the generic failure.
struct RunTexts {
    std::string spawn;
    std::string stdin_missing;
    std::string write;
    std::string wait;
};

// Starts the child, writes `input` to it, closes its input, reads both outputs
// within the child bound and the output caps, and waits for it.
CompletedRun run_to_completion(const ProductContext& product, ProductCommand command,
                               const platform::ChildRequest& request, const std::string& input, const RunTexts& texts) {
    // Locals go in reverse order, so this one, declared first, acts last, on the failure paths
    // below as well.
    const LeftoversEnd leftovers(product, command);
    auto started = platform::Child::start(request);
    if (!started) runner::raise_error(texts.spawn, started.error());
    platform::Child& child = started.value();

    std::optional<platform::PipeEnd> in = child.take_stdin();
    if (!in) {
        // An empty text selects the generic failure; hook-check uses this for its input, while
        // send names each step.
        if (texts.stdin_missing.empty()) runner::raise_missing_value();
        runner::raise_failure(texts.stdin_missing);
    }
    platform::RunBounds bounds;
    // The bound counts from here, after the child has started, and covers writing the input as
    // well as reading the outputs.
    bounds.deadline = std::chrono::steady_clock::now() + product.child_bound;
    bounds.output_cap = product::child_output_cap;
    bounds.grace_after_exit = product::grace_after_exit;
    auto ran = platform::run_bounded(child, std::move(*in), input, take_pipe(child.take_stdout()),
                                     take_pipe(child.take_stderr()), bounds);
    // Waited for before any result is judged, so none of the failures raised below leaves the
    // child without a wait. The order of the checks then decides which failure is reported: the
    // run itself, the input, the wait.
    auto status = child.wait();
    if (!ran) runner::raise_unexpected_error(ran.error().describe());
    auto& run = ran.value();
    // A child that has already closed its input (it ended early) is judged by
    // its exit status and output, not by our write.
    if (run.input_error) {
        if (texts.write.empty()) runner::raise_unexpected_error(run.input_error->describe());
        runner::raise_error(texts.write, *run.input_error);
    }
    if (!status) runner::raise_error(texts.wait, status.error());
    // A run that was cut short is returned like any other, with the reason in its end member;
    // raise_if_cut_short is what turns that into a failure.
    return CompletedRun{std::move(run.output.out), std::move(run.output.err), status.value(), run.end};
}

}  // namespace

platform::Child spawn_product(const ProductContext& product, const std::vector<std::string>& arguments,
                              const EnvironmentPairs& extra, ProductCommand command) {
    auto started = platform::Child::start(product_request(product, command, arguments, extra));
    if (!started) runner::raise_error("spawn failed", started.error());
    return std::move(started.value());
}

// Judges only how the run ended: a child that exited by itself passes here whatever its exit code.
void raise_if_cut_short(std::string_view name, platform::RunEnd end, std::string_view err, std::chrono::seconds bound) {
    const std::string child(name);
    switch (end) {
        case platform::RunEnd::Exited: return;
        case platform::RunEnd::DeadlinePassed: {
            std::string message = child + " did not exit within " + std::to_string(bound.count()) + " s";
            if (!err.empty()) message += "; stderr: " + shown_raw(err);
            runner::raise_failure(message);
        }
        case platform::RunEnd::OutputCapped:
        case platform::RunEnd::ErrorOutputCapped: {
            const char* stream = end == platform::RunEnd::OutputCapped ? "standard output" : "standard error";
            // The shift by 20 turns bytes into whole MiB: 16777216 >> 20 is 16.
            runner::raise_failure(child + " wrote more than " + std::to_string(product::child_output_cap >> 20) +
                                  " MiB to " + stream);
        }
    }
}

CompletedRun run_send(const ProductContext& product, const std::string& agent, const std::string& body) {
    auto request = product_request(product, ProductCommand::Send, product::send_arguments(agent), {});
    request.stdin_mode = platform::StdioMode::Pipe;
    return run_to_completion(product, ProductCommand::Send, request, body + "\n",
                             {"spawn send failed", "deliver stdin missing", "write to deliver stdin failed",
                              "wait send failed"});
}

std::string hook_check_input(const std::string& session_id) {
    // The id is escaped because a quote or backslash in it would otherwise break the JSON: a"b is
    // sent as a\"b.
    return R"({"session_id":")" + runner::json_escaped(session_id) + R"("})";
}

HookCheckRun run_hook_check(const ProductContext& product, const std::string& session_id) {
    // The id travels twice, in the environment and in the JSON input. An environment value ends at
    // its first NUL, so the two would disagree about such an id; it is refused before anything is
    // started.
    if (session_id.find('\0') != std::string::npos) {
        runner::raise_failure("session id cannot be passed to hook-check: it holds a NUL character");
    }
    auto request = product_request(product, ProductCommand::HookCheck, product::hook_check_arguments(),
                                   {{product::session_variable, session_id}});
    request.stdin_mode = platform::StdioMode::Pipe;
    CompletedRun run = run_to_completion(product, ProductCommand::HookCheck, request, hook_check_input(session_id),
                                         {"spawn hook-check failed", "", "", "wait hook-check failed"});
    // Only the output is decoded, so it can be searched and shown as text even when ill-formed;
    // the error output keeps its raw bytes.
    return HookCheckRun{runner::to_utf8_lossy(run.out), run.exit_code, run.end, std::move(run.err)};
}

void run_stop(const ProductContext& product, const std::string& agent) {
    auto request = product_request(product, ProductCommand::Stop, product::stop_arguments(agent), {});
    request.stdin_mode = platform::StdioMode::Null;
    // Declared before the child, so it ends stop's leftovers after the child object has gone, also
    // when the start fails.
    const LeftoversEnd leftovers(product, ProductCommand::Stop);
    auto started = platform::Child::start(request);
    // A stop that cannot start is no failure of the check: the listener is terminated by its own
    // shut_down in any case.
    if (!started) return;
    platform::Child& child = started.value();
    platform::RunBounds bounds;
    // The smaller bound wins: a child bound of 2 s against a stop bound of 5 s would give stop 2
    // s.
    bounds.deadline = std::chrono::steady_clock::now() + std::min(product.child_bound, product::stop_bound);
    bounds.keep_output = false;
    bounds.grace_after_exit = product::grace_after_exit;
    (void)platform::run_bounded(child, platform::PipeEnd(), {}, take_pipe(child.take_stdout()),
                                take_pipe(child.take_stderr()), bounds);
    (void)child.wait();
}

}  // namespace race_check
