#include "race_check/scenario/race_scenario.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "product/contract.hpp"
#include "race_check/scenario/info_file.hpp"
#include "race_check/scenario/listener.hpp"
#include "race_check/scenario/product_invocation.hpp"
#include "race_check/scenario/sandbox_home.hpp"
#include "race_check/scenario/send_and_hook_check.hpp"
#include "race_check/scenario/stream_capture.hpp"
#include "race_check/scenario/unique_name.hpp"
#include "runner/failure/failure.hpp"

namespace race_check {

using Clock = std::chrono::steady_clock;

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

// Ends the run's pacing however the run goes on (early returns and failures
// included, before the listener is shut down) and keeps what the pacer saw.
class PacingEnd {
public:
    PacingEnd(RunPacer& pacer, RaceObservation& observation) : pacer_(pacer), observation_(observation) {}
    PacingEnd(const PacingEnd&) = delete;
    PacingEnd& operator=(const PacingEnd&) = delete;
    ~PacingEnd() { (void)end(); }

    // The whole time a product process was held.
    Clock::duration end() {
        if (!ended_) {
            ended_ = true;
            PacingRecord record = pacer_.end();
            held_ = record.held;
            observation_.calls = std::move(record.calls);
            observation_.hold_failed = record.hold_failed;
        }
        return held_;
    }

private:
    RunPacer& pacer_;
    RaceObservation& observation_;
    bool ended_ = false;
    Clock::duration held_{0};
};

// Shows the agent's folder to the caller's callback when the run ends, however
// it ends: declared after the sandbox and before the product's processes, it
// runs after they have ended and before the sandbox is removed.
class AgentFolderLook {
public:
    AgentFolderLook(const BeforeSandboxRemoval& look, std::string folder) : look_(look), folder_(std::move(folder)) {}
    AgentFolderLook(const AgentFolderLook&) = delete;
    AgentFolderLook& operator=(const AgentFolderLook&) = delete;
    ~AgentFolderLook() {
        if (!look_) return;
        try {
            look_(folder_);
        } catch (...) {  // a look that failed must not end the run's clean-up
        }
    }

private:
    const BeforeSandboxRemoval& look_;
    std::string folder_;
};

}  // namespace

void observe_race(const std::string& product_path, const ScenarioTimings& timings, RaceObservation& observation) {
    NoHoldPacer pacer;
    observe_race(product_path, timings, HookPlacement{timings.hook_after_send, {}}, pacer, observation);
}

void observe_race(const std::string& product_path, const ScenarioTimings& timings, const HookPlacement& placement,
                  RunPacer& pacer, RaceObservation& observation, const BeforeSandboxRemoval& before_removal) {
    const auto started = Clock::now();
    observation.timeline = std::make_shared<Timeline>(started);
    Timeline& timeline = *observation.timeline;
    observation.stage = RaceStage::Setup;
    const SandboxHome home = create_sandbox_home(product_path);
    pacer.run_started(home.root(), observation.timeline);
    const ProductContext product{product_path, home.root(), timings.child_bound,
                                 [&pacer](ProductCommand command) { return pacer.command_starting(command); }};
    observation.agent = unique_name("stream_hook_race");
    const AgentFolderLook agent_folder_look(before_removal, agent_folder_of(home.root(), observation.agent));

    auto capture = std::make_shared<StreamCapture>();
    capture->record_lines(observation.timeline);
    Listener listener(spawn_product(product, product::listener_arguments(observation.agent), {}), capture,
                      command_process_mark(home.root(), ProductCommand::Listener), observation.timeline);
    // Declared after the listener, so a listener held when the run ends early is let go before it is shut down.
    PacingEnd pacing_end(pacer, observation);
    pacer.await_settled(timings.settle, timings.settle_until_ready);

    observation.stage = RaceStage::Session;
    const std::string info_path = info_path_of(home.root(), observation.agent);
    observation.info_waited = await_info_file(info_path, timings.info_wait, timings.info_poll);
    observation.session_id = read_session_id(info_path);
    timeline.record(TimelineEventKind::ListenerReady);
    observation.body = "RACE_TOKEN_" + unique_name("body");
    capture->record_lines(observation.timeline, observation.body);
    pacer.session_known(RunSession{listener.id(),
                                   RunNames{home.root(), observation.agent, observation.session_id, observation.body},
                                   capture});

    if (!send_and_hook_check(product, placement, pacer, started, observation)) return;
    // Every moment a product process was held is added to the waits, so a hold never reads as a lost message.
    const auto held = pacing_end.end();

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

}  // namespace race_check
