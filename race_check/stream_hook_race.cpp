#include "race_check/stream_hook_race.hpp"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/files.hpp"
#include "product/contract.hpp"
#include "race_check/product_invocation.hpp"
#include "race_check/product_path.hpp"
#include "race_check/sandbox_home.hpp"
#include "race_check/verdict.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string unique_name(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before the epoch reads 0.
    const auto count = nanoseconds < 0 ? 0 : static_cast<unsigned long long>(nanoseconds);
    return std::string(prefix) + "_" + std::to_string(platform::current_process_id()) + "_" + std::to_string(count);
}

std::string read_session_id(const std::string& info_path) {
    auto text = platform::read_file(info_path);
    if (!text) runner::raise_error("info.json missing", text.error());
    if (!runner::is_valid_utf8(text.value())) {
        runner::raise_failure("info.json missing: stream did not contain valid UTF-8");
    }
    nlohmann::json info;
    try {
        info = nlohmann::json::parse(text.value());
    } catch (const nlohmann::json::parse_error& error) {
        runner::raise_failure(std::string("info.json parse: ") + error.what());
    }
    const auto member = info.is_object() ? info.find(product::session_member) : info.end();
    if (member == info.end() || !member->is_string()) runner::raise_failure("session_id field missing");
    return member->get<std::string>();
}

namespace {

// The running listener and the threads reading its output. Shutting down
// terminates the listener (with what it started), waits for it and joins both
// readers. A failure before the
// scenario's own shutdown does the same on the way out, so no product process
// and no reader thread outlive the check.
class Listener {
public:
    Listener(platform::Child child, std::shared_ptr<StreamCapture> capture) : child_(std::move(child)) {
        auto out = child_.take_stdout();
        if (!out) runner::raise_failure("stream child stdout missing");
        if (auto err = child_.take_stderr()) error_reader_ = start_discarding_reader(std::move(*err));
        stream_reader_ = start_stream_reader(std::move(*out), std::move(capture));
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { shut_down(); }

    // Waits at most `limit` for the listener to exit, polling every `pause`.
    void wait_for_exit(Clock::duration limit, Clock::duration pause) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            auto poll = child_.try_wait();
            if (!poll || poll.value().has_value()) return;
            std::this_thread::sleep_for(pause);
        }
    }

    // Terminates (also when already exited), waits, joins the readers; every result ignored.
    void shut_down() {
        if (shut_down_) return;
        shut_down_ = true;
        (void)child_.terminate();
        (void)child_.wait();
        stream_reader_.join();
        error_reader_.join();
    }

private:
    platform::Child child_;
    runner::JoinHandle stream_reader_;
    runner::JoinHandle error_reader_;
    bool shut_down_ = false;
};

// Waits at most 2 s, polling every 100 ms, for the body to show in either output.
void wait_for_surfacing(const StreamCapture& capture, const std::string& hook_output, const std::string& body) {
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline) {
        if (capture.copy().find(body) != std::string::npos || hook_output.find(body) != std::string::npos) return;
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace

void run_race_scenario(const std::string& product_path) {
    const SandboxHome home = create_sandbox_home(product_path);
    const ProductContext product{product_path, home.root()};
    const std::string agent = unique_name("stream_hook_race");

    auto capture = std::make_shared<StreamCapture>();
    Listener listener(spawn_product(product, product::listener_arguments(agent), {}), capture);

    std::this_thread::sleep_for(500ms);
    std::string info_path = home.root();
    for (const std::string part : {product::dorv_directory, product::agents_directory, agent.c_str(), product::info_file}) {
        info_path = platform::join_path(info_path, part);
    }
    const std::string session_id = read_session_id(info_path);
    const std::string body = "RACE_TOKEN_" + unique_name("body");

    const CompletedRun send = run_send(product, agent, body);
    assert_send_succeeded(send.exit_code, send.err);
    std::this_thread::sleep_for(50ms);
    const HookCheckRun hook = run_hook_check(product, session_id);
    assert_hook_check_succeeded(hook.exit_code);

    wait_for_surfacing(*capture, hook.stdout_text, body);
    run_stop(product, agent);
    listener.wait_for_exit(12s, 200ms);
    listener.shut_down();

    assert_exactly_once(body, capture->copy(), hook.stdout_text);
}

void stream_and_hook_check_deliver_exactly_once() { run_race_scenario(product_executable); }

}  // namespace race_check
