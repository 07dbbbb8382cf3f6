// A run worth showing in a report, with where to find it again.
#pragma once

#include <string>

#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// The run with the campaign it belongs to, where it was kept ("" when not),
// and the file that records it, from which it can be replayed (the --json
// file or the kept run.json; "" when none).
struct NotedRun {
    RunRecord record;
    Campaign campaign;
    std::string kept_folder;
    std::string record_file;
};

}  // namespace stress
