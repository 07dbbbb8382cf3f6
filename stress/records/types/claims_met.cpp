#include "stress/records/types/claims_met.hpp"

#include <algorithm>

namespace stress {

namespace {

using race_check::TimelineEvent;
using Kind = race_check::TimelineEventKind;
using std::chrono::microseconds;

std::optional<microseconds> first_at(const std::vector<TimelineEvent>& events, Kind kind, bool body = false) {
    for (const auto& event : events) {
        if (event.kind == kind && (!body || event.body)) return event.at;
    }
    return std::nullopt;
}

// Whether one hold of the listener (held to released, or to the end) spans
// all of `span`: the listener did nothing in it.
bool listener_held_throughout(const std::vector<TimelineEvent>& events, const OpenSpan& span) {
    bool held = false;
    microseconds held_since{0};
    for (const auto& event : events) {
        if (event.kind == Kind::ListenerHeld && !held) {
            held = true;
            held_since = event.at;
        }
        if (event.kind == Kind::ListenerReleased && held) {
            if (held_since <= span.from && event.at >= span.to) return true;
            held = false;
        }
    }
    return held && held_since <= span.from;
}

bool a_call_hold_fired(const race_check::CallTrace& trace) {
    const auto held = [](const race_check::ObservedCall& call) { return call.held; };
    return std::any_of(trace.listener.begin(), trace.listener.end(), held) ||
           std::any_of(trace.hook.begin(), trace.hook.end(), held);
}

}  // namespace

std::optional<OpenSpan> both_claims_open(const std::vector<TimelineEvent>& events) {
    const auto send_exited = first_at(events, Kind::SendExited);
    const auto hook_started = first_at(events, Kind::HookStarted);
    const auto hook_exited = first_at(events, Kind::HookExited);
    if (!send_exited || !hook_started || !hook_exited) return std::nullopt;
    OpenSpan span{std::max(*send_exited, *hook_started), *hook_exited};
    if (const auto printed = first_at(events, Kind::ListenerLine, true)) span.to = std::min(span.to, *printed);
    if (span.to <= span.from) return std::nullopt;
    return span;
}

bool claims_met(const RunRecord& record) {
    if (!is_judged(record.run_class)) return false;
    if (is_violation(record.run_class)) return true;
    const auto& seen = record.observation;
    if (seen.calls && a_call_hold_fired(*seen.calls)) return true;
    if (!seen.timeline) return false;
    const auto events = seen.timeline->events();
    const auto open = both_claims_open(events);
    if (!open) return false;
    // Held still from before the message landed until the span's end, the listener claimed after
    // hook-check; let go for a while once it landed (an aligned slice), it may have begun its claim.
    const auto landed = first_at(events, Kind::SendExited);
    return !listener_held_throughout(events, {*landed, open->to});
}

}  // namespace stress
