// The race scenario: the body of the check
// stream_and_hook_check_deliver_exactly_once.
#pragma once

#include <string>
#include <string_view>

namespace race_check {

// "<prefix>_<our process id>_<nanoseconds since the Unix epoch>".
std::string unique_name(std::string_view prefix);

// Reads the session id from an agent's info.json (steps: read, parse, take the
// string member session_id), failing the check with the scenario's messages.
std::string read_session_id(const std::string& info_path);

// Runs the whole scenario against the product at `product_path`; returns when
// the verdict passes, raises a failure otherwise.
void run_race_scenario(const std::string& product_path);

// The registered check: the scenario against the build's product.
void stream_and_hook_check_deliver_exactly_once();

}  // namespace race_check
