// The --json file: one JSON object per line, a "run" object for each finished
// run, then one "summary" object. The summary carries the gap range, the
// seeds, the counts by kind for each gap bucket and in total, and the bound;
// summaries of several shards merge (read_summary).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stress/gap_tally.hpp"
#include "stress/run_record.hpp"

namespace stress {

// {"type":"run","index":..,"gap_ms":..,"class":"..","stream_count":..,"hook_count":..,
//  "stage":"..","send_exit_code":..|null,"hook_exit_code":..|null,"bound_hit":..,
//  "agent":"..","body":"..","failure":".."|null,
//  "seconds":{"send_exited":..,"hook_started":..,"hook_exited":..,"finished":..},
//  "schedule":{...} (see schedule_json)}, no line feed.
std::string run_json(const RunRecord& record);

struct Summary {
    GapTally tally;
    std::vector<std::uint64_t> seeds;
};

// {"type":"summary","gap_min_ms":..,"gap_max_ms":..,"seeds":[..],"runs":..,"violations":..,
//  "totals":{<kind>:count,...},"buckets":[{"first_ms":..,"last_ms":..,<kind>:count,...}],
//  "bound":{"estimate":..,"lower":..,"upper":..}}, no line feed.
std::string summary_json(const Summary& summary);

// The last summary object among the lines of a --json file, or why there is none.
std::variant<Summary, std::string> read_summary(std::string_view file_text);

// The shards' summaries added up; an error when their gap ranges differ.
std::variant<Summary, std::string> merge_summaries(const std::vector<Summary>& shards);

}  // namespace stress
