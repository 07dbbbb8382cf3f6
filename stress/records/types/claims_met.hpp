// Whether a run tested the race at all: its two claims were open at once. A
// run where hook-check ran only after the listener had printed the body, or
// where the listener was held still for all of hook-check's run, saw one
// claim after the other, which any product passes.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "race_check/types/timeline.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

struct OpenSpan {
    std::chrono::microseconds from{0};
    std::chrono::microseconds to{0};
};

// The span of a run in which both claims were open: from the later of send's
// exit and hook-check's start to the earlier of hook-check's exit and the
// listener's first line with the body. None when it is empty or one of the
// first three times is missing.
std::optional<OpenSpan> both_claims_open(const std::vector<race_check::TimelineEvent>& events);

// Whether a judged run's claims met: a hold at a named call fired (a claimant
// waited inside its claim while the other claimed), or both claims were open
// at once and the listener was not held still from the message's landing to
// the end of that span (it ran while the message was there). A run that
// broke exactly-once counts whatever its times: each claim found the message
// unmarked, or each left it to the other. An unjudged run never counts.
bool claims_met(const RunRecord& record);

}  // namespace stress
