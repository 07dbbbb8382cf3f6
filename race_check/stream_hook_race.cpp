#include "race_check/stream_hook_race.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/process.hpp"
#include "product/contract.hpp"
#include "race_check/child_bound.hpp"
#include "race_check/info_file.hpp"
#include "race_check/listener.hpp"
#include "race_check/listener_pacer.hpp"
#include "race_check/product_invocation.hpp"
#include "race_check/product_path.hpp"
#include "race_check/sandbox_home.hpp"
#include "race_check/send_and_hook_check.hpp"
#include "race_check/stream_capture.hpp"
#include "race_check/verdict.hpp"
#include "runner/failure/failure.hpp"

namespace race_check {

using Clock = std::chrono::steady_clock;

std::string unique_name(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before the epoch reads 0.
    const auto count = nanoseconds < 0 ? 0 : static_cast<unsigned long long>(nanoseconds);
    return std::string(prefix) + "_" + std::to_string(platform::current_process_id()) + "_" + std::to_string(count);
}

namespace {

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

void stream_and_hook_check_deliver_exactly_once() {
    ScenarioTimings timings;
    timings.child_bound = child_bound_from_environment();
    run_race_scenario(product_executable, timings);
}

}  // namespace race_check
