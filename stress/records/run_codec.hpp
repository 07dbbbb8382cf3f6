// The run record of a --json file (and of a kept run's run.json), written
// and read back: the observation with its times and timeline, the schedule,
// the calls seen, and the class.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "race_check/types/race_observation.hpp"
#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// {"type":"run","index":..,"gap_ms":..,"class":"..","stream_count":..,"hook_count":..,
//  "stage":"..","send_exit_code":..|null,"hook_exit_code":..|null,"bound_hit":..,
//  "agent":"..","body":"..","failure":".."|null,
//  "seconds":{"send_exited":..,"hook_started":..,"hook_exited":..,"finished":..},
//  "schedule":{...} (see schedule_json),["hold_failed":true,] (only when a hold failed; absent: false)
//  "timeline":[{"event":"..","us":..[,"body":true]},...],"timeline_dropped":..}, no line feed.
// `failure` is the text of a failure the run raised, or for a product failure
// which command exited with what status and the start of its standard error.
// With a campaign, a "campaign" member holds its campaign_json (as in a kept run.json).
std::string run_json(const RunRecord& record, const Campaign* campaign = nullptr);

// The reason of a product failure: "send exited with status 3; stderr: ...",
// the standard error cut to its first 1 KiB.
std::string product_failure_text(const race_check::RaceObservation& observation);

// The run of a run object; throws a std::exception naming a member that is
// missing or malformed. A schedule that cannot be read is left the default.
RunRecord run_from_json(const nlohmann::json& object);

}  // namespace stress
