// Where a run paced at calls broke exactly-once: the call a claimant was
// held before, its previous watched call, and what the other claimant did
// while it waited. A race window lies between those two calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "race_check/types/call_trace.hpp"
#include "stress/records/types/classification.hpp"

namespace stress {

struct HeldWindow {
    race_check::Claimant held;                         // the claimant that was held
    std::optional<race_check::ObservedCall> previous;  // its watched call before the held one
    race_check::ObservedCall at;                       // the call it was held before
    std::vector<race_check::ObservedCall> between;     // the other claimant's calls while it waited
};

// Each claimant held at a call in the trace (the listener first).
std::vector<HeldWindow> held_windows(const race_check::CallTrace& trace);

// "the listener made `openat .dorv/quarnhold/<agent>/inbox/#.msg` and was held
// before `rename ... -> ...`; hook-check made 4 calls meanwhile, up to
// `rename ...`: the listener's claim is not atomic between these two calls";
// for each held claimant, joined by "; then ". Without `name_held_calls`
// (beside a text that names them already): "the listener made `openat ...`
// just before; hook-check made ...". Nothing when no claimant was held at a
// call.
std::optional<std::string> race_window_text(const race_check::CallTrace& trace, RunClass run_class,
                                            bool name_held_calls = true);

}  // namespace stress
