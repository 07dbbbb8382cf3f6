#include "race_check/product_invocation.hpp"

#include <optional>

#include "platform/files.hpp"
#include "product/contract.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/json_escape.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

EnvironmentPairs sandbox_environment(const std::string& root) {
    return {{product::home_variable, root},
            {product::user_profile_variable, root},
            {product::dorv_home_variable, platform::join_path(root, product::dorv_directory)}};
}

namespace {

platform::ProcessSpec product_spec(const ProductContext& product, const std::vector<std::string>& arguments,
                                   const EnvironmentPairs& extra) {
    platform::ProcessSpec spec;
    spec.program = product.executable;
    spec.arguments = arguments;
    spec.environment = sandbox_environment(product.root);
    spec.environment.insert(spec.environment.end(), extra.begin(), extra.end());
    spec.stdout_mode = platform::StdioMode::Pipe;
    spec.stderr_mode = platform::StdioMode::Pipe;
    return spec;
}

// The failure texts of one kind of run to completion; an empty text stands
// for the generic failure.
struct RunTexts {
    std::string spawn;
    std::string stdin_missing;
    std::string write;
    std::string wait;
};

// Starts the child, writes `input` to it, closes its input, reads both outputs
// to their end and waits for it.
CompletedRun run_to_completion(const platform::ProcessSpec& spec, const std::string& input, const RunTexts& texts) {
    auto started = platform::Child::start(spec);
    if (!started) runner::raise_error(texts.spawn, started.error());
    platform::Child& child = started.value();

    std::optional<platform::PipeEnd> in = child.take_stdin();
    if (!in) {
        if (texts.stdin_missing.empty()) runner::raise_missing_value();
        runner::raise_failure(texts.stdin_missing);
    }
    auto written = in->write_all(input);
    // A child that has already closed its input (it ended early) is judged by
    // its exit status and output, not by our write.
    if (!written && written.error().kind != platform::ErrorKind::BrokenPipe) {
        if (texts.write.empty()) runner::raise_unexpected_error(written.error().describe());
        runner::raise_error(texts.write, written.error());
    }
    in->close();

    auto out = child.take_stdout();
    auto err = child.take_stderr();
    platform::PipeEnd no_pipe;
    auto collected = platform::read_both(out ? *out : no_pipe, err ? *err : no_pipe);
    if (!collected) runner::raise_unexpected_error(collected.error().describe());

    auto status = child.wait();
    if (!status) runner::raise_error(texts.wait, status.error());
    return CompletedRun{std::move(collected.value().out), std::move(collected.value().err), status.value()};
}

void read_lines_into(platform::PipeEnd& pipe, StreamCapture& capture) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        auto n = pipe.read(buffer);
        if (!n) return;
        if (n.value() == 0) break;
        pending.append(buffer, n.value());
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!runner::is_valid_utf8(line)) return;
            capture.append_line(line);
        }
        pending.erase(0, start);
    }
    // A last line without a line feed still counts when it is not empty; with
    // no line feed, a carriage return at its end is part of the line.
    if (!pending.empty() && runner::is_valid_utf8(pending)) capture.append_line(pending);
}

}  // namespace

platform::Child spawn_product(const ProductContext& product, const std::vector<std::string>& arguments,
                              const EnvironmentPairs& extra) {
    auto started = platform::Child::start(product_spec(product, arguments, extra));
    if (!started) runner::raise_error("spawn failed", started.error());
    return std::move(started.value());
}

void StreamCapture::append_line(std::string_view line) {
    std::lock_guard guard(lock_);
    text_.append(line);
    text_ += '\n';
}

std::string StreamCapture::copy() const {
    std::lock_guard guard(lock_);
    return text_;
}

runner::JoinHandle start_stream_reader(platform::PipeEnd listener_stdout, std::shared_ptr<StreamCapture> capture) {
    auto pipe = std::make_shared<platform::PipeEnd>(std::move(listener_stdout));
    auto started = runner::spawn_thread(std::nullopt, [pipe, capture = std::move(capture)]() mutable {
        read_lines_into(*pipe, *capture);
        pipe->close();
        capture.reset();
    });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    return std::move(started.value());
}

runner::JoinHandle start_discarding_reader(platform::PipeEnd listener_stderr) {
    auto pipe = std::make_shared<platform::PipeEnd>(std::move(listener_stderr));
    auto started = runner::spawn_thread(std::nullopt, [pipe] {
        char buffer[8192];
        for (;;) {
            auto n = pipe->read(buffer);
            if (!n || n.value() == 0) break;
        }
        pipe->close();
    });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    return std::move(started.value());
}

CompletedRun run_send(const ProductContext& product, const std::string& agent, const std::string& body) {
    auto spec = product_spec(product, product::send_arguments(agent), {});
    spec.stdin_mode = platform::StdioMode::Pipe;
    return run_to_completion(spec, body + "\n",
                             {"spawn send failed", "deliver stdin missing", "write to deliver stdin failed",
                              "wait send failed"});
}

std::string hook_check_input(const std::string& session_id) {
    return R"({"session_id":")" + runner::json_escaped(session_id) + R"("})";
}

HookCheckRun run_hook_check(const ProductContext& product, const std::string& session_id) {
    if (session_id.find('\0') != std::string::npos) {
        runner::raise_failure("session id cannot be passed to hook-check: it holds a NUL character");
    }
    auto spec = product_spec(product, product::hook_check_arguments(), {{product::session_variable, session_id}});
    spec.stdin_mode = platform::StdioMode::Pipe;
    CompletedRun run = run_to_completion(spec, hook_check_input(session_id),
                                         {"spawn hook-check failed", "", "", "wait hook-check failed"});
    return HookCheckRun{runner::to_utf8_lossy(run.out), run.exit_code};
}

void run_stop(const ProductContext& product, const std::string& agent) {
    auto spec = product_spec(product, product::stop_arguments(agent), {});
    spec.stdin_mode = platform::StdioMode::Null;
    auto started = platform::Child::start(spec);
    if (!started) return;
    auto out = started.value().take_stdout();
    auto err = started.value().take_stderr();
    platform::PipeEnd no_pipe;
    (void)platform::read_both(out ? *out : no_pipe, err ? *err : no_pipe);
    (void)started.value().wait();
}

}  // namespace race_check
