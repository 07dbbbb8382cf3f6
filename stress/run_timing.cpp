/*
 * Turns a recorded run into short text for people: its timing, and a shell command to replay it.
 */
#include "stress/run_timing.hpp"

#include "stress/options.hpp"

namespace stress {

std::string timing_text(const RunRecord& record) { return schedule_text(record.schedule.scenario); }

std::string replay_command(const NotedRun& run) {
    // Replaying reads the schedule from a file, so without one the text says how to get it.
    if (run.record_file.empty()) return "none: run with --json FILE or --keep DIR to record the schedule";
    return shell_command({"stream_hook_race_stress", "--replay", run.record_file, "--index",
                          std::to_string(run.record.index), "-n", std::to_string(default_replay_runs), "--product",
                          run.campaign.product});
}

}  // namespace stress
