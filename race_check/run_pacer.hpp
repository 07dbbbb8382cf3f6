// One run's pacing, whatever holds it places: the scenario tells the pacer
// what happens (send is about to start, hook-check is due, hook-check has
// exited) and the pacer decides when hook-check starts and which product
// process is held or let go meanwhile.
#pragma once

#include <chrono>

namespace race_check {

class RunPacer {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~RunPacer() = default;

    // send is about to start.
    virtual void send_starting() {}
    // hook-check is planned to start at `planned`; returns when it is to
    // start (at once, or once the pacer's holds are in place). Fails the
    // check when the pacing cannot be done.
    virtual Clock::time_point hook_start(Clock::time_point planned) = 0;
    // hook-check has exited, or the run ends early: every hold ends. The
    // whole time a product process was held, to be added to the waits so a
    // hold never reads as a lost message.
    virtual Clock::duration finish() = 0;
};

}  // namespace race_check
