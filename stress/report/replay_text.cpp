/*
 * Writes the texts around a replay: the command to run, the plan before it and the result after
 * it. The command takes its program from one process-wide string, so set_replay_program has to run
 * before replay_command for its path to appear.
 */
#include "stress/report/replay_text.hpp"

#include <filesystem>
#include <system_error>

#include "stress/records/types/campaign.hpp"
#include "stress/report/run_text.hpp"

namespace stress {

namespace {

// Returned by reference so that the setter can replace the value; the default is put in place at
// first use.
std::string& replay_program() {
    static std::string program = "stream_hook_race_stress";
    return program;
}

std::string absolute_path(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // If the path cannot be made absolute, the given one is used as it stands. Normalizing works
    // on the text alone: "/w/a/../b.json" becomes "/w/b.json" without looking at the disk.
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

void set_replay_program(std::string path) { replay_program() = std::move(path); }

std::string replay_command(const NotedRun& run) {
    if (run.record_file.empty()) return "none: run with --json FILE or --keep DIR to record the schedule";
    // The index is passed counted from 0, while the texts for people count from 1: "run #5" is
    // replayed with --index 4.
    return shell_command({replay_program(), "--replay", absolute_path(run.record_file), "--index",
                          std::to_string(run.record.index), "-n", std::to_string(default_replay_runs), "--product",
                          run.campaign.product});
}

std::string replay_plan_line(const std::string& file, const RunToReplay& run, std::uint64_t times, unsigned parallel) {
    return "stream_hook_race_stress: replaying " + run_number(run.schedule.index) + " of " + file + " " +
           std::to_string(times) + " times, " + std::to_string(parallel) + " at once (" +
           std::string(strategy_name(run.schedule.strategy)) + " schedule, seed " + std::to_string(run.schedule.seed) +
           ": " + schedule_text(run.schedule.pacing) + ")\n";
}

std::string replay_result_line(RunClass recorded, const ClassCounts& counts) {
    std::string line = "reproduced " + std::to_string(counts[recorded]) + " of " + std::to_string(counts.total()) +
                       " times (" + class_words(recorded) + ")";
    // The first kind printed follows "; " and the later ones ", ". The switch comes after the zero
    // check, so kinds that were not seen leave no stray separator.
    const char* separator = "; ";
    for (const RunClass run_class : all_run_classes) {
        if (counts[run_class] == 0) continue;
        line += separator + class_words(run_class) + " " + std::to_string(counts[run_class]);
        separator = ", ";
    }
    return line + "\n";
}

}  // namespace stress
