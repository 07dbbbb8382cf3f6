#include "race_check/stream_hook_race.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "product/contract.hpp"
#include "race_check/listener_pacer.hpp"
#include "race_check/product_invocation.hpp"
#include "race_check/product_path.hpp"
#include "race_check/sandbox_home.hpp"
#include "race_check/verdict.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/integer.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

using Clock = std::chrono::steady_clock;

std::string unique_name(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before the epoch reads 0.
    const auto count = nanoseconds < 0 ? 0 : static_cast<unsigned long long>(nanoseconds);
    return std::string(prefix) + "_" + std::to_string(platform::current_process_id()) + "_" + std::to_string(count);
}

std::string read_session_id(const std::string& info_path) {
    auto text = platform::read_regular_file(info_path, product::info_file_limit);
    if (!text) {
        if (text.error().kind == platform::ErrorKind::NotRegularFile) {
            runner::raise_failure("info.json missing: not a regular file");
        }
        if (text.error().kind == platform::ErrorKind::TooLarge) {
            runner::raise_failure("info.json missing: larger than " + std::to_string(product::info_file_limit >> 20) +
                                  " MiB");
        }
        runner::raise_error("info.json missing", text.error());
    }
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

// Records a run cut short by its time bound, then fails the check for any cut.
void record_and_raise_if_cut_short(std::string_view name, platform::RunEnd end, std::string_view err,
                                   std::chrono::seconds bound, RaceObservation& observation) {
    if (end == platform::RunEnd::DeadlinePassed) observation.bound_hit = true;
    raise_if_cut_short(name, end, err, bound);
}

// The running listener and the threads reading its output. Shutting down
// terminates the listener (with what it started), waits for it, ends what it
// left behind in the sandbox, and joins both readers within the grace. A
// failure before the scenario's own shutdown, the constructor's included,
// does the same on the way out, so no product process and no reader thread
// outlive the check.
class Listener {
public:
    Listener(platform::Child child, std::shared_ptr<StreamCapture> capture, std::string sandbox_mark,
             std::shared_ptr<Timeline> timeline)
        : child_(std::move(child)), sandbox_mark_(std::move(sandbox_mark)), timeline_(std::move(timeline)) {
        timeline_->record(TimelineEventKind::ListenerStarted);
        try {
            auto out = child_.take_stdout();
            if (!out) runner::raise_failure("stream child stdout missing");
            if (auto err = child_.take_stderr()) error_reader_ = start_discarding_reader(std::move(*err), deadline_);
            stream_reader_ = start_stream_reader(std::move(*out), std::move(capture), deadline_);
        } catch (...) {
            shut_down();
            throw;
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { shut_down(); }

    std::uint32_t id() const { return child_.id(); }

    // Waits at most `limit` for the listener to exit, polling every `pause`;
    // a listener whose output overflowed the capture is not waited for.
    void wait_for_exit(Clock::duration limit, Clock::duration pause, const StreamCapture& capture) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline && !capture.overflowed()) {
            auto poll = child_.try_wait();
            if (!poll) return;
            if (poll.value().has_value()) {
                record_exit();
                return;
            }
            std::this_thread::sleep_for(pause);
        }
    }

    // Terminates (also when already exited), waits, ends the leftovers, joins
    // the readers; every result ignored.
    void shut_down() {
        if (shut_down_) return;
        shut_down_ = true;
        (void)child_.terminate();
        (void)child_.wait();
        record_exit();
        platform::end_descendants_carrying(sandbox_mark_);
        deadline_->set(Clock::now() + product::grace_after_exit);
        stream_reader_.join();
        error_reader_.join();
    }

private:
    void record_exit() {
        if (exit_recorded_) return;
        exit_recorded_ = true;
        timeline_->record(TimelineEventKind::ListenerExited);
    }

    platform::Child child_;
    std::string sandbox_mark_;
    std::shared_ptr<Timeline> timeline_;
    bool exit_recorded_ = false;
    std::shared_ptr<ReaderDeadline> deadline_ = std::make_shared<ReaderDeadline>();
    runner::JoinHandle stream_reader_;
    runner::JoinHandle error_reader_;
    bool shut_down_ = false;
};

void raise_if_overflowed(const StreamCapture& capture) {
    if (capture.overflowed()) {
        runner::raise_failure("listener output exceeded " + std::to_string(capture.cap() >> 20) + " MiB");
    }
}

// Waits at most `limit`, polling every `pause`, for the body to show in either output.
void wait_for_surfacing(const StreamCapture& capture, const std::string& hook_output, const std::string& body,
                        Clock::duration limit, Clock::duration pause) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        raise_if_overflowed(capture);
        if (capture.contains(body) || hook_output.find(body) != std::string::npos) return;
        std::this_thread::sleep_for(pause);
    }
}

std::string info_path_of(const std::string& root, const std::string& agent) {
    std::string path = root;
    for (const std::string part :
         {product::dorv_directory, product::agents_directory, agent.c_str(), product::info_file}) {
        path = platform::join_path(path, part);
    }
    return path;
}

// send's run to completion, and when it was seen to exit.
struct SendOutcome {
    CompletedRun run;
    Clock::time_point exited;
};

SendOutcome run_send_timed(const ProductContext& product, const RaceObservation& observation) {
    return SendOutcome{run_send(product, observation.agent, observation.body), Clock::now()};
}

// send on a thread of its own, so hook-check can start before it exits; a
// failure it raises is raised again on the scenario's thread by `join`.
class OverlappedSend {
public:
    OverlappedSend(const ProductContext& product, const RaceObservation& observation) {
        auto started = runner::spawn_thread(std::nullopt, [this, &product, &observation] {
            try {
                outcome_ = run_send_timed(product, observation);
            } catch (...) {
                error_ = std::current_exception();
            }
        });
        if (!started) runner::raise_error("failed to spawn thread", started.error());
        thread_ = std::move(started.value());
    }
    OverlappedSend(const OverlappedSend&) = delete;
    OverlappedSend& operator=(const OverlappedSend&) = delete;
    ~OverlappedSend() { (void)thread_.join(); }

    SendOutcome join() {
        (void)thread_.join();
        if (error_) std::rethrow_exception(error_);
        return std::move(*outcome_);
    }

private:
    runner::JoinHandle thread_;
    std::optional<SendOutcome> outcome_;
    std::exception_ptr error_;
};

// Records send's end; false when it did not exit with 0 (the run ends early).
bool record_send(const SendOutcome& send, std::chrono::seconds bound, Clock::time_point started,
                 RaceObservation& observation) {
    record_and_raise_if_cut_short("send", send.run.end, send.run.err, bound, observation);
    observation.timeline->record_at(TimelineEventKind::SendExited, send.exited);
    observation.send_exited = send.exited - started;
    observation.send_exit_code = send.run.exit_code;
    if (send.run.exit_code == 0) return true;
    observation.send_stderr = send.run.err;
    return false;
}

// hook-check started at `when`, run to completion and recorded; false when it
// did not exit with 0.
bool hook_check_at(Clock::time_point when, const ProductContext& product, Clock::time_point started,
                   RaceObservation& observation) {
    observation.stage = RaceStage::HookCheck;
    std::this_thread::sleep_until(when);
    observation.timeline->record(TimelineEventKind::HookStarted);
    observation.hook_started = Clock::now() - started;
    HookCheckRun hook = run_hook_check(product, observation.session_id);
    record_and_raise_if_cut_short("hook-check", hook.end, hook.stderr_bytes, product.child_bound, observation);
    observation.timeline->record(TimelineEventKind::HookExited);
    observation.hook_exited = Clock::now() - started;
    observation.hook_exit_code = hook.exit_code;
    if (hook.exit_code != 0) {
        observation.hook_stderr = std::move(hook.stderr_bytes);
        return false;
    }
    observation.hook_output = std::move(hook.stdout_text);
    return true;
}

// send, then hook-check as the schedule places it; false when either did not
// exit with 0.
bool send_and_hook_check(const ProductContext& product, const ScenarioSchedule& schedule, ListenerPacer& pacer,
                         Clock::time_point started, RaceObservation& observation) {
    observation.stage = RaceStage::Send;
    observation.timeline->record(TimelineEventKind::SendStarted);
    if (schedule.hook_after_send.count() >= 0) {
        const SendOutcome send = run_send_timed(product, observation);
        if (!record_send(send, product.child_bound, started, observation)) return false;
        const auto hook_at = send.exited + schedule.hook_after_send;
        pacer.hook_planned(hook_at);
        return hook_check_at(hook_at, product, started, observation);
    }
    const auto lead = std::max(schedule.expected_send + schedule.hook_after_send, std::chrono::microseconds(0));
    const auto hook_at = Clock::now() + lead;
    OverlappedSend send(product, observation);
    pacer.hook_planned(hook_at);
    const bool hook_exited_0 = hook_check_at(hook_at, product, started, observation);
    return record_send(send.join(), product.child_bound, started, observation) && hook_exited_0;
}

}  // namespace

void observe_race(const std::string& product_path, const ScenarioTimings& timings, RaceObservation& observation) {
    observe_race(product_path, timings, ScenarioSchedule::after_gap(timings.send_to_hook_gap), observation);
}

void observe_race(const std::string& product_path, const ScenarioTimings& timings, const ScenarioSchedule& schedule,
                  RaceObservation& observation) {
    const auto started = Clock::now();
    observation.timeline = std::make_shared<Timeline>(started);
    Timeline& timeline = *observation.timeline;
    observation.stage = RaceStage::Setup;
    const SandboxHome home = create_sandbox_home(product_path);
    const ProductContext product{product_path, home.root(), timings.child_bound};
    observation.agent = unique_name("stream_hook_race");

    auto capture = std::make_shared<StreamCapture>();
    capture->record_lines(observation.timeline);
    Listener listener(spawn_product(product, product::listener_arguments(observation.agent), {}), capture,
                      sandbox_process_mark(home.root()), observation.timeline);
    std::this_thread::sleep_for(timings.settle);

    observation.stage = RaceStage::Session;
    observation.session_id = read_session_id(info_path_of(home.root(), observation.agent));
    timeline.record(TimelineEventKind::ListenerReady);
    observation.body = "RACE_TOKEN_" + unique_name("body");
    capture->record_lines(observation.timeline, observation.body);

    // Declared after the listener, so a listener held when the run ends early is released before it is shut down.
    ListenerPacer pacer(listener.id(), schedule.listener_hold, observation.timeline);
    if (!send_and_hook_check(product, schedule, pacer, started, observation)) return;
    // Every moment the listener was held is added to the waits, so a hold never reads as a lost message.
    const auto held = pacer.finish();

    observation.stage = RaceStage::Surfacing;
    wait_for_surfacing(*capture, observation.hook_output, observation.body, timings.surfacing_wait + held,
                       timings.surfacing_poll);

    observation.stage = RaceStage::Shutdown;
    timeline.record(TimelineEventKind::StopStarted);
    run_stop(product, observation.agent);
    timeline.record(TimelineEventKind::StopExited);
    listener.wait_for_exit(timings.listener_exit_wait + held, timings.listener_exit_poll, *capture);
    listener.shut_down();

    raise_if_overflowed(*capture);
    observation.stream_output = capture->copy();
    observation.finished = Clock::now() - started;
    observation.stage = RaceStage::Done;
}

void run_race_scenario(const std::string& product_path, const ScenarioTimings& timings) {
    RaceObservation observation;
    observe_race(product_path, timings, observation);
    judge(observation);
}

std::chrono::seconds child_bound_from_environment() {
    const auto value = platform::get_environment(child_timeout_variable);
    if (!value) return product::default_child_bound;
    // Whole seconds, at least 1; at most a million, so the deadline cannot overflow.
    const auto seconds = runner::parse_unsigned(*value).value.value_or(0);
    if (seconds < 1 || seconds > 1000000) {
        runner::raise_failure(std::string(child_timeout_variable) +
                              " must be a whole number of seconds from 1 to 1000000, not \"" + *value + "\"");
    }
    return std::chrono::seconds(seconds);
}

void stream_and_hook_check_deliver_exactly_once() {
    ScenarioTimings timings;
    timings.child_bound = child_bound_from_environment();
    run_race_scenario(product_executable, timings);
}

}  // namespace race_check
