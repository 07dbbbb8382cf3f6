// The recorder's counts, kept runs and first violations however the campaign ends.
#include "stress/records/campaign_recorder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "stress/report/campaign_report.hpp"
#include "stress/report/progress_line.hpp"
#include "stress/report/violation_block.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// A recorder writing to a string stream and a scratch folder.
struct RecorderFixture {
    shr_test::ScratchFolder scratch;
    std::ostringstream json;
    std::string progress;
    // The callback appends to this fixture's own string through `this`, so the fixture must stay
    // where it was built for as long as the line is used.
    ProgressLine line{false, [this](std::string_view text) { progress += text; }};
    Campaign campaign{"c1", 1, "uniform", "stress", "/opt/quarn", "2026-12-16T13:15:00Z", GapRange{0, 60}};

    CampaignOutputs outputs() {
        CampaignOutputs out;
        // The recorder writes through this pointer into the fixture's stream, which therefore has
        // to outlive it. lines() reads that stream back, not a file.
        out.json = &json;
        out.json_file = "runs.json";
        out.keep_folder = (scratch.path() / "kept").string();
        return out;
    }
    std::vector<nlohmann::json> lines() {
        std::vector<nlohmann::json> parsed;
        std::istringstream in(json.str());
        // Each line has to be a whole JSON value by itself: parse throws on a partial one, and the
        // test fails.
        for (std::string text; std::getline(in, text);) parsed.push_back(nlohmann::json::parse(text));
        return parsed;
    }
};

// The index counts from 0 while reports number runs from 1, so run_of(1, ...) shows up as run #2.
RunRecord run_of(std::uint64_t index, RunClass run_class) {
    RunRecord record;
    record.index = index;
    record.run_class = run_class;
    return record;
}

TEST(CampaignRecorder, AnInterruptCountsTheRunsInFlightAndDropsThoseThatEndLater) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false);
    // Four runs start and two are recorded before the interrupt, so 4 - 2 = 2 are in flight when
    // finish(true) is called.
    for (std::uint64_t i = 0; i < 4; ++i) recorder.started();
    recorder.record(run_of(0, RunClass::ViaStream));
    recorder.record(run_of(1, RunClass::Lost));
    EXPECT_EQ(recorder.finish(true), exit_violation);
    EXPECT_TRUE(recorder.stopping());
    recorder.record(run_of(2, RunClass::ViaStream));  // ended after the report: not counted
    // Only the first finish() reports and gives an exit status; a second call returns nullopt.
    EXPECT_EQ(recorder.finish(false), std::nullopt);

    const auto lines = f.lines();
    // Read after the late run and the second finish(), so the summary being last shows that
    // neither added a line behind it.
    ASSERT_EQ(lines.size(), 3u);
    const auto& summary = lines.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["runs"], 2);
    EXPECT_EQ(summary["interrupted"], true);
    EXPECT_EQ(summary["in_flight_dropped"], 2);
    // The 35 characters end inside the hook's offset, so its remaining digits and unit aren't
    // pinned. Starting at 0 also checks that nothing was printed before the violation.
    EXPECT_EQ(f.progress.substr(0, 35), "violation: run #2: lost, hook +0.00");
}

TEST(CampaignRecorder, KeepsEveryRunThatIsNotCleanUpToACapPerKind) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, true);
    std::uint64_t index = 0;
    // Indices 0 to 24 are all product failures, enough to go past the cap for one kind.
    for (int i = 0; i < 25; ++i) recorder.record(run_of(index++, RunClass::ProductFailure));
    recorder.record(run_of(index++, RunClass::ViaHookCheck));
    recorder.record(run_of(index++, RunClass::Duplicate));
    EXPECT_EQ(recorder.finish(false), exit_violation);
    std::size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(f.scratch.path() / "kept")) {
        (void)entry;
        ++kept;
    }
    // The failures fill their cap, the duplicate adds one under its own kind, and the clean
    // hook-check run adds none.
    EXPECT_EQ(kept, kept_per_class + 1);
    // The duplicate has index 26 and so folder run-27; the clean run before it would have been
    // run-26.
    EXPECT_TRUE(std::filesystem::exists(f.scratch.path() / "kept" / "run-27" / "timeline.svg"));
    EXPECT_FALSE(std::filesystem::exists(f.scratch.path() / "kept" / "run-26"));
    const auto summary = f.lines().back();
    // This is the violating run's number, with the 25 product failures before it counted in
    // although they were not judged.
    EXPECT_EQ(summary["runs_to_first_violation"], 27);
    EXPECT_EQ(summary["bound"]["kind"], "stopped_at_first_violation");
}

TEST(CampaignRecorder, RunsToTheFirstViolationGoByRunNumberWhateverOrderRunsEndIn) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, true);
    // Runs #8 and #10 end before run #7, the first violation by number; the
    // first violation seen (#10) is the eighth run to end.
    for (const std::uint64_t index : {0, 1, 2, 3, 4, 5, 7}) recorder.record(run_of(index, RunClass::ViaStream));
    recorder.record(run_of(9, RunClass::Duplicate));
    // Recorded after #10 has already broken the rule, and still counted: the recorder takes runs
    // until finish(), so an earlier number that ends late can replace the first violation.
    recorder.record(run_of(6, RunClass::Lost));
    EXPECT_EQ(recorder.finish(false), exit_violation);
    // Neither 10, the violation seen first, nor 8 or 9, the places in which the two violating runs
    // ended.
    EXPECT_EQ(f.lines().back()["runs_to_first_violation"], 7);
    EXPECT_NE(f.progress.find("violation: run #7"), std::string::npos) << f.progress;
}

TEST(CampaignRecorder, AnUnseenClaimIsAnnouncedOnceAndStaysSoWhateverOrderRunsEndIn) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false);
    RunRecord unseen = run_of(1, RunClass::ViaHookCheck);
    // The listener's claim gave no calls, so the total is 0 + 5 = 5, hook-check's alone. The first
    // flag is what sets this progress apart from the earlier run's.
    unseen.exploration = ExplorationProgress{0, 5, 5, 0, 0, 0, true, false};
    RunRecord earlier = run_of(0, RunClass::ViaStream);  // learned from before both claims were recorded
    earlier.exploration = ExplorationProgress{0, 5, 0, 0, 0, 0};
    recorder.record(unseen);
    // Ends later but carries older progress without the flag; it must not undo what the run before
    // it reported. The next run has no progress at all, and the last repeats the flag to show that
    // it is not announced twice.
    recorder.record(earlier);
    recorder.record(run_of(2, RunClass::ViaStream));
    recorder.record(unseen);
    (void)recorder.finish(false);
    EXPECT_EQ(count_of(f.progress,
                       "stream_hook_race_stress: the listener's claim cannot be seen at its calls: "
                       "strategy aligned for the rest of the campaign\n"),
              1u)
        << f.progress;
    // The summary still gives the reason although runs without the flag were recorded after it was
    // first seen.
    const auto explored = f.lines().back()["exploration"];
    EXPECT_EQ(explored["reason"], "listener_claim_unseen");
    EXPECT_EQ(explored["complete"], false);
}

TEST(CampaignRecorder, ShowsTheFirstViolationsAsTheyHappenThenOnlyCountsThem) {
    const struct {
        bool all_violations;
        std::size_t shown;
        std::size_t notes;  // the line that says later ones are only counted
    } cases[] = {{false, violations_shown, 1}, {true, 6, 0}};
    // Each case needs a fresh fixture, because the counts are taken over all the progress text.
    // Six duplicates are more than violations_shown, so the default case prints its note once,
    // while showing all of them leaves nothing to note.
    for (const auto& c : cases) {
        RecorderFixture f;
        CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false, c.all_violations);
        for (std::uint64_t i = 0; i < 6; ++i) recorder.record(run_of(i, RunClass::Duplicate));
        EXPECT_EQ(count_of(f.progress, "violation: run #"), c.shown) << f.progress;
        EXPECT_EQ(count_of(f.progress, "further violations are counted"), c.notes) << f.progress;
        EXPECT_EQ(recorder.finish(false), exit_violation);
    }
}

TEST(CampaignRecorder, NoJudgedRunIsExitStatusThree) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false);
    // A setup failure is recorded but is no verdict, so there are no judged runs to draw a bound
    // from.
    recorder.record(run_of(0, RunClass::SetupFailure));
    EXPECT_EQ(recorder.finish(false), exit_no_verdict);
    EXPECT_EQ(f.lines().back()["bound"]["kind"], "none");
}

}  // namespace
}  // namespace stress
