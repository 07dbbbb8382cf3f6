#include "stress/plan/worker_pool.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runner/failure/failure.hpp"
#include "runner/failure/threads.hpp"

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
    std::optional<std::string> recording_failure;  // the first failure of `finished`
    // Held while a run is recorded: one at a time, apart from `lock`.
    std::mutex recording;
};

// The next run's index, or none when the plan is over.
std::optional<std::uint64_t> claim_run(const StressPlan& plan, const PlanCallbacks& callbacks, PlanState& state,
                                       Clock::time_point started) {
    if (callbacks.stop_requested && callbacks.stop_requested()) return std::nullopt;
    const std::lock_guard guard(state.lock);
    if (state.stopping) return std::nullopt;
    if (plan.runs && state.next_index >= *plan.runs) return std::nullopt;
    if (plan.duration && Clock::now() - started >= *plan.duration) return std::nullopt;
    return state.next_index++;
}

// The run of `index`; one whose function threw is a setup failure with the text.
RunRecord guarded_run(const RunFunction& run, std::uint64_t index) {
    RunRecord record;
    const auto failure = runner::catch_failure([&] { record = run(index); });
    if (!failure) return record;
    RunRecord failed;
    failed.index = index;
    failed.failure = failure->text.value_or(failure->type_name);
    failed.run_class = RunClass::SetupFailure;
    return failed;
}

}  // namespace

platform::Status run_plan(const StressPlan& plan, const RunFunction& run, const PlanCallbacks& callbacks) {
    PlanState state;
    const auto started = Clock::now();
    const auto work = [&] {
        while (const auto index = claim_run(plan, callbacks, state, started)) {
            const RunRecord record = guarded_run(run, *index);
            if (plan.fail_fast && is_violation(record.run_class)) {
                const std::lock_guard guard(state.lock);
                state.stopping = true;
            }
            const std::lock_guard recording(state.recording);
            if (const auto failure = runner::catch_failure([&] { callbacks.finished(record); })) {
                const std::lock_guard guard(state.lock);
                state.stopping = true;
                if (!state.recording_failure) state.recording_failure = failure->text.value_or(failure->type_name);
            }
        }
        const std::lock_guard guard(state.lock);
        --state.active_workers;
        state.changed.notify_all();
    };

    std::vector<runner::JoinHandle> workers;
    std::optional<platform::OsError> refused;
    for (unsigned w = 0; w < plan.parallel; ++w) {
        {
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
            state.changed.wait_for(guard, tick_interval);
            guard.unlock();
            callbacks.tick();
            guard.lock();
        }
    }
    callbacks.tick();
    // A worker's own failure is caught around each run; what join reports
    // is only that the thread ended.
    for (auto& worker : workers) (void)worker.join();
    if (state.recording_failure) return platform::OsError{"recording a run", 0, *state.recording_failure};
    if (workers.empty() && refused) return *refused;
    return platform::success();
}

}  // namespace stress
