// The --svg chart: one stacked bar per row of the table (gap bucket, slice
// or held call; via stream, via
// hook-check, duplicate, lost, other), the violation rate among each bucket's
// judged runs above its bar, a count axis ticked at round steps, and a
// legend; a self-contained SVG document. A campaign without a judged run says
// so in its heading.
#pragma once

#include <string>
#include <vector>

#include "stress/report/gap_tally.hpp"
#include "stress/report/run_rows.hpp"

namespace stress {

// The short key of each row that a bar is labelled with when the rows are
// held calls: "rec L" and "rec H" for the recording runs, "L1", "L2" ... for
// the listener's holds, "H1" ... for hook-check's, "LH1" ... for both,
// "A1" ... for runs gone aligned, "other" for the other holds; none under
// another axis, whose labels are short.
std::vector<std::string> chart_keys(const TableRows& rows);

// A row's label as the chart and the report show it: its paths relative to
// the agent's folder.
std::string chart_label(const std::string& label);

// Each bar is labelled with its key, the row's label in full its tooltip;
// with `key_list`, the keys and their labels are listed under the chart (the
// HTML report lists them beside it instead). Under another axis a label
// longer than fits is cut short with "…", the whole label its tooltip.
std::string svg_chart(const TableRows& rows, bool key_list = true);
// The chart of the gap buckets.
std::string svg_chart(const GapTally& tally);

}  // namespace stress
