/*
 * Turns a campaign's summary and its noted runs into the words and the exit status it ends with.
 * final_report_text puts the table first, then summary_notes, then a block per first violation.
 * The pieces summary_notes joins are either empty or end with their own line feed, except the
 * bound sentence, so they are concatenated without separators. UnjudgedReasons is the one type
 * here that keeps state: runs are added one by one, and commonest reads the counts without
 * changing them.
 */
#include "stress/report/campaign_report.hpp"

#include "stress/report/binomial_bound.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/race_window.hpp"
#include "stress/report/run_text.hpp"
#include "stress/report/violation_block.hpp"

namespace stress {

// The checks run from strongest to weakest. A failed hold rules a run out even under the uniform
// strategy. Once call holds are recorded their answer is final, and the listener hold is not
// looked at.
bool paced_like_its_campaign(const RunRecord& record) {
    if (record.observation.hold_failed) return false;
    if (record.schedule.strategy == Strategy::Uniform) return true;
    if (const auto& holds = record.schedule.pacing.call_holds) {
        return race_check::holds_at_a_call(race_check::call_hold_run(*holds));
    }
    // A hold with a slice of zero never let the listener run on, so it does not count as paced.
    const auto& hold = record.schedule.pacing.listener_hold;
    return hold && hold->slice.count() > 0;
}

// Reasons are counted by their first line, so "timeout\nlog A" and "timeout\nlog B" make one entry
// with count 2. Text without a line feed is taken whole, since substr accepts npos as a length.
void UnjudgedReasons::add(RunClass run_class, std::string_view failure_text) {
    const std::string line(failure_text.substr(0, failure_text.find('\n')));
    auto& reasons = reasons_[static_cast<std::size_t>(run_class)];
    for (auto& [text, count] : reasons) {
        if (text == line) {
            ++count;
            return;
        }
    }
    // New reasons go at the end, so each list stays in the order first seen; commonest relies on
    // this to settle ties.
    reasons.emplace_back(line, 1);
}

// Picks the run class with the most entries first, and only then the top reason within it. With
// setup failures "a" 3 and "b" 2 and bound hits "c" 4, the answer is "a", because 5 setup failures
// outnumber 4 bound hits. Both comparisons are strict, so on a tie the class or reason that comes
// first stays.
std::string UnjudgedReasons::commonest() const {
    std::uint64_t most_of_kind = 0;
    std::string found;
    for (const RunClass run_class : all_run_classes) {
        const auto& reasons = reasons_[static_cast<std::size_t>(run_class)];
        std::uint64_t of_kind = 0;
        const std::pair<std::string, std::uint64_t>* top = nullptr;
        for (const auto& reason : reasons) {
            of_kind += reason.second;
            if (!top || reason.second > top->second) top = &reason;
        }
        // A class with no reasons leaves top null and is skipped. An empty reason text gives the
        // class words alone, without a dangling colon.
        if (top && of_kind > most_of_kind) {
            most_of_kind = of_kind;
            found = class_words(run_class) + (top->first.empty() ? "" : ": " + top->first);
        }
    }
    return found;
}

// The share is compared in whole numbers: 2 of 200 gives 200 <= 200 and no line, 3 of 200 gives
// 300 and a line. A campaign with no runs returns early too, so the division below never has a
// zero total.
std::string unjudged_line(const Summary& summary) {
    const ClassCounts totals = summary.tally.totals();
    // More than 1 %: other * 100 > total.
    if (totals.other() == 0 || totals.other() * 100 <= totals.total()) return "";
    std::string line = "not judged: " + grouped(totals.other()) + " of " + grouped(totals.total()) + " runs (" +
                       percent_text(static_cast<double>(totals.other()) / static_cast<double>(totals.total())) + ")";
    if (!summary.end.unjudged_reason.empty()) line += ", most often " + summary.end.unjudged_reason;
    // Only the first campaign's strategy is consulted, so in a summary of several it decides for
    // them all.
    const bool holds = !summary.campaigns.empty() && summary.campaigns.front().strategy != "uniform";
    if (holds) line += "; holding the product may be the cause: try --strategy uniform";
    return line + "\n";
}

std::string violation_text(const NotedRun& run) {
    std::string text = run_title(run.record);
    if (!run.kept_folder.empty()) text += ", kept in " + run.kept_folder;
    if (const auto& calls = run.record.observation.calls) {
        if (const auto window = race_window_text(*calls, run.record.run_class, false)) text += "; " + *window;
    }
    return text;
}

namespace {

// "2 could not be reached: their call did not come before the claim ended".
std::string unreached_text(std::uint64_t unreached) {
    return grouped(unreached) + " could not be reached: " + (unreached == 1 ? "its" : "their") +
           " call did not come before the claim ended";
}

// What the unseen claims are: "the listener's claim made no watched call ...".
std::string unseen_text(const ExplorationProgress& progress) {
    // Meant to be called once unseen() holds: when the listener flag is not set, the last branch
    // names hook-check without testing its flag.
    if (progress.listener_unseen && progress.hook_unseen) {
        return "neither claim made a watched call that could mark the message: they are made where this program "
               "cannot see, such as another process's memory; holds at calls cannot test them\n";
    }
    return std::string(progress.listener_unseen ? "the listener's" : "hook-check's") +
           " claim made no watched call that could mark the message: it is made where this program cannot see, "
           "such as another process's memory; holds at calls cannot test it\n";
}

}  // namespace

// The order of the cases matters: an unseen claim is reported before missing recordings, and
// counts are only worded once both are ruled out. While incomplete, 10 judged and 2 unreached of
// 21 read "10 of 21 ran, 2 could not be reached", and a result without violations is qualified
// with "so far".
std::string exploration_text(const ExplorationProgress& progress) {
    if (progress.unseen()) return unseen_text(progress);
    if (!progress.recorded())
        return "the two claims' calls were not recorded: no interleaving at a call was explored\n";
    const std::string calls = "the listener's " + grouped(progress.listener_calls) + " and hook-check's " +
                              grouped(progress.hook_calls) + " calls";
    const std::string total = grouped(progress.one_hold_total);
    const std::string broken = grouped(progress.one_hold_violated) + " broke exactly-once";
    if (!progress.complete()) {
        return "one-hold interleavings of " + calls + ": " + grouped(progress.one_hold_judged) + " of " + total +
               " ran" +
               (progress.one_hold_unreached ? ", " + grouped(progress.one_hold_unreached) + " could not be reached"
                                            : "") +
               "; " + (progress.one_hold_violated ? broken : "none broke exactly-once so far") + "\n";
    }
    // The enumeration is complete from here on, so the outcome drops "so far".
    const std::string outcome = progress.one_hold_violated == 0 ? "none broke exactly-once" : broken;
    if (progress.one_hold_unreached == 0) {
        return "every one of the " + total + " one-hold interleavings of " + calls + " ran" +
               (progress.one_hold_violated == 0 ? ", " : "; ") + outcome + "\n";
    }
    return "every one of the " + total + " one-hold interleavings of " + calls + ": " +
           grouped(progress.one_hold_judged) + " ran, " + unreached_text(progress.one_hold_unreached) + "; " + outcome +
           "\n";
}

std::string fall_back_line(const ExplorationProgress& progress) {
    const std::string claims = progress.listener_unseen && progress.hook_unseen ? "neither claim can"
                               : progress.listener_unseen                       ? "the listener's claim cannot"
                                                                                : "hook-check's claim cannot";
    return "stream_hook_race_stress: " + claims +
           " be seen at its calls: strategy aligned for the rest of the campaign";
}

// A violation outranks everything else, however many runs went unjudged. The second test also
// catches a campaign without runs, where both counts are 0. Contention is tested only when it was
// recorded, since an unrecorded count of 0 says nothing.
int exit_status_of(const Summary& summary) {
    const ClassCounts totals = summary.tally.totals();
    if (totals.violations() > 0) return exit_violation;
    if (totals.total() == totals.other()) return exit_no_verdict;
    if (summary.contention_known && totals.contended() == 0) return exit_no_verdict;
    return exit_no_violation;
}

std::string ending_text(const CampaignEnd& end) {
    if (!end.interrupted) return "";
    return "interrupted: " + grouped(end.in_flight_dropped) +
           (end.in_flight_dropped == 1 ? " run in flight was" : " runs in flight were") +
           " cut short and not counted\n";
}

std::string summary_notes(const Summary& summary) {
    const TableRows rows = summary_rows(summary);
    std::string text = other_kinds_line(rows.totals()) + unjudged_line(summary) +
                       table_bound_sentence(rows, summary.end.runs_to_first_violation) + "\n";
    if (summary.exploration) text += exploration_text(*summary.exploration);
    text += ending_text(summary.end);
    // This also holds for zero runs. An interrupted campaign gets no such line, although
    // exit_status_of still gives it 3. The text spells out the value of exit_no_verdict, so the
    // two must change together.
    if (const ClassCounts totals = summary.tally.totals();
        totals.total() == totals.other() && !summary.end.interrupted) {
        text += "exit status 3: every run was a setup failure, a product failure or a bound hit\n";
    }
    return text;
}

std::string final_report_text(const CampaignReport& report) {
    std::string text = table_text(summary_rows(report.summary)) + summary_notes(report.summary);
    if (!report.first_violations.empty()) {
        text += report.first_violations.size() == 1 ? "first violation:\n" : "first violations:\n";
        bool replay_hint = true;
        for (const auto& run : report.first_violations) {
            text += violation_block(run, "  ", "    ", replay_hint);
            // The flag stays true up to and including the first run without a record file, then
            // turns false for good. For runs with, without and without a file, the blocks get
            // true, true, false.
            replay_hint = replay_hint && !run.record_file.empty();
        }
    }
    return text;
}

}  // namespace stress
