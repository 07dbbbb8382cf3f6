// The listener's processes frozen (held still by the process holder) and
// thawed, each step stamped on the run's timeline in its true order (a
// freeze once the processes have stopped, a thaw before they can run
// again), and the whole time they were frozen. A freeze the holder refuses
// is stamped as a failed hold, so that the run is not taken for a paced
// one. Its owner's lock guards it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "race_check/types/timeline.hpp"
#include "stress/pacing/process_holder.hpp"

namespace stress {

class ListenerFreeze {
public:
    using Clock = std::chrono::steady_clock;

    explicit ListenerFreeze(ProcessHolder& holder) : holder_(holder) {}

    void set_timeline(std::shared_ptr<race_check::Timeline> timeline) { timeline_ = std::move(timeline); }
    void set_listener(std::uint32_t listener_id) { listener_id_ = listener_id; }
    // Freezes the listener unless it is frozen already or not known yet.
    void freeze();
    // Thaws the listener if it is frozen.
    void thaw();
    bool frozen() const { return frozen_; }
    // Whether a freeze was refused.
    bool failed() const { return failed_; }
    Clock::duration frozen_total() const { return frozen_total_; }

private:
    ProcessHolder& holder_;
    std::uint32_t listener_id_ = 0;
    std::shared_ptr<race_check::Timeline> timeline_;
    bool frozen_ = false;
    bool failed_ = false;
    Clock::time_point frozen_since_;
    Clock::duration frozen_total_{0};
};

}  // namespace stress
