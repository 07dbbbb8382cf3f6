// How far the call-hold strategy's enumeration of one-hold schedules has
// come: what the campaign can say of the product's claim beyond a bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace stress {

struct ExplorationProgress {
    std::uint64_t listener_calls = 0;     // the recorded calls of the listener's claim
    std::uint64_t hook_calls = 0;         // ... and of hook-check's
    std::uint64_t one_hold_total = 0;     // their sum, once both claims are recorded
    std::uint64_t one_hold_judged = 0;    // one-hold schedules with a judged run whose hold fired
    std::uint64_t one_hold_violated = 0;  // ... of which one broke exactly-once
    // One-hold schedules whose call did not come before the claim ended, in
    // two judged runs (and never came in any).
    std::uint64_t one_hold_unreached = 0;
    // A recorded claim holds no call that could mark the message taken: it is
    // made where calls cannot be watched, and holds at calls cannot test it.
    bool listener_unseen = false;
    bool hook_unseen = false;
    bool recorded() const { return one_hold_total > 0; }
    // The one-hold schedules done with: run, or unreached twice.
    std::uint64_t settled() const { return one_hold_judged + one_hold_unreached; }
    bool unseen() const { return listener_unseen || hook_unseen; }
    bool complete() const { return recorded() && !unseen() && settled() == one_hold_total; }
    bool operator==(const ExplorationProgress&) const = default;
};

// Whether `later` is what a campaign says of its enumeration in place of
// `kept`, as runs (or shards) come in any order: a claim found unseen stays
// so; otherwise the state at least as far on.
bool supersedes(const ExplorationProgress& later, const ExplorationProgress& kept);

// Why an enumeration is not complete, as the JSON summary names it:
// "not_recorded", "listener_claim_unseen", "hook_check_claim_unseen",
// "claims_unseen", "unfinished"; none when it is complete.
std::optional<std::string_view> incompleteness_reason(const ExplorationProgress& progress);

// Sets which claims are unseen from a reason incompleteness_reason gave.
void read_unseen_claims(ExplorationProgress& progress, std::string_view reason);

}  // namespace stress
