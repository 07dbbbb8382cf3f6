// The campaign's closing report: the line on runs not judged, the violation's line and the end.
#include "stress/report/campaign_report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "stress/records/campaign_recorder.hpp"
#include "stress/report/violation_block.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// Reports are built from hand-filled summaries and compared with the expected text, without
// running a campaign. The tests cover the share of runs not judged, the violation with its replay
// command, the closing lines, and the wording for explored schedules. Most whole-report checks
// look at a part or the end of the text, so the opening lines can change without breaking them.
TEST(CampaignReport, MoreThanOnePercentNotJudgedIsSaidBeforeTheBoundWithTheCommonestReason) {
    UnjudgedReasons reasons;
    reasons.add(RunClass::ProductFailure, "send exited with status 1; stderr: boom\nmore");
    reasons.add(RunClass::SetupFailure, "info.json missing");
    reasons.add(RunClass::SetupFailure, "listener exited\nearly");
    reasons.add(RunClass::SetupFailure, "info.json missing");
    // "info.json missing" was added twice and the other two reasons once each, so it wins, with
    // its run class put in front.
    EXPECT_EQ(reasons.commonest(), "setup failure: info.json missing");
    EXPECT_EQ(UnjudgedReasons().commonest(), "");
    const struct {
        std::uint64_t judged, unjudged;
        const char* strategy;
        std::string line;
    } cases[] = {
        {99, 1, "aligned", ""},  // exactly 1 %: not said
        {98, 2, "uniform", "not judged: 2 of 100 runs (2.00 %), most often setup failure: info.json missing\n"},
        {98, 2, "aligned",
         "not judged: 2 of 100 runs (2.00 %), most often setup failure: info.json missing; holding the product may be "
         "the cause: try --strategy uniform\n"},
    };
    for (const auto& c : cases) {
        Campaign campaign;
        campaign.strategy = c.strategy;
        CampaignReport report{"", Summary{GapTally({0, 60}), {campaign}, {}}, {}, {}};
        // The tally is given classes without reasons, so the commonest reason has to be set by
        // hand.
        report.summary.end.unjudged_reason = reasons.commonest();
        for (std::uint64_t i = 0; i < c.judged; ++i) report.summary.tally.add(3, met_run(RunClass::ViaStream));
        for (std::uint64_t i = 0; i < c.unjudged; ++i) report.summary.tally.add(3, RunClass::SetupFailure);
        EXPECT_EQ(unjudged_line(report.summary), c.line);
        const std::string text = final_report_text(report);
        // Joining the two texts checks that nothing stands between them. The bound counts judged
        // runs only: 98 of the 100 in the second case, not 100.
        EXPECT_NE(text.find(c.line + "0 violations in " + std::to_string(c.judged) + " runs"), std::string::npos)
            << text;
    }
}

TEST(CampaignReport, TheViolationLineAndTheEndOfTheReport) {
    const Campaign campaign{"c1", 42, "uniform", "stress", "/opt/my quarn", "2026-12-16T13:15:00Z", GapRange{0, 15}};
    NotedRun noted{duplicate_run(), campaign, "kept/c1/run-18", "kept/c1/run-18/run.json"};
    // The replay command names the record by its absolute path, so it works from another folder.
    // That path depends on where the test runs, so it is computed, not spelled out.
    const std::string record = shell_quoted(absolute_of("kept/c1/run-18/run.json"));
    // Run #18 is replayed with index 17, as indices start at 0. The product path has a space and
    // must come out quoted to stay one shell word.
    EXPECT_EQ(violation_block(noted, "violation: ", "  ", true),
              "violation: run #18: duplicate, hook +2.000 ms, kept in kept/c1/run-18\n"
              "  replay: stream_hook_race_stress --replay " +
                  record + " --index 17 -n 10 --product '/opt/my quarn'\n");
    // The end of the campaign is set to interrupted with one run in flight, which gives the "cut
    // short" line below.
    CampaignReport report{"", Summary{GapTally({0, 15}), {campaign}, {true, 1, std::nullopt, ""}}, {noted}, {}};
    count_run(report.summary, duplicate_run());
    const std::string text = final_report_text(report);
    // With 1 violation in 1 run the exact 95 % interval runs from 2.5 % to 100 %, since a single
    // violating run has probability p and p = 0.025 is the lower limit. The violation's lines are
    // indented further here than when printed alone.
    EXPECT_TRUE(
        text.ends_with("1 violation in 1 run (1 in which the claims met): p = 100.00 %, two-sided 95 % interval 2.50 % "
                       "to 100.00 %\n"
                       "interrupted: 1 run in flight was cut short and not counted\n"
                       "first violation:\n"
                       "  run #18: duplicate, hook +2.000 ms, kept in kept/c1/run-18\n"
                       "    replay: stream_hook_race_stress --replay " +
                       record +
                       " --index 17 -n 10 "
                       "--product '/opt/my quarn'\n"))
        << text;

    CampaignReport unjudged{"", Summary{GapTally({0, 15}), {campaign}, {}}, {}, {}};
    // A single bound hit leaves no judged run, so the share is 1 of 1. No reason was set, so the
    // "most often" part is missing.
    unjudged.summary.tally.add(2, RunClass::BoundHit);
    EXPECT_TRUE(final_report_text(unjudged).ends_with(
        "other: 0 setup failures, 0 product failures, 1 bound hit (not judged)\n"
        "not judged: 1 of 1 runs (100.00 %)\n"
        "no run reached a verdict: nothing is proven\n"
        "exit status 3: every run was a setup failure, a product failure or a bound hit\n"));
}

TEST(ExplorationText, UnreachedSchedulesAreCountedApart) {
    ExplorationProgress progress{14, 7, 21, 19, 0, 2};
    // 19 ran and 2 could not be reached, which accounts for all 14 + 7 = 21, so the text may say
    // "every one".
    EXPECT_EQ(exploration_text(progress),
              "every one of the 21 one-hold interleavings of the listener's 14 and hook-check's 7 calls: 19 ran, 2 "
              "could not be reached: their call did not come before the claim ended; none broke exactly-once\n");
    // Now 17 + 2 = 19 of 21 are accounted for, so the claim of completeness goes and the reason is
    // "unfinished".
    progress.one_hold_judged = 17;
    progress.one_hold_violated = 3;
    EXPECT_EQ(exploration_text(progress),
              "one-hold interleavings of the listener's 14 and hook-check's 7 calls: 17 of 21 ran, 2 could not be "
              "reached; 3 broke exactly-once\n");
    EXPECT_EQ(incompleteness_reason(progress), "unfinished");
}

}  // namespace
}  // namespace stress
