// --keep: what a violating run leaves for a person to look at.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "stress/run_record.hpp"

namespace stress {

// Writes <directory>/run-<index>/ with body.txt, stream.txt (the listener's
// output), hook-check.txt (hook-check's output) and run.json (the run's JSON
// object: class, counts, exit codes, timings, failure).
platform::Status keep_run(const std::string& directory, const RunRecord& record);

}  // namespace stress
