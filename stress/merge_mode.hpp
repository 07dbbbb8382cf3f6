// The stress program's merge: adds up the summaries of several shards'
// --json files and reports them as one campaign.
#pragma once

#include "stress/options.hpp"

namespace stress {

// Returns the exit status, as a campaign's.
int merge_shards(const StressOptions& options);

}  // namespace stress
