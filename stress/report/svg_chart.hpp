// The --svg chart: one stacked bar per gap bucket (via stream, via
// hook-check, duplicate, lost, other), the violation rate among each bucket's
// judged runs above its bar, a count axis ticked at round steps, and a
// legend; a self-contained SVG document. A campaign without a judged run says
// so in its heading.
#pragma once

#include <string>

#include "stress/report/gap_tally.hpp"

namespace stress {

std::string svg_chart(const GapTally& tally);

}  // namespace stress
