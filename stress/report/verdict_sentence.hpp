// What a campaign found, in one sentence a reader sees first: the first
// violation and where its window lies, that none was seen and how far that
// goes, or that nothing is proven and why.
#pragma once

#include <optional>
#include <string>

#include "stress/report/campaign_report.hpp"

namespace stress {

// "Duplicate delivery found at run 3 of 60: the listener's claim is not
// atomic between `openat inbox/#.msg` and `rename inbox/#.msg ->
// claimed/#.msg.listener`." (a timed run says its timing instead);
// "No violation in 200 runs: every one of the 17 one-hold interleavings ...
// ran."; "Nothing is proven: the claims never met in 60 runs." Paths are
// relative to the agent's folder.
std::string verdict_sentence(const CampaignReport& report);

// The first violation by run number among those the report lists.
std::optional<NotedRun> earliest_violation(const CampaignReport& report);

}  // namespace stress
