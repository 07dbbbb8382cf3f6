// The --svg chart: one stacked bar per row of the table (gap bucket, slice
// or held call; via stream, via
// hook-check, duplicate, lost, other), the violation rate among each bucket's
// judged runs above its bar, a count axis ticked at round steps, and a
// legend; a self-contained SVG document. A campaign without a judged run says
// so in its heading.
#pragma once

#include <string>

#include "stress/report/gap_tally.hpp"
#include "stress/report/run_rows.hpp"

namespace stress {

// Under a bar a held call's claimants are written L and H; a label longer
// than fits is cut short with "…", and the whole label is the bar's tooltip.
std::string svg_chart(const TableRows& rows);
// The chart of the gap buckets.
std::string svg_chart(const GapTally& tally);

}  // namespace stress
