// Which registered checks a run takes, by the options' filters and selections.
#pragma once

#include <span>
#include <vector>

#include "runner/check/registry.hpp"
#include "runner/options.hpp"

namespace runner {

// The checks selected by filters, skip entries, the expected-failure exclusion
// and the ignored selection, in registry order; copies whose ignore flag the
// ignored selection may have cleared.
std::vector<CheckEntry> select_checks(const RunOptions& options, std::span<const CheckEntry> checks);

}  // namespace runner
