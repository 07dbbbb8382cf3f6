/*
 * Adds up the summaries of several shards in one pass, comparing each with the first. A repeated
 * campaign, another strategy or another gap range ends the merge with an error text, while another
 * product only adds a warning. Warnings gathered before an error stay in the caller's list.
 */
#include "stress/records/summary_merging.hpp"

namespace stress {

std::variant<Summary, std::string> merge_summaries(const std::vector<Shard>& shards,
                                                   std::vector<std::string>& warnings) {
    if (shards.empty()) return std::string("no summaries to merge");
    const Shard& first = shards.front();
    // Takes only the range from the first shard and starts with empty counts, because the loop
    // visits the first shard too and would otherwise count it twice.
    Summary merged{GapTally(first.summary.tally.range()), {}, {}};
    // Rows only when every shard has them (a shard written before they were
    // recorded has only its gap buckets), on the axis of the first.
    merged.rows = first.summary.rows ? std::optional<RowTally>(RowTally(first.summary.rows->axis())) : std::nullopt;
    // Null when the first shard lists no campaign; the strategies and products of all shards then
    // go uncompared.
    const auto first_campaign = [&first]() -> const Campaign* {
        return first.summary.campaigns.empty() ? nullptr : &first.summary.campaigns.front();
    }();
    for (const auto& shard : shards) {
        for (const auto& campaign : shard.summary.campaigns) {
            // merged.campaigns also holds the campaigns already taken from this same shard, so an
            // id repeated within one file is refused as well.
            for (const auto& seen : merged.campaigns) {
                if (seen.id == campaign.id) return "'" + shard.file + "' repeats campaign " + campaign.id;
            }
            if (first_campaign && campaign.strategy != first_campaign->strategy) {
                return "'" + first.file + "' used strategy " + first_campaign->strategy + " but '" + shard.file +
                       "' used " + campaign.strategy;
            }
            if (first_campaign && campaign.product != first_campaign->product) {
                warnings.push_back("'" + first.file + "' ran against " + first_campaign->product + " but '" +
                                   shard.file + "' against " + campaign.product);
            }
            merged.campaigns.push_back(campaign);
        }
        if (!merged.tally.merge(shard.summary.tally)) {
            const auto range_text = [](GapRange range) {
                return std::to_string(range.min_ms) + ".." + std::to_string(range.max_ms);
            };
            return "'" + first.file + "' used --gap " + range_text(first.summary.tally.range()) + " but '" +
                   shard.file + "' used --gap " + range_text(shard.summary.tally.range());
        }
        // Once dropped, the rows stay dropped: later shards find no merged rows to add to, so
        // partial rows never appear beside complete buckets.
        if (merged.rows && (!shard.summary.rows || !merged.rows->merge(*shard.summary.rows))) merged.rows.reset();
        // One shard without contention counts makes the merged count unknown, since its sum would
        // be too low.
        merged.contention_known = merged.contention_known && shard.summary.contention_known;
        merged.end.interrupted = merged.end.interrupted || shard.summary.end.interrupted;
        merged.end.in_flight_dropped += shard.summary.end.in_flight_dropped;
        // Each shard enumerates the same interleavings: the furthest one speaks for all.
        if (const auto& explored = shard.summary.exploration;
            explored && (!merged.exploration || supersedes(*explored, *merged.exploration))) {
            merged.exploration = explored;
        }
    }
    return merged;
}

}  // namespace stress
