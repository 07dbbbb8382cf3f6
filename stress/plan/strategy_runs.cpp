/*
 * Turns a schedule into one classified run, and a plan's strategy into a function from run index
 * to record. Each run gets its own pacer and fills its own record, so runs share nothing here but
 * the planners. The strategies that learn ask a planner for a schedule before the run and give it
 * the finished record afterwards. That planner sits behind a shared_ptr, so every copy of the
 * returned function works on the same state.
 */
#include "stress/plan/strategy_runs.hpp"

#include <algorithm>
#include <memory>

#include "platform/call_watch/call_watch.hpp"
#include "race_check/scenario/race_scenario.hpp"
#include "runner/failure/failure.hpp"
#include "stress/pacing/call_hold_pacer.hpp"
#include "stress/pacing/timed_pacer.hpp"
#include "stress/plan/alignment.hpp"
#include "stress/plan/call_exploration.hpp"
#include "stress/plan/gap_sequence.hpp"
#include "stress/plan/product_files_copy.hpp"

namespace stress {

namespace {

std::shared_ptr<platform::ChildCallFilter> watch_calls(const std::string& root, platform::CallHandler handler) {
    return std::make_shared<platform::CallWatch>(root, std::move(handler));
}

// The run's pacer: at the claimants' calls when the schedule holds calls, timed otherwise.
std::unique_ptr<race_check::RunPacer> pacer_for(const race_check::PacingPlan& schedule) {
    // Call holds take precedence: when they are set, `listener_hold` is not passed on.
    if (schedule.call_holds) {
        return std::make_unique<CallHoldPacer>(*schedule.call_holds, watch_calls, platform_process_holder());
    }
    return std::make_unique<TimedPacer>(schedule.listener_hold, platform_process_holder());
}

}  // namespace

RunRecord run_once(const std::string& product, const race_check::ScenarioTimings& timings, const RunSchedule& schedule,
                   bool keep_product_files) {
    RunRecord record;
    record.index = schedule.index;
    record.schedule = schedule;
    // A negative offset is recorded as a gap of zero, and the cast drops part milliseconds: 2700
    // us becomes 2 ms. The exact offset stays in `record.schedule`.
    const auto after_send = std::max(schedule.pacing.hook_after_send, std::chrono::microseconds(0));
    record.gap = std::chrono::duration_cast<std::chrono::milliseconds>(after_send);
    // Copying costs time and memory: only when the run may be kept.
    race_check::BeforeSandboxRemoval copy_files;
    if (keep_product_files) {
        // Writes through a reference to the local record, so it must not be called once run_once
        // has returned.
        copy_files = [&record](const std::string& agent_folder) {
            record.product_files = std::make_shared<const ProductFiles>(copy_product_files(agent_folder));
        };
    }
    const auto pacer = pacer_for(schedule.pacing);
    // The observation is filled in place, so what was written before a throw is still there for
    // `classify`.
    const auto failure = runner::catch_failure([&] {
        race_check::observe_race(product, timings, schedule.pacing.hook_placement(), *pacer, record.observation,
                                 copy_files);
    });
    if (failure) record.failure = failure->text.value_or(failure->type_name);
    record.run_class = classify(record.observation, failure.has_value());
    return record;
}

RunFunction campaign_runs(const StressPlan& plan) {
    if (plan.strategy == Strategy::Uniform) {
        // The plan is captured by value because the function may outlive the caller's copy.
        return [plan](std::uint64_t index) {
            const auto gap = gap_for_run(plan.seed, index, plan.gap);
            return run_once(plan.product, plan.timings,
                            {plan.seed, index, Strategy::Uniform, race_check::PacingPlan::after_gap(gap)},
                            plan.keep_product_files);
        };
    }
    if (plan.strategy == Strategy::CallHold) {
        auto explorer = std::make_shared<CallExplorer>(plan.seed);
        // Where the calls cannot show a claim, the rest of the campaign runs aligned.
        auto aligner = std::make_shared<Aligner>(plan.seed);
        return [plan, explorer, aligner](std::uint64_t index) {
            // Kept for the whole run: it also decides who learns, so each planner sees only
            // records of schedules it drew, even if the explorer stops handing them out meanwhile.
            const auto at_calls = explorer->schedule_for(index);
            RunRecord record = run_once(plan.product, plan.timings, at_calls ? *at_calls : aligner->schedule_for(index),
                                        plan.keep_product_files);
            if (at_calls) {
                explorer->learn(record);
            } else {
                aligner->learn(record);
            }
            // Read after `learn`, so this run's result is already in; parallel runs may have added
            // theirs too.
            record.exploration = explorer->progress();
            return record;
        };
    }
    auto aligner = std::make_shared<Aligner>(plan.seed);
    return [plan, aligner](std::uint64_t index) {
        RunRecord record = run_once(plan.product, plan.timings, aligner->schedule_for(index), plan.keep_product_files);
        aligner->learn(record);
        return record;
    };
}

RunFunction replayed_runs(const StressPlan& plan, const RunSchedule& schedule) {
    return [plan, schedule](std::uint64_t index) {
        // run_once copies the schedule's index, so replaying run 17 three times would otherwise
        // give three records numbered 17 instead of 0, 1 and 2.
        RunRecord record = run_once(plan.product, plan.timings, schedule);
        record.index = index;
        return record;
    };
}

}  // namespace stress
