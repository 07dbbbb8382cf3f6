// A violation as the console shows it: a short block that a terminal of 100
// columns shows in a few lines. A headline says the run, its kind and who was
// held; the lines under it name the held call, the call just before it and
// the other claimant's calls meanwhile (the last of them, those closest to its
// mark, as many as fit), with paths relative to the agent's folder; then the
// command that replays the run. What the window means for a violation is said
// beside the call before the held one where it fits. The JSON records keep every call in full.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stress/report/noted_run.hpp"

namespace stress {

// The width the block's lines are fitted to.
inline constexpr std::size_t console_columns = 100;

// A call's text with the agent's folder dropped from its paths:
// "rename inbox/#.msg -> claimed/#.msg.listener" for "rename
// .dorv/quarnhold/<agent>/inbox/#.msg -> .dorv/quarnhold/<agent>/claimed/...";
// the agent's folder itself is ".". Paths elsewhere are left as they are.
std::string agent_relative(std::string text);

// The block, each line ending with a line feed: `lead` before the headline
// ("violation: " as it happens, "  " in the final report), `indent` before
// each line under it. A run without a record says how to get one only with
// `replay_hint` (once in a campaign: it is the same for every run).
//   violation: run #3: duplicate, listener held, kept in kept/c1/run-3
//     held before `rename inbox/#.msg -> claimed/#.msg.listener`
//     just after `openat inbox/#.msg`: the listener's claim is not atomic between the two
//     meanwhile hook-check made 9 calls, then `openat inbox/#.msg`, `rename inbox/#.msg -> ...`
//     replay: stream_hook_race_stress --replay /abs/runs.json --index 2 -n 10 --product /opt/quarn
std::string violation_block(const NotedRun& run, std::string_view lead, std::string_view indent, bool replay_hint);

}  // namespace stress
