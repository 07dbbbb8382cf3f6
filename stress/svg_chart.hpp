// The --svg chart: one stacked bar per gap bucket (via stream, via
// hook-check, duplicate, lost), labelled axes and a legend; a self-contained
// SVG document.
#pragma once

#include <string>

#include "stress/gap_tally.hpp"

namespace stress {

std::string svg_chart(const GapTally& tally);

}  // namespace stress
