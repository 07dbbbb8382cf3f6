// What `stream_hook_race_stress --help` prints.
#pragma once

#include <string>

namespace stress {

std::string stress_help_text();

}  // namespace stress
