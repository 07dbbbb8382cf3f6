// A run's timing as a person reads it, and the command that runs it again.
#pragma once

#include <string>

#include "stress/campaign_report.hpp"
#include "stress/run_record.hpp"

namespace stress {

// The run's schedule in short: "hook +12.000 ms" or, with a held listener,
// "hook +1.150 ms, listener held to -1.150 ms for a 0.150 ms slice".
std::string timing_text(const RunRecord& record);

// The command that replays the run's schedule against its campaign's
// product, from the file that records it:
// "stream_hook_race_stress --replay FILE --index I -n 10 --product P";
// without such a file, how to get one.
std::string replay_command(const NotedRun& run);

}  // namespace stress
