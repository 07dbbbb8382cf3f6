// Paces a run with a schedule's timed listener hold (TimedHold): the
// listener is frozen as send starts, thawed at the planned moment on a
// thread of its own, and frozen again after the slice until hook-check has
// exited. Without a hold it holds nothing. However the run ends, the
// listener is thawed before the pacer is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "race_check/scenario/run_pacer.hpp"
#include "race_check/types/pacing_plan.hpp"
#include "runner/failure/threads.hpp"
#include "stress/pacing/listener_freeze.hpp"
#include "stress/pacing/process_holder.hpp"

namespace stress {

class TimedPacer final : public race_check::RunPacer {
public:
    TimedPacer(const std::optional<race_check::TimedHold>& hold, ProcessHolder& holder);
    // Thaws at once (the pacing is cut short) and waits for the thread.
    ~TimedPacer() override;

    void run_started(const std::string& root, std::shared_ptr<race_check::Timeline> timeline) override;
    void session_known(const race_check::RunSession& session) override;
    // Freezes the listener.
    void send_starting() override;
    // The thaw is timed from hook-check's planned start, which stands. Fails
    // the check when the pacing thread cannot start.
    void await_hook_start(Clock::time_point planned) override;
    // Ends the slice's second freeze.
    void hook_exited() override;
    // Waits until the planned thaw has come and the listener runs freely.
    race_check::PacingRecord end() override;

private:
    struct Shared;
    // The pacing thread's work: waits for the plan, thaws, freezes again for the slice.
    static void pace(Shared& shared, const race_check::TimedHold& hold);
    void join_pacing();

    std::shared_ptr<Shared> shared_;
    std::optional<race_check::TimedHold> hold_;
    runner::JoinHandle thread_;
    bool thread_started_ = false;
};

}  // namespace stress
