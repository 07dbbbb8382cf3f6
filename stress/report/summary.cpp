/*
 * Sorts finished runs into the summary as they arrive: one run's counts go to the gap tally and,
 * where the campaign's strategy has an axis of its own, to its rows too.
 */
#include "stress/report/summary.hpp"

#include "stress/records/types/claims_met.hpp"

namespace stress {

Summary empty_summary(const Campaign& campaign) {
    Summary summary{GapTally(campaign.gap), {campaign}, {}};
    const auto strategy = strategy_from_name(campaign.strategy);
    // An unrecognized strategy name leaves `rows` empty as well, and summary_rows then falls back
    // to the gap buckets.
    if (strategy && axis_of(*strategy) != RowAxis::Gap) summary.rows.emplace(axis_of(*strategy));
    return summary;
}

void count_run(Summary& summary, const RunRecord& record) {
    ClassCounts run;
    run.add(record.run_class);
    if (claims_met(record)) run.add_contended();
    summary.tally.add(static_cast<std::uint32_t>(record.gap.count()), run);
    if (summary.rows) summary.rows->add(row_key(summary.rows->axis(), record.schedule.pacing), run);
}

TableRows summary_rows(const Summary& summary) {
    TableRows rows = summary.rows ? table_rows(*summary.rows) : table_rows(summary.tally);
    rows.contention_known = summary.contention_known;
    return rows;
}

}  // namespace stress
