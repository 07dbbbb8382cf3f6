/*
 * Runs a plan on a set of threads that each claim the next index, run it and report the record,
 * until claim_run returns none. One mutex guards the shared state and also covers both callbacks,
 * so finished and tick never overlap. The calling thread only ticks and waits, and joins the
 * workers once their count is zero.
 */
#include "stress/stress_runs.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "runner/threads.hpp"

namespace stress {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto tick_interval = std::chrono::milliseconds(250);

// What the worker threads share with the calling thread, under `lock`.
struct PlanState {
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t next_index = 0;
    unsigned active_workers = 0;
    bool stopping = false;
};

// The next run's index, or none when the plan is over.
std::optional<std::uint64_t> claim_run(const StressPlan& plan, PlanState& state, Clock::time_point started) {
    const std::lock_guard guard(state.lock);
    if (state.stopping) return std::nullopt;
    if (plan.runs && state.next_index >= *plan.runs) return std::nullopt;
    if (plan.duration && Clock::now() - started >= *plan.duration) return std::nullopt;
    // Handing out and advancing the index under one lock gives each run a different number: a plan
    // of 3 runs yields 0, 1 and 2.
    return state.next_index++;
}

}  // namespace

platform::Status run_plan(const StressPlan& plan, const RunFunction& run,
                          const std::function<void(const RunRecord&)>& finished, const std::function<void()>& tick) {
    PlanState state;
    const auto started = Clock::now();
    const auto work = [&] {
        while (const auto index = claim_run(plan, state, started)) {
            const RunRecord record = run(*index);
            // The run itself happens outside the lock, so runs can overlap; only the reporting is
            // done one at a time.
            const std::lock_guard guard(state.lock);
            finished(record);
            if (plan.fail_fast && is_violation(record.run_class)) state.stopping = true;
        }
        const std::lock_guard guard(state.lock);
        --state.active_workers;
        state.changed.notify_all();
    };

    std::vector<runner::JoinHandle> workers;
    std::optional<platform::OsError> refused;
    for (unsigned w = 0; w < plan.parallel; ++w) {
        {
            // Counted before the thread exists: a worker that finished at once would otherwise
            // lower the unsigned count below zero.
            const std::lock_guard guard(state.lock);
            ++state.active_workers;
        }
        auto worker = runner::spawn_thread("stress-" + std::to_string(w), work);
        if (!worker) {
            const std::lock_guard guard(state.lock);
            --state.active_workers;
            refused = worker.error();
            break;  // the threads already started carry the plan
        }
        workers.push_back(std::move(worker.value()));
    }

    {
        std::unique_lock guard(state.lock);
        while (state.active_workers > 0) {
            // Waiting releases the lock, and it is held again when tick runs. The wake-up for the
            // last worker still gets its tick before the loop ends.
            state.changed.wait_for(guard, tick_interval);
            tick();
        }
    }
    for (auto& worker : workers) (void)worker.join();
    // A refused thread is an error only if none started before it.
    if (workers.empty() && refused) return *refused;
    return platform::success();
}

}  // namespace stress
