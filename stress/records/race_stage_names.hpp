// How far a run came, by the names its JSON record gives the stages.
#pragma once

#include <optional>
#include <string_view>

#include "race_check/types/race_observation.hpp"

namespace stress {

// "setup", "session", "send", "hook_check", "surfacing", "shutdown", "done".
std::string_view stage_name(race_check::RaceStage stage);
std::optional<race_check::RaceStage> stage_from_name(std::string_view name);

}  // namespace stress
