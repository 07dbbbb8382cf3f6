#include "race_check/listener_pacer.hpp"

#include <thread>

#include "runner/failure/failure.hpp"

namespace race_check {

namespace {

constexpr auto watched_stretch = std::chrono::milliseconds(2);

}  // namespace

// What the scenario thread and the pacing thread share, under `lock`.
struct ListenerPacer::Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<Timeline> timeline;
    std::optional<Clock::time_point> hook_at;
    bool cancelled = false;
    bool hook_exited = false;
    ListenerHoldClock listener;

    Shared(std::uint32_t listener_id, std::shared_ptr<Timeline> events)
        : timeline(events), listener(listener_id, std::move(events)) {}

    // Holds the listener, or releases it. Called under `lock`.
    void hold() { listener.hold(); }
    void release() { listener.release(); }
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
    : shared_(std::make_shared<Shared>(listener_id, std::move(timeline))), hold_(hold) {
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
    return shared_->listener.held_total();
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
