// What happened in one run of the race scenario, recorded as the run goes, so
// that a run ended early still tells how far it came. The verdict judges an
// observation; the stress program classifies many of them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "product/contract.hpp"
#include "race_check/types/call_trace.hpp"
#include "race_check/types/timeline.hpp"

namespace race_check {

// The scenario's pauses and waits; the defaults are the registered check's.
struct ScenarioTimings {
    std::chrono::milliseconds settle = product::settle_pause;
    // With the listener's calls watched: the settle ends as soon as the
    // listener, its info.json written, looks for messages (at most `settle`).
    bool settle_until_ready = false;
    // How long after the settle pause info.json may still appear, looked for
    // every info poll; 0 (the check's): read once, at the end of the settle.
    // The stress program waits `slow_listener_wait`.
    static constexpr std::chrono::milliseconds slow_listener_wait = product::info_wait;
    std::chrono::milliseconds info_wait{0};
    std::chrono::milliseconds info_poll = product::info_poll;
    std::chrono::milliseconds hook_after_send = product::send_to_hook_gap;  // hook-check's start after send's exit
    std::chrono::milliseconds surfacing_wait = product::surfacing_wait;
    std::chrono::milliseconds surfacing_poll = product::surfacing_poll;
    std::chrono::milliseconds listener_exit_wait = product::listener_exit_wait;
    std::chrono::milliseconds listener_exit_poll = product::listener_exit_poll;
    std::chrono::seconds child_bound = product::default_child_bound;  // each of send and hook-check
};

// The stage a run has entered; a run ended by a failure stays at the stage
// where the failure was raised.
enum class RaceStage {
    Setup,      // sandbox, listener, stream reader, settle pause
    Session,    // info.json read and parsed, body formed
    Send,       // send run to completion
    HookCheck,  // the gap, then hook-check run to completion
    Surfacing,  // waiting for the body to show
    Shutdown,   // stop, the listener's exit, the readers joined
    Done,       // both outputs final: ready for the verdict
};

struct RaceObservation {
    RaceStage stage = RaceStage::Setup;
    std::string agent;
    std::string session_id;
    std::string body;
    std::optional<int> send_exit_code;  // set once send has exited
    std::string send_stderr;
    std::optional<int> hook_exit_code;  // set once hook-check has exited
    std::string hook_stderr;            // kept when hook-check exits with another code than 0
    bool bound_hit = false;             // a child ran past its time bound
    std::string hook_output;            // hook-check's standard output, decoded
    std::string stream_output;          // the listener's lines, final once stage is Done

    // Times since the run started, each set when it happens.
    using Elapsed = std::chrono::steady_clock::duration;
    std::optional<Elapsed> info_waited;  // how long info.json was awaited past the settle pause
    std::optional<Elapsed> send_exited;
    std::optional<Elapsed> hook_started;
    std::optional<Elapsed> hook_exited;
    std::optional<Elapsed> finished;
    // Every event of the run, the stream reader's included; shared with the
    // reader while the run goes on, final once the listener is shut down.
    std::shared_ptr<Timeline> timeline = std::make_shared<Timeline>();
    // The claimants' watched calls, when the run was paced at them.
    std::optional<CallTrace> calls;
    // A hold the run's pacer meant to place could not be placed: the run
    // went on, but not as its schedule paced it.
    bool hold_failed = false;
};

}  // namespace race_check
