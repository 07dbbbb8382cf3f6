// Applies a schedule's listener hold: holds the listener's processes when
// made, releases them at the planned moment on a thread of its own, holds
// them again after the slice, and records every hold and release in the
// run's timeline. However
// the scenario ends, the listener is released before the pacer is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "race_check/listener_hold.hpp"
#include "race_check/run_pacer.hpp"
#include "race_check/scenario_schedule.hpp"
#include "race_check/timeline.hpp"
#include "runner/failure/threads.hpp"

namespace race_check {

class ListenerPacer final : public RunPacer {
public:
    // Holds the processes of the listener with this child id now, when the
    // hold is set; a pacer without a hold does nothing.
    ListenerPacer(std::uint32_t listener_id, const std::optional<ListenerHold>& hold,
                  std::shared_ptr<Timeline> timeline);
    ListenerPacer(const ListenerPacer&) = delete;
    ListenerPacer& operator=(const ListenerPacer&) = delete;
    // Releases at once (the pacing is cut short) and waits for the thread.
    ~ListenerPacer() override;

    // The release is timed from hook-check's planned start, which stands.
    // Fails the check when the pacing thread cannot start.
    Clock::time_point hook_start(Clock::time_point planned) override;
    // hook-check has exited: ends the hold after the slice, waits until the
    // planned release has come and the listener runs freely; the whole time
    // it was held.
    Clock::duration finish() override;

private:
    struct Shared;
    // The pacing thread's work: waits for the plan, releases, holds again for the slice.
    static void pace(Shared& shared, const ListenerHold& hold);

    std::shared_ptr<Shared> shared_;
    std::optional<ListenerHold> hold_;
    runner::JoinHandle thread_;
    bool thread_started_ = false;
};

}  // namespace race_check
