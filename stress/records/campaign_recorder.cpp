/*
 * Takes in runs as they end, builds one report from them and writes it once. record() folds each
 * run into the summary, the progress counts and the JSON stream, and hands unclean ones to keep();
 * tick() passes the counts to the progress line. finish() closes the report and gives it to
 * finish_report(), which prints it and has write_report_files() write the files. One mutex guards
 * the shared state and stays held while the report is written; finished_ is set under it, so a run
 * or tick arriving later changes nothing.
 */
#include "stress/records/campaign_recorder.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process/interrupts.hpp"
#include "stress/records/kept_run.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/report/html_report.hpp"
#include "stress/report/junit_report.hpp"
#include "stress/report/run_text.hpp"
#include "stress/report/svg_chart.hpp"
#include "stress/report/violation_block.hpp"

namespace stress {

namespace {

bool is_clean(RunClass run_class) { return run_class == RunClass::ViaStream || run_class == RunClass::ViaHookCheck; }

void warn(const std::string& message) { (void)platform::write_stderr(message + "\n"); }

}  // namespace

std::vector<std::string> write_report_files(const CampaignReport& report, const CampaignOutputs& outputs,
                                            Clock::duration elapsed) {
    std::vector<std::string> failures;
    if (outputs.json) {
        *outputs.json << summary_json(report.summary) << "\n" << std::flush;
        // The flush brings a buffered write's error into the stream state tested here. The failure
        // is only noted, so the other files are still written.
        if (!*outputs.json) failures.push_back("cannot write '" + outputs.json_file.value_or("") + "'");
    }
    // A text is built only for a file that was asked for, and all of them before the first is
    // written; the loop skips the entries without a file name.
    const std::pair<const std::optional<std::string>&, std::string> files[] = {
        {outputs.svg_file, outputs.svg_file ? svg_chart(summary_rows(report.summary)) : ""},
        {outputs.html_file, outputs.html_file
                                ? html_report(report, std::filesystem::path(*outputs.html_file).parent_path().string())
                                : ""},
        {outputs.junit_file, outputs.junit_file ? junit_report(report, elapsed) : ""}};
    for (const auto& [file, text] : files) {
        if (!file) continue;
        if (auto written = platform::write_file(*file, text); !written) {
            failures.push_back("cannot write '" + *file + "': " + written.error().describe());
        }
    }
    return failures;
}

int finish_report(const CampaignReport& report, const CampaignOutputs& outputs, Clock::duration elapsed) {
    const auto printed = platform::write_stdout(final_report_text(report));
    auto failures = write_report_files(report, outputs, elapsed);
    if (!printed) failures.insert(failures.begin(), "cannot write to standard output: " + printed.error().describe());
    for (const auto& failure : failures) warn("error: " + failure);
    const int status = exit_status_of(report.summary);
    return failures.empty() || status != exit_no_violation ? status : exit_usage;
}

// report_ is built from campaign_, not from the parameter, which has been moved from by then; this
// relies on campaign_ being declared before report_. The progress line is held by reference and
// must outlive the recorder.
CampaignRecorder::CampaignRecorder(Campaign campaign, std::string plan_line, CampaignOutputs outputs,
                                   ProgressLine& line, ProgressSnapshot progress, bool fail_fast, bool all_violations)
    : campaign_(std::move(campaign)),
      outputs_(std::move(outputs)),
      line_(line),
      progress_(progress),
      fail_fast_(fail_fast),
      all_violations_(all_violations),
      report_{std::move(plan_line), empty_summary(campaign_), {}, {}} {}

void CampaignRecorder::started() {
    const std::lock_guard guard(lock_);
    ++started_;
}

void CampaignRecorder::record(const RunRecord& record) {
    const std::lock_guard guard(lock_);
    if (finished_ || platform::interrupt_begun()) return;
    Summary& summary = report_.summary;
    count_run(summary, record);
    // Runs end out of order: the enumeration's furthest state is kept.
    if (const auto& explored = record.exploration;
        explored && (!summary.exploration || supersedes(*explored, *summary.exploration))) {
        summary.exploration = explored;
    }
    if (record.exploration && record.exploration->unseen() && !fall_back_announced_) {
        line_.above(fall_back_line(*record.exploration));
        fall_back_announced_ = true;
    }
    progress_.counts.add(record.run_class);
    ++progress_.done;
    if (outputs_.json && !json_failed_) {
        *outputs_.json << run_json(record) << "\n" << std::flush;
        // After one failed write no further run goes to the stream. Counting goes on, and finish()
        // turns the flag into a message and an exit status.
        json_failed_ = !*outputs_.json;
    }
    if (!is_clean(record.run_class) && !is_violation(record.run_class)) {
        unjudged_.add(record.run_class, record.failure ? *record.failure
                                        : record.run_class == RunClass::ProductFailure
                                            ? product_failure_text(record.observation)
                                            : "");
    }
    NotedRun noted{record, campaign_, "", outputs_.json_file.value_or("")};
    if (!is_clean(record.run_class)) keep(record, noted);
    noted.record.product_files.reset();  // kept on disk, or not at all: the report needs none
    // keep() sets kept_folder only when it wrote the run, so it must come first. Without a --json
    // file the record is then the kept run.json; with neither, the name stays empty.
    if (noted.record_file.empty() && !noted.kept_folder.empty()) {
        noted.record_file = platform::join_path(noted.kept_folder, "run.json");
    }
    if (is_violation(record.run_class)) {
        if (fail_fast_) {
            // By run number: runs end out of order, and every run before this one was started before it.
            auto& first = summary.end.runs_to_first_violation;
            // If the run with index 6 is the first violation to arrive, this holds 7; index 3
            // arriving later lowers it to 4, and index 9 then leaves it at 4.
            first = std::min(first.value_or(record.index + 1), record.index + 1);
        }
        ++violations_seen_;
        // With violations_shown at 3, the first three are shown in full, the fourth brings the
        // notice below, and the fifth onward print nothing here unless all were asked for.
        if (all_violations_ || violations_seen_ <= violations_shown) {
            std::string block = violation_block(noted, "violation: ", "  ", !replay_hint_given_);
            block.pop_back();  // the progress line ends the last line
            line_.above(block);
            replay_hint_given_ = replay_hint_given_ || noted.record_file.empty();
        } else if (violations_seen_ == violations_shown + 1) {
            line_.above(
                "further violations are counted in the progress line and listed at the end"
                " (--all-violations shows each as it happens)");
        }
        if (report_.first_violations.size() < violations_reported) report_.first_violations.push_back(noted);
    } else if (is_clean(record.run_class) &&
               (!report_.clean_run ||
                (!paced_like_its_campaign(report_.clean_run->record) && paced_like_its_campaign(record)))) {
        // The first clean run is held and replaced at most once: by a run paced like its campaign
        // when the held one was not.
        report_.clean_run = noted;
    }
}

// Called by record() with lock_ held, so it must not lock again. An early return leaves
// kept_folder empty, which tells record() there is no kept run to name. The first failed write
// ends keeping for every class, not just this one.
void CampaignRecorder::keep(const RunRecord& record, NotedRun& noted) {
    auto& kept = kept_[static_cast<std::size_t>(record.run_class)];
    if (!outputs_.keep_folder || keep_failed_ || kept >= kept_per_class) return;
    if (auto written = keep_run(*outputs_.keep_folder, record, campaign_); !written) {
        keep_failed_ = true;
        line_.above("warning: cannot keep " + run_number(record.index) + ": " + written.error().describe() +
                    "; no further run is kept");
        return;
    }
    ++kept;
    noted.kept_folder = kept_run_folder(*outputs_.keep_folder, record.index);
}

void CampaignRecorder::tick(Clock::duration elapsed) {
    const std::lock_guard guard(lock_);
    if (finished_) return;
    progress_.elapsed = elapsed;
    line_.show(progress_);
}

std::optional<int> CampaignRecorder::finish(bool interrupted) {
    // Set before waiting for the lock, so threads asking stopping() see it even while a record is
    // being handled.
    stopping_ = true;
    const std::lock_guard guard(lock_);
    if (finished_) return std::nullopt;
    finished_ = true;
    line_.finish();
    auto& end = report_.summary.end;
    end.interrupted = interrupted;
    end.unjudged_reason = unjudged_.commonest();
    // With 10 runs started and 7 recorded, 3 count as dropped, including those that ended but were
    // turned away by record().
    if (interrupted) end.in_flight_dropped = started_ - progress_.done;
    if (json_failed_) warn("error: cannot write '" + outputs_.json_file.value_or("") + "'");
    const int status = finish_report(report_, outputs_, Clock::now() - began_);
    return json_failed_ && status == exit_no_violation ? exit_usage : status;
}

}  // namespace stress
