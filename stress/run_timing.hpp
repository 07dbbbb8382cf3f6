// A run's timing as a person reads it, and the command that runs it again.
// The one place that knows how a run's timing is chosen.
#pragma once

#include <string>

#include "stress/campaign.hpp"
#include "stress/run_record.hpp"

namespace stress {

// "gap 12 ms".
std::string timing_text(const RunRecord& record);

// A command that runs this run's timing once more against the campaign's
// product: "stream_hook_race_stress --product P --gap 12..12 -n 1 -p 1 --keep replay".
std::string replay_command(const Campaign& campaign, const RunRecord& record);

}  // namespace stress
