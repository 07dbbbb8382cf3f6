#include "race_check/call_hold_pacer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "runner/failure/failure.hpp"

namespace race_check {

namespace {

// How often a wait for the listener's line with the body looks at the capture.
constexpr auto capture_poll = std::chrono::milliseconds(1);

}  // namespace

// What the scenario thread and the watches' threads share, under `lock`.
struct CallHoldPacer::Shared {
    using Clock = RunPacer::Clock;

    std::mutex lock;
    std::condition_variable changed;
    CallHolds holds;
    std::shared_ptr<Timeline> timeline;
    RunNames names;
    std::shared_ptr<const StreamCapture> capture;

    bool ended = false;              // finished or cancelled: nothing is held any more
    bool info_written = false;       // the listener has written its info.json
    bool listener_ready = false;     // ... and made a watched call elsewhere since: it looks for messages
    bool counting_listener = false;  // from the listener's release at send's exit
    bool counting_hook = false;      // from hook-check's start
    bool listener_claim_seen = false;
    std::map<std::string, std::uint32_t> listener_seen, hook_seen;
    CallTrace trace;

    ListenerHoldClock stop{0, nullptr};                          // the listener's processes held still
    Clock::time_point stop_deadline = Clock::time_point::max();  // ... at most until then
    bool listener_waiting = false;                               // the listener waits at its held call
    bool hook_waiting = false;                                   // hook-check waits at its held call
    bool listener_go = false;                                    // the listener's held call may go on
    Clock::duration call_holds_total{0};

    // Holds the listener's processes still, or lets them go. Called under `lock`.
    void stop_listener() { stop.hold(); }
    void resume_listener() { stop.release(); }
    Clock::duration held_total() const { return stop.held_total() + call_holds_total; }
    // Whether the listener has printed its line with the body. Called under `lock`.
    bool listener_claim_ended() {
        if (!listener_claim_seen && capture && !names.body.empty()) listener_claim_seen = capture->contains(names.body);
        return listener_claim_seen;
    }
    // Waits under `guard` until `done` holds, the pacer has ended, or `deadline`;
    // false when the deadline came first. `poll_capture`: also looks at the
    // capture every millisecond, whose growth nobody signals.
    template <typename Done>
    bool wait(std::unique_lock<std::mutex>& guard, Clock::time_point deadline, bool poll_capture, Done done) {
        while (!ended && !done()) {
            const auto now = Clock::now();
            if (now >= deadline) return false;
            changed.wait_until(guard, poll_capture ? std::min(deadline, now + capture_poll) : deadline);
        }
        return true;
    }

    // Whether the listener is ready for the message: a watched call of its
    // own after the one that wrote its info.json (made or renamed into place).
    // Called under `lock`.
    void note_readiness(const platform::WatchedCall& call) {
        const auto names_info = [](const std::string& path) { return path.ends_with("/info.json"); };
        if (names_info(call.second_path) || (names_info(call.path) && platform::opens_for_writing(call.flags))) {
            info_written = true;
        } else if (info_written && !names_info(call.path) && !listener_ready) {
            listener_ready = true;
            changed.notify_all();
        }
    }

    // A watched call of a claimant: recorded, and held when the schedule names it.
    void on_call(Claimant claimant, const platform::WatchedCall& call) {
        std::unique_lock guard(lock);
        const bool listener = claimant == Claimant::Listener;
        if (listener && !listener_ready) note_readiness(call);
        if (ended || !(listener ? counting_listener : counting_hook)) return;
        if (listener && listener_claim_ended()) {
            counting_listener = false;  // its claim is over: its polling is not part of it
            return;
        }
        ObservedCall observed;
        observed.at = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timeline->origin());
        observed.ref.identity = call_identity(call, names);
        observed.ref.occurrence = ++(listener ? listener_seen : hook_seen)[observed.ref.identity];
        observed.path = call.peer.empty() ? relative(call.path) : call.peer;
        observed.second_path = relative(call.second_path);
        observed.flags = call.flags;
        observed.maker = call.by_started_process ? CallMaker::Started : CallMaker::Command;
        const auto& wanted = listener ? holds.listener : holds.hook;
        observed.held = wanted && *wanted == observed.ref;
        auto& calls = listener ? trace.listener : trace.hook;
        if (calls.size() < CallTrace::cap) calls.push_back(observed);
        if (!observed.held) return;
        if (listener) {
            hold_listener_call(guard);
        } else {
            hold_hook_call(guard);
        }
    }

    // The listener waits at its call until hook-check has exited (or has come
    // to its own held call), or the bound.
    void hold_listener_call(std::unique_lock<std::mutex>& guard) {
        trace.outcome.listener_reached = true;
        listener_waiting = true;
        const auto since = Clock::now();
        timeline->record_at(TimelineEventKind::Held, since);
        changed.notify_all();
        if (!wait(guard, since + holds.bound, false, [&] { return listener_go; })) trace.outcome.cut_short = true;
        const auto now = Clock::now();
        timeline->record_at(TimelineEventKind::Released, now);
        call_holds_total += now - since;
        listener_waiting = false;
        changed.notify_all();
    }

    // hook-check waits at its call while the listener, let go, runs its claim
    // to its line with the body, or the bound.
    void hold_hook_call(std::unique_lock<std::mutex>& guard) {
        trace.outcome.hook_reached = true;
        hook_waiting = true;
        const auto since = Clock::now();
        timeline->record_at(TimelineEventKind::HookHeld, since);
        listener_go = true;
        resume_listener();
        changed.notify_all();
        if (!wait(guard, since + holds.bound, true, [&] { return listener_claim_ended(); })) {
            trace.outcome.cut_short = true;
        }
        const auto now = Clock::now();
        timeline->record_at(TimelineEventKind::HookReleased, now);
        call_holds_total += now - since;
        hook_waiting = false;
        changed.notify_all();
    }

    // The watchdog's work: a listener held still past its deadline (it may
    // hold a lock that send or hook-check waits for) is let go.
    void watch_stop() {
        std::unique_lock guard(lock);
        while (!ended) {
            if (stop.held() && Clock::now() >= stop_deadline) {
                trace.outcome.cut_short = true;
                resume_listener();
            }
            changed.wait_until(guard, stop.held() ? stop_deadline : Clock::time_point::max());
        }
    }

    // Ends every hold and waits until no claimant waits at a call. Called under `guard`.
    void end(std::unique_lock<std::mutex>& guard) {
        ended = true;
        listener_go = true;
        resume_listener();
        changed.notify_all();
        changed.wait(guard, [&] { return !listener_waiting && !hook_waiting; });
    }

    std::string relative(const std::string& path) const {
        auto inside = inside_root(path, names.root);
        return inside && !inside->empty() ? *inside : path;
    }
};

CallHoldPacer::CallHoldPacer(const CallHolds& holds, const std::string& root, std::shared_ptr<Timeline> timeline,
                             CallWatchMaker make_watch)
    : shared_(std::make_shared<Shared>()), make_watch_(std::move(make_watch)) {
    shared_->holds = holds;
    shared_->names.root = root;
    shared_->stop = ListenerHoldClock(0, timeline);
    shared_->timeline = std::move(timeline);
}

CallHoldPacer::~CallHoldPacer() {
    (void)finish();
    const std::lock_guard guard(watches_lock_);
    watches_.clear();
}

std::shared_ptr<platform::ChildCallFilter> CallHoldPacer::watch(ProductCommand command) {
    platform::CallHandler handler = [](const platform::WatchedCall&) {};
    if (command == ProductCommand::Listener || command == ProductCommand::HookCheck) {
        const Claimant claimant = command == ProductCommand::Listener ? Claimant::Listener : Claimant::HookCheck;
        handler = [shared = shared_, claimant](const platform::WatchedCall& call) { shared->on_call(claimant, call); };
    }
    auto watch = make_watch_(shared_->names.root, std::move(handler));
    const std::lock_guard guard(watches_lock_);
    watches_.push_back(watch);
    return watch;
}

void CallHoldPacer::session_known(std::uint32_t listener_id, const RunNames& names,
                                  std::shared_ptr<const StreamCapture> capture) {
    const std::lock_guard guard(shared_->lock);
    shared_->stop.set_listener(listener_id);
    shared_->names = names;
    shared_->capture = std::move(capture);
}

void CallHoldPacer::settle(Clock::duration limit) {
    std::unique_lock guard(shared_->lock);
    shared_->changed.wait_for(guard, limit, [&] { return shared_->listener_ready || shared_->ended; });
}

void CallHoldPacer::send_starting() {
    auto started = runner::spawn_thread(std::nullopt, [shared = shared_] { shared->watch_stop(); });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    watchdog_ = std::move(started.value());
    watchdog_started_ = true;
    const std::lock_guard guard(shared_->lock);
    shared_->stop_deadline = Clock::now() + shared_->holds.bound;
    shared_->stop_listener();
    shared_->changed.notify_all();
}

CallHoldPacer::Clock::time_point CallHoldPacer::hook_start(Clock::time_point planned) {
    std::this_thread::sleep_until(planned);
    Shared& shared = *shared_;
    std::unique_lock guard(shared.lock);
    shared.counting_listener = true;
    const auto deadline = Clock::now() + shared.holds.bound;
    if (shared.holds.listener && shared.holds.listener->occurrence == 0) {
        // Held from the message's landing: it stays still while hook-check runs.
        shared.trace.outcome.listener_reached = shared.stop.held();
        shared.stop_deadline = deadline;
        shared.changed.notify_all();
    } else {
        shared.resume_listener();
        if (shared.holds.listener) {
            shared.wait(guard, deadline, false, [&] { return shared.listener_waiting; });
        } else if (!shared.holds.hook) {
            shared.wait(guard, deadline, true, [&] { return shared.listener_claim_ended(); });
        }
    }
    shared.counting_hook = true;
    return Clock::now();
}

CallHoldPacer::Clock::duration CallHoldPacer::finish() {
    {
        std::unique_lock guard(shared_->lock);
        shared_->end(guard);
    }
    if (watchdog_started_) {
        (void)watchdog_.join();
        watchdog_started_ = false;
    }
    const std::lock_guard guard(shared_->lock);
    return shared_->held_total();
}

CallTrace CallHoldPacer::trace() const {
    const std::lock_guard guard(shared_->lock);
    return shared_->trace;
}

}  // namespace race_check
