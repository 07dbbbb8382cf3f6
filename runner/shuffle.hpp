// The shuffled order of the checks.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/check/registry.hpp"

namespace runner {

// Reorders `checks` by `seed`: the same seed and names always give the same order.
void shuffle_checks(std::uint64_t seed, std::vector<CheckEntry>& checks);

}  // namespace runner
