/*
 * Puts a campaign's outcome into one sentence. verdict_sentence tries the cases in order of
 * weight: a violation found, then nothing proven, then no violation in the judged runs. The counts
 * decide which case applies, while the noted runs of the report only supply the details of a
 * violation.
 */
#include "stress/report/verdict_sentence.hpp"

#include "stress/report/binomial_bound.hpp"
#include "stress/report/race_window.hpp"
#include "stress/report/run_text.hpp"
#include "stress/report/violation_block.hpp"

namespace stress {

namespace {

// "1 judged run", "8 judged runs".
std::string judged_runs(std::uint64_t count) { return grouped(count) + (count == 1 ? " judged run" : " judged runs"); }

std::string verdict_call(const race_check::ObservedCall& call) { return agent_relative(call_ref_text(call.ref)); }

// ": the listener's claim is not atomic between `X` and `Y`" where a hold at a
// call found the violation, else " (hook +1.000 ms)".
std::string where_found(const RunRecord& record) {
    if (record.observation.calls) {
        // Only the first window with a call before it is named, since the sentence needs two calls
        // to say "between". If no window has one, the run's timing is given instead.
        for (const auto& window : held_windows(*record.observation.calls)) {
            if (!window.previous) continue;
            const std::string whose = window.held == race_check::Claimant::Listener ? "the listener's" : "hook-check's";
            return ": " + whose + " claim is not atomic between " + verdict_call(*window.previous) + " and " +
                   verdict_call(window.at);
        }
    }
    return " (" + agent_relative(timing_text(record)) + ")";
}

std::string found_sentence(const CampaignReport& report, const ClassCounts& totals) {
    // The counts can show a violation while the report holds no noted run for it; the sentence
    // then gives totals only.
    const auto first = earliest_violation(report);
    if (!first) {
        return "Exactly-once is broken: " + grouped(totals.violations()) + " of " + grouped(totals.total()) +
               " runs delivered the message twice or never.";
    }
    const std::string what = first->record.run_class == RunClass::Duplicate ? "Duplicate delivery" : "Lost message";
    // The index counts from 0 and readers count from 1, so index 17 is "run 18".
    return what + " found at run " + std::to_string(first->record.index + 1) + " of " + grouped(totals.total()) +
           where_found(first->record) + ".";
}

std::string nothing_proven_sentence(const Summary& summary, const ClassCounts& totals) {
    if (totals.total() == 0) return "Nothing is proven: no run finished.";
    // With no runs at all this would hold too, as 0 == 0, so that case is answered first.
    if (totals.total() == totals.other()) {
        std::string why = "Nothing is proven: every run was a setup failure, a product failure or a bound hit";
        if (!summary.end.unjudged_reason.empty()) why += " (most often " + summary.end.unjudged_reason + ")";
        return why + ".";
    }
    // Reached with at least one judged run, when the exit status still says there is no verdict.
    return "Nothing is proven: the claims never met in " + judged_runs(totals.total() - totals.other()) +
           ", so no run tested the race.";
}

}  // namespace

std::optional<NotedRun> earliest_violation(const CampaignReport& report) {
    const NotedRun* earliest = nullptr;
    for (const auto& run : report.first_violations) {
        // The list need not be sorted by run. The pointer refers into `report`, and the run is
        // copied only on return.
        if (!earliest || run.record.index < earliest->record.index) earliest = &run;
    }
    return earliest ? std::optional(*earliest) : std::nullopt;
}

std::string verdict_sentence(const CampaignReport& report) {
    const Summary& summary = report.summary;
    const ClassCounts totals = summary.tally.totals();
    // Comes first so that a violation is reported even if the campaign was interrupted or many of
    // its runs went unjudged.
    if (totals.violations() > 0) return found_sentence(report, totals);
    if (exit_status_of(summary) == exit_no_verdict || totals.total() == 0) {
        return nothing_proven_sentence(summary, totals);
    }
    std::string sentence = "No violation in " + judged_runs(totals.total() - totals.other());
    // An enumeration that stopped partway is not mentioned. The text is expected to end in a line
    // feed, which has to go because the sentence continues after it.
    if (summary.exploration && summary.exploration->complete()) {
        std::string explored = exploration_text(*summary.exploration);
        explored.pop_back();  // its line feed
        sentence += ": " + explored;
    }
    return sentence + (summary.end.interrupted ? " before the campaign was interrupted." : ".");
}

}  // namespace stress
