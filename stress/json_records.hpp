// The --json file: one JSON object per line. A "campaign" object first (what
// the campaign is: id, seed, strategy, command line, product, start, gap
// range), a "run" object for each finished run, then one "summary" object
// (the campaigns, the counts by kind for each gap bucket and in total, how
// the campaign ended, and the bound). Summaries of several shards merge
// (merge_summaries); a file whose summary is missing, because its campaign
// was killed outright, is rebuilt from its campaign and run objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stress/campaign.hpp"
#include "stress/gap_tally.hpp"
#include "stress/run_record.hpp"

namespace stress {

// {"type":"campaign","campaign_id":..,"seed":..,"strategy":..,"command_line":..,"product":..,
//  "started":..,"gap_min_ms":..,"gap_max_ms":..}, no line feed.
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

// How a campaign ended, beyond its counts.
struct CampaignEnd {
    bool interrupted = false;             // ended by a signal
    std::uint64_t in_flight_dropped = 0;  // runs the interrupt cut short, not counted
    // --fail-fast stopped it: the number of runs finished when the first violation was seen.
    std::optional<std::uint64_t> runs_to_first_violation;
    bool operator==(const CampaignEnd&) const = default;
};

struct Summary {
    GapTally tally;
    std::vector<Campaign> campaigns;  // one per shard
    CampaignEnd end;
};

// {"type":"summary","campaigns":[<campaign object without "type">...],"gap_min_ms":..,"gap_max_ms":..,
//  "seeds":[..],"runs":..,"violations":..,"interrupted":..,"in_flight_dropped":..,
//  "runs_to_first_violation":..|null,"totals":{<kind>:count,...},
//  "buckets":[{"first_ms":..,"last_ms":..,<kind>:count,...}],
//  "bound":{"kind":"one_sided"|"two_sided"|"stopped_at_first_violation"|"none",
//           "confidence":0.95,"estimate":..,"lower":..,"upper":..}}, no line feed.
std::string summary_json(const Summary& summary);

// The last summary object among the lines of a --json file; without one, the
// summary rebuilt from the campaign object and the run objects (marked
// interrupted); or why there is neither.
std::variant<Summary, std::string> read_summary(std::string_view file_text);

// The run objects of a --json file, back as records (observation, timeline, class).
std::vector<RunRecord> read_runs(std::string_view file_text);

// A shard's summary and the file it came from, for messages.
struct Shard {
    std::string file;
    Summary summary;
};

// The shards' summaries added up; an error naming the files and values at
// fault when a campaign comes twice or the strategies or gap ranges differ.
// `warnings` gets a line when the products differ.
std::variant<Summary, std::string> merge_summaries(const std::vector<Shard>& shards,
                                                   std::vector<std::string>& warnings);

}  // namespace stress
