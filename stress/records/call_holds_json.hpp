// The call-hold strategy's parts of the records: a schedule's holds at
// calls, and the calls a run's claimants made.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "race_check/types/call_trace.hpp"

namespace stress {

// {"listener":{"call":"..","occurrence":..}|null,"hook":{..}|null,"bound_us":..}
std::string call_holds_json(const race_check::CallHolds& holds);
// Throws (nlohmann's errors, std::out_of_range) when a member is missing or out of range.
race_check::CallHolds call_holds_from_json(const nlohmann::json& object);

// {"listener":[<call>...],"hook":[<call>...],"listener_reached":..,"hook_reached":..,"cut_short":..},
// each call {"us":..,"call":"..","occurrence":..,"path":"..","second_path":"..","flags":..,"held":..,
// "process":"command"|"started"|"unknown"} (a call without "process" was recorded before calls said it).
std::string call_trace_json(const race_check::CallTrace& trace);
race_check::CallTrace call_trace_from_json(const nlohmann::json& object);

}  // namespace stress
