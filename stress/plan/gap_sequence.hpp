// The pause between send's exit and hook-check's start, drawn per run from a
// seed: run i of a seed always gets the same gap, whatever the parallelism
// and whichever run finishes first.
#pragma once

#include <chrono>
#include <cstdint>

#include "stress/records/types/gap_range.hpp"

namespace stress {

// The gap of run `run_index` (from 0) under `seed`, uniform over the range.
std::chrono::milliseconds gap_for_run(std::uint64_t seed, std::uint64_t run_index, GapRange range);

}  // namespace stress
