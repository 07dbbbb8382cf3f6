// A campaign's summary: its runs counted by kind in gap buckets and, under a
// strategy that varies something else, in rows along it; the campaigns it
// adds up (one per shard), and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stress/records/types/campaign.hpp"
#include "stress/records/types/exploration.hpp"
#include "stress/records/types/run_record.hpp"
#include "stress/report/gap_tally.hpp"
#include "stress/report/run_rows.hpp"

namespace stress {

// How a campaign ended, beyond its counts.
struct CampaignEnd {
    bool interrupted = false;             // ended by a signal
    std::uint64_t in_flight_dropped = 0;  // runs the interrupt cut short, not counted
    // --fail-fast stopped it: the number of the first run (by run number) that broke exactly-once.
    std::optional<std::uint64_t> runs_to_first_violation;
    // Why runs were not judged: the kind with the most of them and the first
    // line of its commonest failure text ("" when none was recorded).
    std::string unjudged_reason;
    bool operator==(const CampaignEnd&) const = default;
};

struct Summary {
    GapTally tally;
    std::vector<Campaign> campaigns;  // one per shard
    CampaignEnd end;
    // Under the call-hold strategy: how far the one-hold enumeration came.
    std::optional<ExplorationProgress> exploration = std::nullopt;
    // Under aligned and call-hold: the runs along what the strategy varies.
    std::optional<RowTally> rows = std::nullopt;
    // Whether the counts say in which runs the claims met: false for a
    // summary read from a record written before they were counted.
    bool contention_known = true;
};

// The summary of a campaign before its first run: empty gap buckets over its
// range and, under a strategy other than uniform, an empty tally of its rows.
Summary empty_summary(const Campaign& campaign);

// Counts a finished run in the summary's gap buckets and rows, and whether its claims met.
void count_run(Summary& summary, const RunRecord& record);

// The rows the summary's table and chart show: the rows along the strategy's
// axis when it has them, else the gap buckets.
TableRows summary_rows(const Summary& summary);

}  // namespace stress
