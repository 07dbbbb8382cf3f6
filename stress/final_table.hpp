// The table printed at the end of a run or a merge: runs by gap bucket and
// kind, the totals, the other kinds spelled out, and what the passes prove.
#pragma once

#include <string>

#include "stress/gap_tally.hpp"

namespace stress {

// Lines end with a line feed; the last line is the bound sentence.
std::string final_table(const GapTally& tally);

}  // namespace stress
