#include "stress/report/campaign_report.hpp"

#include "stress/report/binomial_bound.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/replay_text.hpp"
#include "stress/report/run_text.hpp"

namespace stress {

bool paced_like_its_campaign(const RunRecord& record) {
    if (record.schedule.strategy == Strategy::Uniform) return true;
    const auto& hold = record.schedule.scenario.listener_hold;
    return hold && hold->slice.count() > 0;
}

std::string violation_text(const NotedRun& run) {
    std::string text = run_title(run.record);
    if (!run.kept_folder.empty()) text += ", kept in " + run.kept_folder;
    return text;
}

std::string violation_line(const NotedRun& run) {
    return "violation: " + violation_text(run) + "; replay: " + replay_command(run);
}

int exit_status_of(const Summary& summary) {
    const ClassCounts totals = summary.tally.totals();
    if (totals.violations() > 0) return exit_violation;
    if (totals.total() == totals.other()) return exit_no_verdict;
    return exit_no_violation;
}

std::string ending_text(const CampaignEnd& end) {
    if (!end.interrupted) return "";
    return "interrupted: " + grouped(end.in_flight_dropped) +
           (end.in_flight_dropped == 1 ? " run in flight was" : " runs in flight were") +
           " cut short and not counted\n";
}

std::string final_report_text(const CampaignReport& report) {
    const Summary& summary = report.summary;
    std::string text = final_table(summary.tally, summary.end.runs_to_first_violation) + ending_text(summary.end);
    if (exit_status_of(summary) == exit_no_verdict && !summary.end.interrupted) {
        text += "exit status 3: every run was a setup failure, a product failure or a bound hit\n";
    }
    if (!report.first_violations.empty()) {
        text += report.first_violations.size() == 1 ? "first violation:\n" : "first violations:\n";
        for (const auto& run : report.first_violations) {
            text += "  " + violation_text(run) + "\n    replay: " + replay_command(run) + "\n";
        }
    }
    return text;
}

}  // namespace stress
