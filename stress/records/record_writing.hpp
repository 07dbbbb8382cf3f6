// Writing the --json file: one JSON object per line. A "campaign" object
// first (what the campaign is: id, seed, strategy, command line, product,
// start, gap range, the product's environment by name and hash of its
// value), a "run" object for each finished run, then one "summary"
// object (the campaigns, the counts by kind for each gap bucket and in total,
// how the campaign ended, and the bound).
#pragma once

#include <string>

#include "race_check/race_observation.hpp"
#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"
#include "stress/report/summary.hpp"

namespace stress {

// {"type":"campaign","campaign_id":..,"seed":..,"strategy":..,"command_line":..,"product":..,
//  "started":..,"gap_min_ms":..,"gap_max_ms":..,"environment":{"NAME":"<16 hex digits>",...}},
// no line feed; "environment" only when the campaign has one.
std::string campaign_json(const Campaign& campaign);

// {"type":"run","index":..,"gap_ms":..,"class":"..","stream_count":..,"hook_count":..,
//  "stage":"..","send_exit_code":..|null,"hook_exit_code":..|null,"bound_hit":..,
//  "agent":"..","body":"..","failure":".."|null,
//  "seconds":{"send_exited":..,"hook_started":..,"hook_exited":..,"finished":..},
//  "schedule":{...} (see schedule_json),
//  "timeline":[{"event":"..","us":..[,"body":true]},...],"timeline_dropped":..}, no line feed.
// `failure` is the text of a failure the run raised, or for a product failure
// which command exited with what status and the start of its standard error.
// With a campaign, a "campaign" member holds its campaign_json (as in a kept run.json).
std::string run_json(const RunRecord& record, const Campaign* campaign = nullptr);

// The reason of a product failure: "send exited with status 3; stderr: ...",
// the standard error cut to its first 1 KiB.
std::string product_failure_text(const race_check::RaceObservation& observation);

// {"type":"summary","campaigns":[<campaign object without "type">...],"gap_min_ms":..,"gap_max_ms":..,
//  "seeds":[..],"runs":..,"violations":..,"contended":..|null,"interrupted":..,"in_flight_dropped":..,
//  "runs_to_first_violation":..|null,"totals":{<kind>:count,...,"contended":..},
//  "buckets":[{"first_ms":..,"last_ms":..,<kind>:count,...,"contended":..}],
//  "bound":{"kind":"one_sided"|"two_sided"|"stopped_at_first_violation"|"none",
//           "confidence":0.95,"estimate":..,"lower":..,"upper":..}
//  [,"axis":"slice"|"held_call","rows":[{"label":"..","order":..,<kind>:count,...,"contended":..}]]
//  [,"exploration":{"listener_calls":..,"hook_calls":..,"one_hold_total":..,"one_hold_judged":..,
//                   "one_hold_violated":..,"one_hold_unreached":..,"complete":..,"reason":".."|null}]},
//  no line feed. The buckets are always there (an
// older reader reads them); the rows only under a strategy that varies
// something other than the gap. "contended" counts the judged runs in which
// the claims met, and the bound is over them; null, and no such member in
// the counts, for a summary that does not know them (read from an older record).
std::string summary_json(const Summary& summary);

}  // namespace stress
