// --keep: what a run that was not clean leaves for a person to look at.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// The folder of a kept run: <campaign folder>/run-<index + 1>, numbered from 1
// as the report numbers runs.
std::string kept_run_folder(const std::string& campaign_folder, std::uint64_t index);

// Writes the run's folder with body.txt, stream.txt (the listener's output),
// hook-check.txt (hook-check's output), run.json (the run's JSON object with
// its campaign: class, counts, exit codes, timings, timeline, failure) and
// timeline.svg (the run's picture); when the record carries the product's
// files, they go under product/ as the agent's folder held them, and
// product-left-out.txt names each file left out and why.
platform::Status keep_run(const std::string& campaign_folder, const RunRecord& record, const Campaign& campaign);

}  // namespace stress
