// What a campaign says when it ends, on standard output and in the HTML
// report: the table, the bound, how it ended, and its first violations with
// their replay commands. The same for a finished, an interrupted and a merged
// campaign.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stress/report/noted_run.hpp"
#include "stress/report/summary.hpp"

namespace stress {

inline constexpr int exit_no_violation = 0;
inline constexpr int exit_violation = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_no_verdict = 3;

// The first violations a report lists.
inline constexpr std::size_t violations_reported = 5;

struct CampaignReport {
    std::string plan;  // the plan line, or for a merge the shards line
    Summary summary;
    std::vector<NotedRun> first_violations;  // at most violations_reported, in the order seen
    std::optional<NotedRun> clean_run;       // one clean run, for comparison
};

// Whether a clean run shows the campaign's own pacing, for comparison with
// its violations: under a strategy that holds, a run whose listener was held
// and let run for a slice (not a measuring run), or held at a call (not a
// run that records the claims' calls); under one that holds nothing, any run.
bool paced_like_its_campaign(const RunRecord& record);

// "run #18: duplicate, hook +4.000 ms, kept in kept/<id>/run-18", and where
// a hold at a call found it, the race window: one line, for the JUnit report.
std::string violation_text(const NotedRun& run);

// What the call-hold strategy's enumeration shows, in one line: "every one
// of the 19 one-hold interleavings of the listener's 13 and hook-check's 6
// calls ran, none broke exactly-once"; with schedules whose call never came,
// "every one of the 21 ... calls: 19 ran, 2 could not be reached: their call
// did not come before the claim ended; none broke exactly-once"; how far it
// came; or, for a claim whose calls could not mark the message, which claim
// this program cannot see and what that means.
std::string exploration_text(const ExplorationProgress& progress);

// The line that says a call-hold campaign goes on aligned because a claim
// cannot be seen at its calls, without a line feed.
std::string fall_back_line(const ExplorationProgress& progress);

// What the table's counts mean, each line ending with a line feed: the other
// kinds spelled out, the runs not judged, the bound, the exploration's line,
// how the campaign ended, and why nothing is proven when no run was judged.
std::string summary_notes(const Summary& summary);

// The table, the bound, the exploration's line, how the campaign ended, why nothing is proven when
// no run was judged, and last the first violations, each as its console block
// (violation_block.hpp), the way to record a schedule said once.
std::string final_report_text(const CampaignReport& report);

// Counts the reasons runs were not judged; `reason`: the first line of the
// failure text of each setup failure, product failure or bound hit.
class UnjudgedReasons {
public:
    void add(RunClass run_class, std::string_view failure_text);
    // "setup failure: listener did not write info.json", or "" when none was added.
    std::string commonest() const;

private:
    std::array<std::vector<std::pair<std::string, std::uint64_t>>, run_class_count> reasons_;
};

// When more than 1 % of the runs were not judged: one line saying how many,
// the commonest reason, and under a strategy that holds the listener what to
// try instead; else "".
std::string unjudged_line(const Summary& summary);

// 1 a violation seen, 3 no run judged or (where that is recorded) none in
// which the claims met, else 0.
int exit_status_of(const Summary& summary);

// The lines of an interrupted campaign's end, or "".
std::string ending_text(const CampaignEnd& end);

}  // namespace stress
