// What happened when in one run of the scenario, at microsecond resolution
// from the run's start: the product's processes starting and ending, the
// listener's lines arriving (the body's marked), and every hold or release of
// a product process. The scenario thread and the stream reader record into
// it at once; a run that floods the listener keeps only the first events.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace race_check {

enum class TimelineEventKind {
    ListenerStarted,  // the listener's process was started
    ListenerReady,    // its info.json was read: the session is known
    SendStarted,
    SendExited,
    HookStarted,
    HookExited,
    ListenerLine,  // a line of the listener's output arrived (`body`: it holds the body)
    // The listener held, either way: frozen by us (its processes stopped),
    // or kept at the entry of one of its calls. Named "held" in the records.
    ListenerHeld,
    ListenerReleased,  // ... and let go again ("released")
    StopStarted,
    StopExited,
    ListenerExited,  // the listener has ended (after stop, or ended by us)
    HookHeld,        // hook-check was held at the entry of a call
    HookReleased,    // ... and let go on
    HoldFailed,      // the listener could not be held: the run went on unpaced
};
// The last kind: a new kind goes before it, or takes its place here.
inline constexpr TimelineEventKind last_timeline_event_kind = TimelineEventKind::HoldFailed;

struct TimelineEvent {
    TimelineEventKind kind;
    std::chrono::microseconds at;  // since the run started
    bool body = false;             // ListenerLine only: the line holds the body
    bool operator==(const TimelineEvent&) const = default;
};

// The name of a kind in the JSON records: "listener_started", "listener_ready",
// "send_started", "send_exited", "hook_started", "hook_exited",
// "listener_line", "held", "released", "stop_started", "stop_exited",
// "listener_exited", "hook_held", "hook_released", "hold_failed".
std::string_view timeline_event_name(TimelineEventKind kind);

class Timeline {
public:
    using Clock = std::chrono::steady_clock;
    // At most this many events are kept; the rest are counted.
    static constexpr std::size_t event_cap = 4096;

    explicit Timeline(Clock::time_point origin = Clock::now()) : origin_(origin) {}

    Clock::time_point origin() const { return origin_; }
    void record(TimelineEventKind kind, bool body = false) { record_at(kind, Clock::now(), body); }
    void record_at(TimelineEventKind kind, Clock::time_point when, bool body = false);

    // The events so far, in order of time.
    std::vector<TimelineEvent> events() const;
    // Events not kept for the cap.
    std::size_t dropped() const;

private:
    mutable std::mutex lock_;
    Clock::time_point origin_;
    std::vector<TimelineEvent> events_;
    std::size_t dropped_ = 0;
};

}  // namespace race_check
