// A run's schedule as its JSON record holds it, written and read back, so a
// recorded run can be replayed without what its strategy had learned.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "stress/records/types/recorded_schedule.hpp"

namespace stress {

// {"seed":..,"index":..,"strategy":"..","hook_after_send_us":..,"expected_send_us":..,
//  "hold":null|{"release_after_hook_us":..,"slice_us":..},"calls":null|{...} (see call_holds_json)}
std::string schedule_json(const RunSchedule& schedule);

// The schedule of a run object's "schedule" member, or why there is none;
// every time must lie within a minute.
std::optional<RunSchedule> schedule_from_run_object(const nlohmann::json& run, std::string& reason);

}  // namespace stress
