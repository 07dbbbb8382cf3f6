// The listener's processes held still and let go, each step stamped on the
// run's timeline in its true order (a hold once the processes have stopped, a
// release before they can run again), and the whole time they were held. Its
// owner's lock guards it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "race_check/timeline.hpp"

namespace race_check {

class ListenerHoldClock {
public:
    using Clock = std::chrono::steady_clock;

    ListenerHoldClock(std::uint32_t listener_id, std::shared_ptr<Timeline> timeline)
        : listener_id_(listener_id), timeline_(std::move(timeline)) {}

    void set_listener(std::uint32_t listener_id) { listener_id_ = listener_id; }
    // Holds the listener unless it is held already; a listener that cannot be
    // held (it has ended, or is not known yet) is left as it is.
    void hold();
    // Releases the listener if it is held.
    void release();
    bool held() const { return held_; }
    Clock::duration held_total() const { return held_total_; }

private:
    std::uint32_t listener_id_ = 0;
    std::shared_ptr<Timeline> timeline_;
    bool held_ = false;
    Clock::time_point held_since_;
    Clock::duration held_total_{0};
};

}  // namespace race_check
