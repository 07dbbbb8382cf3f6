/*
 * Splits a timed hold between two threads: send_starting freezes the listener on the caller's
 * thread, and await_hook_start spawns the one that thaws it and freezes it again. Both reach the
 * freeze through Shared, under its lock. The timeline and the session must be set before
 * send_starting, since a freeze without them does nothing.
 */
#include "stress/pacing/timed_pacer.hpp"

#include <thread>

#include "runner/failure/failure.hpp"

namespace stress {

namespace {

constexpr auto watched_stretch = std::chrono::milliseconds(2);

}  // namespace

// What the scenario thread and the pacing thread share, under `lock`.
struct TimedPacer::Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<Clock::time_point> hook_at;
    bool cancelled = false;
    bool hook_exited = false;
    ListenerFreeze listener;

    explicit Shared(ProcessHolder& holder) : listener(holder) {}

    // Waits under `guard` until `when`; false when the pacing was cancelled
    // first. A sleep overshoots by the timer's slack and more (on Windows by
    // up to a whole timer tick), so the last stretch is spent watching the
    // clock: a slice is often far shorter than a millisecond.
    bool wait_until(std::unique_lock<std::mutex>& guard, Clock::time_point when) {
        // When less than the watched stretch is left, this returns at once and the loop below does
        // all the waiting.
        if (changed.wait_until(guard, when - watched_stretch, [&] { return cancelled; })) return false;
        // Lets other threads take the lock while this one spins.
        guard.unlock();
        while (Clock::now() < when) std::this_thread::yield();
        guard.lock();
        // A cancel during the spin wakes nobody, so it is checked here.
        return !cancelled;
    }
};

TimedPacer::TimedPacer(const std::optional<race_check::TimedHold>& hold, ProcessHolder& holder)
    : shared_(std::make_shared<Shared>(holder)), hold_(hold) {}

TimedPacer::~TimedPacer() {
    {
        const std::lock_guard guard(shared_->lock);
        shared_->cancelled = true;
        shared_->changed.notify_all();
    }
    // Must come before the lock is taken, because the pacing thread needs it to finish.
    join_pacing();
    const std::lock_guard guard(shared_->lock);
    shared_->listener.thaw();
}

void TimedPacer::run_started(const std::string&, std::shared_ptr<race_check::Timeline> timeline) {
    const std::lock_guard guard(shared_->lock);
    shared_->listener.set_timeline(std::move(timeline));
}

void TimedPacer::session_known(const race_check::RunSession& session) {
    const std::lock_guard guard(shared_->lock);
    shared_->listener.set_listener(session.listener_id);
}

void TimedPacer::send_starting() {
    if (!hold_) return;
    const std::lock_guard guard(shared_->lock);
    shared_->listener.freeze();
}

void TimedPacer::await_hook_start(Clock::time_point planned) {
    if (hold_ && !thread_started_) {
        {
            // Set before the thread exists, as pace reads it without checking.
            const std::lock_guard guard(shared_->lock);
            shared_->hook_at = planned;
        }
        auto started = runner::spawn_thread(std::nullopt, [shared = shared_, hold = *hold_] { pace(*shared, hold); });
        if (!started) {
            const std::lock_guard guard(shared_->lock);
            // No pacing thread will thaw the listener, so it is done before the failure is raised.
            shared_->listener.thaw();
            runner::raise_error("failed to spawn thread", started.error());
        }
        thread_ = std::move(started.value());
        thread_started_ = true;
    }
    race_check::sleep_until_passed(planned);
}

void TimedPacer::hook_exited() {
    const std::lock_guard guard(shared_->lock);
    shared_->hook_exited = true;
    shared_->changed.notify_all();
}

race_check::PacingRecord TimedPacer::end() {
    // Frees a pacing thread still waiting for hook-check's exit, which may never have been
    // reported.
    hook_exited();
    join_pacing();
    const std::lock_guard guard(shared_->lock);
    shared_->listener.thaw();
    return {shared_->listener.frozen_total(), std::nullopt, shared_->listener.failed()};
}

void TimedPacer::join_pacing() {
    if (!thread_started_) return;
    (void)thread_.join();
    thread_started_ = false;
}

void TimedPacer::pace(Shared& shared, const race_check::TimedHold& hold) {
    std::unique_lock guard(shared.lock);
    // The offset may be negative: with -1300 us and a slice of 300 us, the listener is thawed 1.3
    // ms before hook-check's planned start and frozen again about 1 ms before it.
    const bool on_time = shared.wait_until(guard, *shared.hook_at + hold.release_after_hook);
    shared.listener.thaw();
    // A slice of zero means a single freeze, and the listener stays thawed.
    if (!on_time || hold.slice.count() <= 0 || !shared.wait_until(guard, Clock::now() + hold.slice)) return;
    shared.listener.freeze();
    // Passes at once if hook-check has already exited, so the second freeze is then very short.
    shared.changed.wait(guard, [&] { return shared.cancelled || shared.hook_exited; });
    shared.listener.thaw();
}

}  // namespace stress
