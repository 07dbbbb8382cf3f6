#include "race_check/listener_hold.hpp"

#include "platform/process_hold.hpp"

namespace race_check {

void ListenerHoldClock::hold() {
    if (held_ || listener_id_ == 0 || !platform::hold_processes(listener_id_)) return;
    held_ = true;
    held_since_ = Clock::now();
    timeline_->record_at(TimelineEventKind::Held, held_since_);
}

void ListenerHoldClock::release() {
    if (!held_) return;
    // Stamped before the listener can run again, so no line of its comes before its release.
    const auto now = Clock::now();
    timeline_->record_at(TimelineEventKind::Released, now);
    (void)platform::release_processes(listener_id_);
    held_ = false;
    held_total_ += now - held_since_;
}

}  // namespace race_check
