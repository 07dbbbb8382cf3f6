// A campaign's summary: its runs counted by kind in gap buckets, the
// campaigns it adds up (one per shard), and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stress/records/types/campaign.hpp"
#include "stress/records/types/exploration.hpp"
#include "stress/report/gap_tally.hpp"

namespace stress {

// How a campaign ended, beyond its counts.
struct CampaignEnd {
    bool interrupted = false;             // ended by a signal
    std::uint64_t in_flight_dropped = 0;  // runs the interrupt cut short, not counted
    // --fail-fast stopped it: the number of runs finished when the first violation was seen.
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
};

}  // namespace stress
