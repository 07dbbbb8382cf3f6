/*
 * Replays one recorded schedule and turns the outcomes into an exit status. Control first passes
 * checks that each return early with an error: the target, the file, the run within it, the
 * ability to watch calls and the writing of the plan line. Only then does run_plan apply the
 * schedule, while a callback tallies each record's class into the counts that give both the status
 * and the result line.
 */
#include "stress/replay_mode.hpp"

#include "platform/call_watch/call_watch.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "stress/mode_setup.hpp"
#include "stress/plan/strategy_runs.hpp"
#include "stress/plan/worker_pool.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/replay_environment.hpp"
#include "stress/report/campaign_report.hpp"
#include "stress/report/replay_text.hpp"

namespace stress {

int replay_recorded_run(const StressOptions& options, const std::string& built_in) {
    const auto target = run_target(options, built_in);
    if (const auto* status = std::get_if<int>(&target)) return *status;
    const RunTarget& against = std::get<RunTarget>(target);
    const auto text = platform::read_file(*options.replay_file);
    if (!text) return error_status("cannot read '" + *options.replay_file + "': " + text.error().describe());
    const RecordLines lines(text.value());
    const auto recorded = lines.run_to_replay(options.replay_index);
    if (const auto* reason = std::get_if<std::string>(&recorded)) {
        return error_status("'" + *options.replay_file + "': " + *reason);
    }
    // Reached only once the wanted run was found, so an unreadable line elsewhere costs a warning
    // and not the replay.
    for (const auto& line : lines.unreadable()) {
        (void)platform::write_stderr("warning: " + unreadable_text(*options.replay_file, line) + ", skipped\n");
    }
    const auto& run = std::get<RunToReplay>(recorded);
    if (run.environment) {
        for (const auto& warning : replay_environment_warnings(*run.environment, product_environment())) {
            (void)platform::write_stderr(warning);
        }
    }
    if (run.schedule.pacing.call_holds) {
        if (const auto watchable = platform::CallWatch::available(); !watchable) {
            return error_status(
                "run " + std::to_string(options.replay_index) +
                " holds the product at its calls, which cannot be watched here: " + watchable.error().describe());
        }
    }
    // The seed comes from the recorded schedule, not from the options.
    const StressPlan plan = plan_of(options, against.product, run.schedule.seed, against.child_bound);
    if (auto refused = write_stdout_checked(replay_plan_line(*options.replay_file, run, *plan.runs, plan.parallel))) {
        return error_status(*refused);
    }
    quiet_run_failures();
    ClassCounts counts;
    const PlanCallbacks callbacks{[&](const RunRecord& record) { counts.add(record.run_class); }, [] {}, {}};
    if (auto ran = run_plan(plan, replayed_runs(plan, run.schedule), callbacks); !ran) {
        return error_status(ran.error().describe());
    }
    // Settled before the result line is written, so that a failed write cannot hide a violation.
    const int status = counts.violations() > 0 ? exit_violation : exit_no_violation;
    if (auto refused = write_stdout_checked(replay_result_line(run.run_class, counts))) {
        (void)platform::write_stderr("error: " + *refused + "\n");
        // A violation outranks the failed write and keeps its own status; without one, the write
        // error decides.
        return status == exit_no_violation ? exit_usage : status;
    }
    return status;
}

}  // namespace stress
