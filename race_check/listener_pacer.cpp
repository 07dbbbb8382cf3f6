#include "race_check/listener_pacer.hpp"

#include <thread>

#include "platform/process_hold.hpp"
#include "runner/failure/failure.hpp"

namespace race_check {

namespace {

constexpr auto watched_stretch = std::chrono::milliseconds(2);

}  // namespace

// What the scenario thread and the pacing thread share, under `lock`.
struct ListenerPacer::Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::uint32_t listener_id = 0;
    std::shared_ptr<Timeline> timeline;
    std::optional<Clock::time_point> hook_at;
    bool cancelled = false;
    bool hook_exited = false;
    bool held = false;
    Clock::time_point held_since;
    Clock::duration held_total{0};

    // Holds the listener unless it is held already; a listener that cannot be
    // held (it has ended) is left as it is. Called under `lock`.
    void hold() {
        if (held || !platform::hold_processes(listener_id)) return;
        held = true;
        held_since = Clock::now();
        timeline->record_at(TimelineEventKind::Held, held_since);
    }
    // Releases the listener if it is held. Called under `lock`.
    void release() {
        if (!held) return;
        // Stamped before the listener can run again, so no line of its comes before its release.
        const auto now = Clock::now();
        timeline->record_at(TimelineEventKind::Released, now);
        (void)platform::release_processes(listener_id);
        held = false;
        held_total += now - held_since;
    }
    // Waits under `guard` until `when`; false when the pacing was cancelled
    // first. A sleep overshoots by the timer's slack and more (on Windows by
    // up to a whole timer tick), so the last stretch is spent watching the
    // clock: a slice is often far shorter than a millisecond.
    bool wait_until(std::unique_lock<std::mutex>& guard, Clock::time_point when) {
        if (changed.wait_until(guard, when - watched_stretch, [&] { return cancelled; })) return false;
        guard.unlock();
        while (Clock::now() < when) std::this_thread::yield();
        guard.lock();
        return !cancelled;
    }
};

ListenerPacer::ListenerPacer(std::uint32_t listener_id, const std::optional<ListenerHold>& hold,
                             std::shared_ptr<Timeline> timeline)
    : shared_(std::make_shared<Shared>()), hold_(hold) {
    shared_->listener_id = listener_id;
    shared_->timeline = std::move(timeline);
    if (!hold_) return;
    const std::lock_guard guard(shared_->lock);
    shared_->hold();
}

ListenerPacer::~ListenerPacer() {
    {
        const std::lock_guard guard(shared_->lock);
        shared_->cancelled = true;
        shared_->changed.notify_all();
    }
    (void)finish();
}

ListenerPacer::Clock::time_point ListenerPacer::hook_start(Clock::time_point planned) {
    if (!hold_ || thread_started_) return planned;
    {
        const std::lock_guard guard(shared_->lock);
        shared_->hook_at = planned;
    }
    auto started = runner::spawn_thread(std::nullopt, [shared = shared_, hold = *hold_] { pace(*shared, hold); });
    if (!started) {
        const std::lock_guard guard(shared_->lock);
        shared_->release();
        runner::raise_error("failed to spawn thread", started.error());
    }
    thread_ = std::move(started.value());
    thread_started_ = true;
    return planned;
}

ListenerPacer::Clock::duration ListenerPacer::finish() {
    {
        const std::lock_guard guard(shared_->lock);
        shared_->hook_exited = true;
        shared_->changed.notify_all();
    }
    if (thread_started_) {
        (void)thread_.join();
        thread_started_ = false;
    }
    const std::lock_guard guard(shared_->lock);
    shared_->release();
    return shared_->held_total;
}

void ListenerPacer::pace(Shared& shared, const ListenerHold& hold) {
    std::unique_lock guard(shared.lock);
    const bool on_time = shared.wait_until(guard, *shared.hook_at + hold.release_after_hook);
    shared.release();
    if (!on_time || hold.slice.count() <= 0 || !shared.wait_until(guard, Clock::now() + hold.slice)) return;
    shared.hold();
    shared.changed.wait(guard, [&] { return shared.cancelled || shared.hook_exited; });
    shared.release();
}

}  // namespace race_check
