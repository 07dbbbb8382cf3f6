/*
 * Names event kinds for the records and keeps one run's events behind a mutex. Recording appends
 * in the order threads get the lock, while a reader takes its own copy and sorts that, so events
 * can be read while others are still being recorded.
 */
#include "race_check/types/timeline.hpp"

#include <algorithm>

namespace race_check {

std::string_view timeline_event_name(TimelineEventKind kind) {
    // With no default case, a compiler that warns about unhandled enumerators can point out a kind
    // added without a name.
    switch (kind) {
        case TimelineEventKind::ListenerStarted: return "listener_started";
        case TimelineEventKind::ListenerReady: return "listener_ready";
        case TimelineEventKind::SendStarted: return "send_started";
        case TimelineEventKind::SendExited: return "send_exited";
        case TimelineEventKind::HookStarted: return "hook_started";
        case TimelineEventKind::HookExited: return "hook_exited";
        case TimelineEventKind::ListenerLine: return "listener_line";
        case TimelineEventKind::ListenerHeld: return "held";
        case TimelineEventKind::ListenerReleased: return "released";
        case TimelineEventKind::StopStarted: return "stop_started";
        case TimelineEventKind::StopExited: return "stop_exited";
        case TimelineEventKind::ListenerExited: return "listener_exited";
        case TimelineEventKind::HookHeld: return "hook_held";
        case TimelineEventKind::HookReleased: return "hook_released";
        case TimelineEventKind::HoldFailed: return "hold_failed";
    }
    return "unknown";
}

void Timeline::record_at(TimelineEventKind kind, Clock::time_point when, bool body) {
    // The cast cuts toward zero: 1999 ns after the origin is stored as 1 microsecond.
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(when - origin_);
    const std::lock_guard guard(lock_);
    // Past the cap the newcomer is dropped whatever its kind, so after a flood even a late exit
    // event may be absent.
    if (events_.size() >= event_cap) {
        ++dropped_;
        return;
    }
    events_.push_back({kind, at, body});
}

std::vector<TimelineEvent> Timeline::events() const {
    std::vector<TimelineEvent> sorted;
    {
        // The lock covers only the copy, so recording threads don't wait for the sort.
        const std::lock_guard guard(lock_);
        sorted = events_;
    }
    // Threads record in nearly the order of time; a stable sort keeps equal times in recording order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return sorted;
}

std::size_t Timeline::dropped() const {
    const std::lock_guard guard(lock_);
    return dropped_;
}

}  // namespace race_check
