// Records a campaign's runs as they end and writes its report once, whether
// the campaign finished or was interrupted. Each run goes to the tally, the
// progress line and the --json file; a run that is not clean is kept (at most
// kept_per_class of each kind), a violation is shown as it happens, and so
// is a call-hold campaign's turn to aligned when a claim cannot be seen.
// Safe to call from the run threads, the calling thread and the interrupt
// thread at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"
#include "stress/report/campaign_report.hpp"
#include "stress/report/progress_line.hpp"

namespace stress {

inline constexpr std::uint64_t kept_per_class = 20;
// Violations shown in full as they happen (unless all are asked for); later
// ones are counted in the progress line and listed in the final report.
inline constexpr std::uint64_t violations_shown = 3;

// Where a campaign writes; each was checked before the first run.
struct CampaignOutputs {
    std::ostream* json = nullptr;          // the --json file, its campaign line written
    std::optional<std::string> json_file;  // its name, for messages
    std::optional<std::string> svg_file;
    std::optional<std::string> html_file;
    std::optional<std::string> junit_file;
    std::optional<std::string> keep_folder;  // DIR/<campaign id>, made at the first run kept
};

// Writes the report's summary line, chart, HTML page and JUnit report where
// asked (`elapsed`: the campaign's time, 0 for a merge); the messages of the
// writes that failed.
std::vector<std::string> write_report_files(const CampaignReport& report, const CampaignOutputs& outputs,
                                            Clock::duration elapsed = {});

// Writes the final report to standard output and the files, and any write
// error (standard output's too) to standard error; the exit status (a write
// error turns "no violation" into 2; a violation or no verdict keeps its own
// status).
int finish_report(const CampaignReport& report, const CampaignOutputs& outputs, Clock::duration elapsed = {});

class CampaignRecorder {
public:
    // `all_violations`: show every violation as it happens, not only the first violations_shown.
    CampaignRecorder(Campaign campaign, std::string plan_line, CampaignOutputs outputs, ProgressLine& line,
                     ProgressSnapshot progress, bool fail_fast, bool all_violations = false);

    // A run has begun.
    void started();
    // A run has ended. Dropped once the report is written, or when the
    // interrupt path began before the run was handed over (it may have been cut short).
    void record(const RunRecord& record);
    // Redraws the progress line.
    void tick(Clock::duration elapsed);
    // Whether new runs should not start (the interrupt has come).
    bool stopping() const { return stopping_; }

    // Writes the report; only the first call writes, later ones return none.
    // Interrupted, the runs in flight are counted as cut short.
    std::optional<int> finish(bool interrupted);

private:
    void keep(const RunRecord& record, NotedRun& noted);

    mutable std::mutex lock_;
    std::atomic<bool> stopping_{false};
    Campaign campaign_;
    CampaignOutputs outputs_;
    ProgressLine& line_;
    ProgressSnapshot progress_;
    bool fail_fast_;
    bool all_violations_;
    std::uint64_t violations_seen_ = 0;
    UnjudgedReasons unjudged_;
    CampaignReport report_;
    std::uint64_t started_ = 0;
    std::array<std::uint64_t, run_class_count> kept_{};
    bool keep_failed_ = false;
    bool json_failed_ = false;
    bool finished_ = false;
    bool replay_hint_given_ = false;    // how to record a schedule is said with the first violation without one
    bool fall_back_announced_ = false;  // a claim unseen at its calls: the campaign goes on aligned
    const Clock::time_point began_ = Clock::now();
};

}  // namespace stress
