// The stress program's campaign: runs the plan the options give, records and
// shows each run as it ends, and reports. An interrupt ends the process by
// its signal after the report is written.
#pragma once

#include <string>
#include <vector>

#include "stress/options.hpp"

namespace stress {

// `arguments`: those after the program's name, recorded with the campaign;
// `built_in`: the product built in. Returns the exit status.
int run_campaign(const StressOptions& options, const std::vector<std::string>& arguments, const std::string& built_in);

}  // namespace stress
