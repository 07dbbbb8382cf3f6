/*
 * Starts a campaign's summary, counts runs into it and picks the rows to show. empty_summary sets
 * the optional rows only for a recognised strategy whose axis is not the gap; the other two
 * functions follow that choice.
 */
#include "stress/report/summary.hpp"

namespace stress {

Summary empty_summary(const Campaign& campaign) {
    Summary summary{GapTally(campaign.gap), {campaign}, {}};
    const auto strategy = strategy_from_name(campaign.strategy);
    if (strategy && axis_of(*strategy) != RowAxis::Gap) summary.rows.emplace(axis_of(*strategy));
    return summary;
}

void count_run(Summary& summary, const RunRecord& record) {
    summary.tally.add(static_cast<std::uint32_t>(record.gap.count()), record.run_class);
    if (summary.rows) summary.rows->add(row_key(summary.rows->axis(), record.schedule.scenario), record.run_class);
}

TableRows summary_rows(const Summary& summary) {
    return summary.rows ? table_rows(*summary.rows) : table_rows(summary.tally);
}

}  // namespace stress
