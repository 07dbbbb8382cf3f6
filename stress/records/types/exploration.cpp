/*
 * Ranks the enumeration states of a campaign and names why one is incomplete, in texts from which
 * read_unseen_claims restores the two unseen flags.
 */
#include "stress/records/types/exploration.hpp"

namespace stress {

namespace {

constexpr std::string_view listener_unseen = "listener_claim_unseen";
constexpr std::string_view hook_unseen = "hook_check_claim_unseen";
constexpr std::string_view both_unseen = "claims_unseen";

}  // namespace

bool supersedes(const ExplorationProgress& later, const ExplorationProgress& kept) {
    if (kept.unseen()) return false;
    // Equal progress also replaces what was kept: 5 settled against 5 gives true, 4 against 5
    // false.
    return later.unseen() || later.settled() >= kept.settled();
}

std::optional<std::string_view> incompleteness_reason(const ExplorationProgress& progress) {
    if (progress.listener_unseen && progress.hook_unseen) return both_unseen;
    if (progress.listener_unseen) return listener_unseen;
    if (progress.hook_unseen) return hook_unseen;
    if (!progress.recorded()) return "not_recorded";
    if (!progress.complete()) return "unfinished";
    return std::nullopt;
}

void read_unseen_claims(ExplorationProgress& progress, std::string_view reason) {
    // Both flags are assigned, so a reason such as "unfinished" clears them.
    progress.listener_unseen = reason == listener_unseen || reason == both_unseen;
    progress.hook_unseen = reason == hook_unseen || reason == both_unseen;
}

}  // namespace stress
