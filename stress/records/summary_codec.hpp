// The summary record of a --json file, written and read back: the
// campaigns, the counts by kind for each gap bucket and in total, how the
// campaign ended, and the bound.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "stress/report/summary.hpp"

namespace stress {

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

// The summary of a summary object; throws a std::exception naming what is
// malformed (a bucket that does not fit the gap range among them).
Summary summary_from_json(const nlohmann::json& object);

// The summary of a summary object's line; throws likewise.
Summary summary_from_line(std::string_view line);

}  // namespace stress
