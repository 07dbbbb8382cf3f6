#include "stress/pacing/listener_freeze.hpp"

namespace stress {

using race_check::TimelineEventKind;

void ListenerFreeze::freeze() {
    if (frozen_ || listener_id_ == 0 || !timeline_) return;
    if (!holder_.hold(listener_id_)) {
        // A listener that has ended cannot be held either: the run is told
        // it was not held, once.
        if (!failed_) timeline_->record(TimelineEventKind::HoldFailed);
        failed_ = true;
        return;
    }
    frozen_ = true;
    frozen_since_ = Clock::now();
    timeline_->record_at(TimelineEventKind::ListenerHeld, frozen_since_);
}

void ListenerFreeze::thaw() {
    if (!frozen_) return;
    // Stamped before the listener can run again, so no line of its comes before its thaw.
    const auto now = Clock::now();
    timeline_->record_at(TimelineEventKind::ListenerReleased, now);
    (void)holder_.release(listener_id_);
    frozen_ = false;
    frozen_total_ += now - frozen_since_;
}

}  // namespace stress
