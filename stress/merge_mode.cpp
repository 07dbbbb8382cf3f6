/*
 * Reads each shard's records into memory, adds up their summaries and reports the sum through
 * finish_report. Two lists run side by side, the summaries and the parsed lines, and one index
 * means the same shard in both. What can refuse the merge while the outputs are still untouched
 * comes first: reading, merging, probing. The outputs are opened after that, and the example runs
 * for the report are picked from the lines already in memory.
 */
#include "stress/merge_mode.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "stress/mode_setup.hpp"
#include "stress/records/campaign_recorder.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/summary_merging.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "stress/report/binomial_bound.hpp"
#include "stress/report/campaign_report.hpp"

namespace stress {

namespace {

// "merging 2 shards: a.json (campaign 2026..., seed 11), b.json (...)".
std::string shards_line(const std::vector<Shard>& shards) {
    std::string line =
        "stream_hook_race_stress: merging " + grouped(shards.size()) + (shards.size() == 1 ? " shard:" : " shards:");
    for (std::size_t i = 0; i < shards.size(); ++i) {
        line += (i ? ", " : " ") + shards[i].file;
        const auto& campaigns = shards[i].summary.campaigns;
        for (const auto& campaign : campaigns)
            line += " (campaign " + campaign.id + ", seed " + std::to_string(campaign.seed) + ")";
        if (shards[i].summary.end.interrupted) line += " [interrupted]";
    }
    return line + "\n";
}

// The first violations and a clean run among the shards' run records.
void note_runs(const std::vector<Shard>& shards, const std::vector<RecordLines>& files, CampaignReport& report) {
    UnjudgedReasons unjudged;
    for (std::size_t i = 0; i < shards.size(); ++i) {
        // campaigns.front() below needs at least one campaign.
        if (shards[i].summary.campaigns.empty()) continue;
        for (auto& run : files[i].runs()) {
            // A run that is neither a violation nor clean has no verdict; its reason is counted so
            // that the commonest one can stand in the report.
            if (!is_violation(run.run_class) && run.run_class != RunClass::ViaStream &&
                run.run_class != RunClass::ViaHookCheck) {
                unjudged.add(run.run_class, run.failure.value_or(""));
            }
            const NotedRun noted{run, shards[i].summary.campaigns.front(), "", shards[i].file};
            // Violations are taken in the order of the files given, up to violations_reported;
            // later ones still count in the merged tally, which comes from the summaries.
            if (is_violation(run.run_class) && report.first_violations.size() < violations_reported) {
                report.first_violations.push_back(noted);
            } else if ((!report.clean_run ||
                        (!paced_like_its_campaign(report.clean_run->record) && paced_like_its_campaign(run))) &&
                       (run.run_class == RunClass::ViaStream || run.run_class == RunClass::ViaHookCheck)) {
                // The first clean run holds the place until one paced like its campaign comes, and
                // that one stays. With clean runs A (paced otherwise), then B and C (both paced
                // like theirs), B replaces A and C changes nothing.
                report.clean_run = noted;
            }
        }
    }
    report.summary.end.unjudged_reason = unjudged.commonest();
}

}  // namespace

int merge_shards(const StressOptions& options) {
    std::vector<Shard> shards;
    std::vector<RecordLines> files;
    for (const auto& file : options.merge_files) {
        auto text = platform::read_file(file);
        if (!text) return error_status("cannot read '" + file + "': " + text.error().describe());
        RecordLines lines(text.value());
        auto summary = read_summary(lines);
        if (auto* reason = std::get_if<std::string>(&summary)) return error_status("'" + file + "': " + *reason);
        for (const auto& line : lines.unreadable()) {
            (void)platform::write_stderr("warning: " + unreadable_text(file, line) + ", skipped\n");
        }
        shards.push_back({file, std::move(std::get<Summary>(summary))});
        files.push_back(std::move(lines));
    }
    std::vector<std::string> warnings;
    auto merged = merge_summaries(shards, warnings);
    if (auto* reason = std::get_if<std::string>(&merged)) return error_status(*reason);
    // Comes before the plan is printed, so a refused output leaves standard output empty. A merge
    // keeps no run folders, hence nullopt.
    if (auto refused = probe_outputs(options, std::nullopt)) return error_status(*refused);
    for (const auto& warning : warnings) (void)platform::write_stderr("warning: " + warning + "\n");
    CampaignReport report{shards_line(shards), std::move(std::get<Summary>(merged)), {}, {}};
    if (auto refused = write_stdout_checked(report.plan)) return error_status(*refused);
    // Opened only now: an output may name one of the files just read.
    std::optional<std::ofstream> json;
    // Will point into json, so it is declared after it and destroyed before it.
    CampaignOutputs outputs;
    if (auto refused = open_outputs(options, json, outputs)) return error_status(*refused);
    note_runs(shards, files, report);
    return finish_report(report, outputs);
}

}  // namespace stress
