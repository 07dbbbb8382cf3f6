// The check's assertions: send and hook-check must exit 0, and the raced
// message must surface exactly once over the listener's and hook-check's output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "race_check/types/race_observation.hpp"

namespace race_check {

// Non-overlapping occurrences of `body` in `text`, scanning left to right.
std::size_t count_occurrences(std::string_view text, std::string_view body);

// "send must exit 0; stderr: <stderr, lossily decoded>" unless the code is 0;
// each product text in these messages is cut at product::shown_text_limit.
void assert_send_succeeded(int exit_code, std::string_view send_stderr);
// "hook-check must always exit 0" unless the code is 0.
void assert_hook_check_succeeded(int exit_code);
// The body occurs exactly once over both outputs.
void assert_exactly_once(std::string_view body, std::string_view stream_output, std::string_view hook_output);

// The three assertions in the scenario's order, over what a run observed: the
// send's exit code, hook-check's exit code, then exactly once. A run that
// never reached a step is not judged on it.
void judge(const RaceObservation& observation);

}  // namespace race_check
