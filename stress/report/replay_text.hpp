// The texts of replaying a recorded run: the command that replays it, the
// line that says what a replay is about to do, and the line that says how
// often the run's outcome came again.
#pragma once

#include <cstdint>
#include <string>

#include "stress/records/types/classification.hpp"
#include "stress/records/types/run_record.hpp"
#include "stress/report/noted_run.hpp"

namespace stress {

// How many times a replay reruns a schedule unless told.
inline constexpr std::uint64_t default_replay_runs = 10;

// The program the replay commands name: "stream_hook_race_stress" until the
// stress program sets its own absolute path, so a command works from any folder.
void set_replay_program(std::string path);

// The command that replays the run's schedule against its campaign's
// product, from the file that records it (made absolute):
// "<program> --replay FILE --index I -n 10 --product P"; without such a
// file, how to get one.
std::string replay_command(const NotedRun& run);

// "stream_hook_race_stress: replaying run #<I + 1> of FILE N times, P at once
// (<strategy> schedule, seed S: <schedule text>)\n".
std::string replay_plan_line(const std::string& file, const RunToReplay& run, std::uint64_t times, unsigned parallel);

// "reproduced K of N times (<recorded kind>); <kind> <count>, ...\n": the
// kinds seen, in their usual order, in the table's words ("via stream").
std::string replay_result_line(RunClass recorded, const ClassCounts& counts);

}  // namespace stress
