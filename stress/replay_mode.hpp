// The stress program's replay: reruns one recorded run's schedule and says
// how often its outcome came again.
#pragma once

#include <string>

#include "stress/options.hpp"

namespace stress {

// `built_in`: the product built in. Returns the exit status: 1 when a
// violation was seen, else 0, or 2 for an error.
int replay_recorded_run(const StressOptions& options, const std::string& built_in);

}  // namespace stress
