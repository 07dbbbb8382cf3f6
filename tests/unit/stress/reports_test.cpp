// The texts the stress program writes: the final table, the JSON records and
// their merge, the chart, the progress line and a kept run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stress/plan/product_files_copy.hpp"
#include "stress/records/campaign_codec.hpp"
#include "stress/records/kept_run.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/records/summary_merging.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "stress/records/types/campaign.hpp"
#include "stress/report/campaign_report.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/progress_line.hpp"
#include "stress/report/svg_chart.hpp"
#include "tests/support/scratch_folder.hpp"

namespace stress {
namespace {

// One run of this kind; `met`: its claims met.
ClassCounts one_run(RunClass run_class, bool met) {
    ClassCounts counts;
    counts.add(run_class);
    // The class alone does not mark the run as contended; that count is added beside it, and the
    // bound is later taken over it.
    if (met) counts.add_contended();
    return counts;
}

// 1,203 runs, the claims met in every other clean run and in both violations.
GapTally sample_tally() {
    // The range has 61 gaps, both ends included. Ten buckets cannot share them evenly, so the
    // first takes seven (0-6) and the others six.
    GapTally tally({0, 60});
    // 1,200 is 19 rounds of 61 and 41 more, so gaps 0 to 40 get 20 runs and gaps 41 to 60 get 19.
    // That is why bucket 7-12 holds 6 * 20 = 120 and bucket 43-48 holds 6 * 19 = 114.
    for (int i = 0; i < 1200; ++i) {
        // A multiple of 3 goes to hook-check, which gives 400 runs against 800 via the stream;
        // even numbers meet the claims, which gives 600.
        tally.add(static_cast<std::uint32_t>(i % 61),
                  one_run(i % 3 ? RunClass::ViaStream : RunClass::ViaHookCheck, i % 2 == 0));
    }
    // The violations land at gaps 2 and 5, both in the first bucket: 7 * 20 + 2 = 142 runs, of
    // which 70 + 2 = 72 met the claims.
    tally.add(2, one_run(RunClass::Duplicate, true));
    tally.add(5, one_run(RunClass::Lost, true));
    // Added by class alone, so it is a run in which the claims are not counted as met. It falls in
    // bucket 37-42: 4 * 20 + 2 * 19 + 1 = 119.
    tally.add(40, RunClass::SetupFailure);
    return tally;
}

TEST(FinalTable, BucketsTotalsOtherKindsAndTheBound) {
    // The setup failure counts in the 1,203 of the total row but not in the 1,202 judged runs. The
    // rate is taken over the runs in which the claims met: 2 / 602 = 0.33 %. Judged runs without
    // contention would make it look smaller.
    EXPECT_EQ(final_table(sample_tally()),
              "gap ms   runs  via stream  via hook-check  duplicate  lost  other  claims met\n"
              "0-6       142          93              47          1     1      0          72\n"
              "7-12      120          80              40          0     0      0          60\n"
              "13-18     120          80              40          0     0      0          60\n"
              "19-24     120          80              40          0     0      0          60\n"
              "25-30     120          80              40          0     0      0          60\n"
              "31-36     120          80              40          0     0      0          60\n"
              "37-42     119          79              39          0     0      1          59\n"
              "43-48     114          76              38          0     0      0          57\n"
              "49-54     114          76              38          0     0      0          57\n"
              "55-60     114          76              38          0     0      0          57\n"
              "-----------------------------------------------------------------------------\n"
              "total   1,203         800             400          1     1      1         602\n"
              "other: 1 setup failure, 0 product failures, 0 bound hits (not judged)\n"
              "2 violations in 1,202 runs (602 in which the claims met): p = 0.33 %, two-sided 95 % interval 0.040 % "
              "to 1.19 %\n");
}

TEST(FinalTable, NoViolationGivesTheUpperBoundOverTheRunsInWhichTheClaimsMet) {
    const auto last_line = [](const std::string& table) {
        // The search starts at size - 2 to step over the newline that ends the table; from the
        // last character it would find that newline and return an empty string. If the table is a
        // single line, npos + 1 is 0 and the whole text comes back.
        return table.substr(table.rfind('\n', table.size() - 2) + 1);
    };
    GapTally tally({0, 60});
    // 143 of 1,000 runs met the claims. With no violation the bound is 1 - 0.05^(1/143) = 2.07 %;
    // over all 1,000 runs it would be 0.30 %, which claims more than was tested.
    for (int i = 0; i < 1000; ++i) tally.add(30, one_run(RunClass::ViaStream, i < 143));
    const std::string table = final_table(tally);
    EXPECT_EQ(last_line(table),
              "0 violations in 1,000 runs (143 in which the claims met): p < 2.07 % (one-sided 95 % upper bound)\n");
    // Without unjudged runs the line that explains the "other" column is left out.
    EXPECT_EQ(table.find("other:"), std::string::npos);

    GapTally never_met({0, 60});
    // This overload of add takes a class alone and leaves the contended count at 0. With no
    // contended run there is no denominator for a bound, so the text must not print one.
    for (int i = 0; i < 60; ++i) never_met.add(30, RunClass::ViaStream);
    EXPECT_EQ(last_line(final_table(never_met)), "the claims never met in 60 runs: nothing is proven about the race\n");

    // A record that does not say in which runs the claims met: no such column, and the bound says over what it is.
    TableRows unknown = table_rows(tally);
    // The rows still carry the 143 contended runs from the tally; the flag alone must keep them
    // out of the text. The bound then falls back to all 1,000 runs and says so.
    unknown.contention_known = false;
    const std::string old_table = final_table(unknown);
    EXPECT_EQ(old_table.find("claims met  "), std::string::npos) << old_table;
    EXPECT_EQ(last_line(old_table),
              "0 violations in 1,000 runs: p < 0.30 % (one-sided 95 % upper bound); the records do not say in how "
              "many of these runs the claims met\n");
}

TEST(FinalTable, AStopAtTheFirstViolationGivesRunsToItInsteadOfAnInterval) {
    GapTally tally({0, 60});
    // 16 clean runs and one violation make the 17 passed below as the number of runs to the first
    // violation.
    for (int i = 0; i < 16; ++i) tally.add(30, RunClass::ViaStream);
    tally.add(3, RunClass::Duplicate);
    const std::string table = final_table(tally, 17);
    // Only the end is compared, since this test is about the closing line and not about the rows
    // above it.
    EXPECT_TRUE(table.ends_with(
        "stopped at the first violation: 1 violation after 17 runs (runs to the first violation: 17)\n"))
        << table;
}

TEST(JsonRecords, RunObjectParsesWithItsFields) {
    RunRecord record;
    record.index = 17;
    record.gap = std::chrono::milliseconds(23);
    record.observation.stage = race_check::RaceStage::Done;
    // The quotes in the body make sure that the writer escapes them: unescaped, the parse below
    // would throw.
    record.observation.body = "RACE_TOKEN_\"q\"";
    record.observation.stream_output = "RACE_TOKEN_\"q\"\n";
    record.observation.hook_output = "RACE_TOKEN_\"q\"\n";
    record.observation.send_exit_code = 0;
    record.observation.hook_exit_code = 0;
    // Stored in milliseconds, written in seconds: 612 becomes 0.612. The time of the finish stays
    // unset, so it must come out as null and not as 0.
    record.observation.send_exited = std::chrono::milliseconds(612);
    record.run_class = RunClass::Duplicate;
    const auto run = nlohmann::json::parse(run_json(record));
    EXPECT_EQ(run["type"], "run");
    EXPECT_EQ(run["index"], 17);
    EXPECT_EQ(run["gap_ms"], 23);
    EXPECT_EQ(run["class"], "duplicate");
    // The record sets no counts; they follow from the body and the two outputs, each of which
    // holds it once.
    EXPECT_EQ(run["stream_count"], 1);
    EXPECT_EQ(run["hook_count"], 1);
    EXPECT_EQ(run["stage"], "done");
    EXPECT_EQ(run["body"], "RACE_TOKEN_\"q\"");
    EXPECT_TRUE(run["failure"].is_null());
    EXPECT_EQ(run["bound_hit"], false);
    EXPECT_DOUBLE_EQ(run["seconds"]["send_exited"].get<double>(), 0.612);
    EXPECT_TRUE(run["seconds"]["finished"].is_null());

    record.failure = "info.json missing: no such file";
    // A missing exit code is written as null, so it cannot be mistaken for the exit code 0 that
    // the first half of the test sets.
    record.observation.hook_exit_code.reset();
    const auto failed = nlohmann::json::parse(run_json(record));
    EXPECT_EQ(failed["failure"], "info.json missing: no such file");
    EXPECT_TRUE(failed["hook_exit_code"].is_null());
}

// Strategy, product and gap range are the same for every id and seed. The merge tests rely on
// this: they change one of them at a time and expect an answer about that one.
Campaign sample_campaign(std::string id, std::uint64_t seed) {
    return {std::move(id),          seed,           "uniform", "stream_hook_race_stress --seed 42 -n 3", "/opt/quarn",
            "2026-12-16T13:15:00Z", GapRange{0, 60}};
}

TEST(JsonRecords, SummaryRoundTripsThroughTheLastSummaryLine) {
    Summary summary{sample_tally(), {sample_campaign("c1", 42)}, {true, 2, std::nullopt, ""}};
    // A run line stands before the summary, so the reader has to pass over other records to find
    // it.
    const std::string file = R"({"type":"run","index":0})"
                             "\n" +
                             summary_json(summary) + "\n";
    const auto parsed = nlohmann::json::parse(summary_json(summary));
    EXPECT_EQ(parsed["runs"], 1203);
    EXPECT_EQ(parsed["violations"], 2);
    EXPECT_EQ(parsed["buckets"].size(), 10u);
    // The bound is over the 602 runs in which the claims met.
    EXPECT_EQ(parsed["contended"], 602);
    EXPECT_EQ(parsed["totals"]["contended"], 602);
    EXPECT_EQ(parsed["buckets"][0]["contended"], 72);
    // The same bound as in the final table, as a fraction: 1.19 % is 0.0119. The tolerance leaves
    // room for the digits that the table rounds away.
    EXPECT_NEAR(parsed["bound"]["upper"].get<double>(), 0.0119, 0.0005);
    EXPECT_EQ(parsed["bound"]["kind"], "two_sided");
    EXPECT_EQ(parsed["interrupted"], true);
    EXPECT_EQ(parsed["seeds"], nlohmann::json::array({42}));

    const auto read = read_summary(RecordLines(file));
    // The result holds either a summary or the reason there is none. The streamed message is
    // evaluated only when the check fails, so std::get does not throw on the good path.
    ASSERT_TRUE(std::holds_alternative<Summary>(read)) << std::get<std::string>(read);
    const auto& back = std::get<Summary>(read);
    EXPECT_EQ(back.campaigns, summary.campaigns);
    EXPECT_EQ(back.end, summary.end);
    EXPECT_EQ(back.tally.range(), summary.tally.range());
    // Equal totals could hide runs that moved to another bucket, so the buckets are compared one
    // by one.
    for (std::size_t k = 0; k < back.tally.buckets().size(); ++k) {
        EXPECT_EQ(back.tally.buckets()[k].counts, summary.tally.buckets()[k].counts) << k;
    }
}

// A summary object as a writer before contention was counted wrote it.
std::string without_contention(const std::string& summary_line) {
    auto object = nlohmann::json::parse(summary_line);
    // The count is written in three places: the object, its totals and its buckets. All three have
    // to go, or the reader would still find a trace of it.
    object.erase("contended");
    object["totals"].erase("contended");
    for (auto& bucket : object["buckets"]) bucket.erase("contended");
    return object.dump();
}

TEST(JsonRecords, AnOlderSummaryGetsContentionFromItsRunsOrSaysItDoesNotKnow) {
    RunRecord duplicate;  // a violation: the claims met
    duplicate.gap = std::chrono::milliseconds(3);
    duplicate.run_class = RunClass::Duplicate;
    // The copy keeps the gap of 3 ms and differs in index and class, so contention is the one
    // thing the reader has to work out for it.
    RunRecord clean = duplicate;  // no times recorded: the claims are not known to have met
    clean.index = 1;
    clean.run_class = RunClass::ViaStream;
    Summary summary = empty_summary(sample_campaign("c9", 9));
    // count_run takes contention from the record itself, as the reader must do below when it has
    // the run lines.
    count_run(summary, duplicate);
    count_run(summary, clean);
    const std::string old_summary = without_contention(summary_json(summary));

    // The summary lacks the counts but the run lines are at hand, so contention is worked out
    // again: 1 for the duplicate, 0 for the clean run, the same totals as before the fields were
    // erased.
    const auto with_runs =
        read_summary(RecordLines(campaign_json(sample_campaign("c9", 9)) + "\n" + run_json(duplicate) + "\n" +
                                 run_json(clean) + "\n" + old_summary + "\n"));
    ASSERT_TRUE(std::holds_alternative<Summary>(with_runs)) << std::get<std::string>(with_runs);
    EXPECT_TRUE(std::get<Summary>(with_runs).contention_known);
    EXPECT_EQ(std::get<Summary>(with_runs).tally.totals(), summary.tally.totals());
    EXPECT_EQ(summary.tally.totals().contended(), 1u);

    // The same summary without its runs has nothing to count from, so the flag must turn false
    // instead of the count reading as 0.
    const auto alone = read_summary(RecordLines(old_summary + "\n"));
    ASSERT_TRUE(std::holds_alternative<Summary>(alone)) << std::get<std::string>(alone);
    EXPECT_FALSE(std::get<Summary>(alone).contention_known);
    // Null keeps "not known" apart from 0, which would say that the claims never met.
    EXPECT_TRUE(nlohmann::json::parse(summary_json(std::get<Summary>(alone)))["contended"].is_null());
    // A merge with a shard that does not know does not know either.
    std::vector<std::string> warnings;
    Summary other = summary;
    // Another id is needed, since a merge refuses a campaign that it already has.
    other.campaigns = {sample_campaign("c8", 8)};
    const auto merged = merge_summaries({{"a.json", std::get<Summary>(alone)}, {"b.json", other}}, warnings);
    ASSERT_TRUE(std::holds_alternative<Summary>(merged));
    EXPECT_FALSE(std::get<Summary>(merged).contention_known);
    // Not knowing the contention does not hide a violation: the duplicates still decide the exit
    // status.
    EXPECT_EQ(exit_status_of(std::get<Summary>(merged)), exit_violation);
}

TEST(JsonRecords, TheExplorationRoundTripsWithItsUnreachedHoldsAndUnseenClaims) {
    Summary summary{sample_tally(), {sample_campaign("c1", 42)}, {}};
    // The two rows are full values of the struct, and the expectations are asked of the same
    // value. The test therefore fixes that the JSON agrees with the struct, not what the numbers
    // should be.
    for (const ExplorationProgress& explored :
         {ExplorationProgress{14, 7, 21, 19, 0, 2}, ExplorationProgress{0, 7, 7, 0, 0, 0, true, false}}) {
        summary.exploration = explored;
        const auto object = nlohmann::json::parse(summary_json(summary))["exploration"];
        EXPECT_EQ(object["one_hold_unreached"], explored.one_hold_unreached);
        EXPECT_EQ(object["complete"], explored.complete());
        // A default-made json value is null, so a reason is expected only where unseen() holds.
        EXPECT_EQ(object["reason"], explored.unseen() ? nlohmann::json("listener_claim_unseen") : nlohmann::json());
        // The line is read back directly, without the search through a whole file that
        // read_summary does.
        EXPECT_EQ(summary_from_line(summary_json(summary)).exploration, explored);
    }
}

TEST(JsonRecords, UnreadableSummariesSayWhy) {
    // The first two rows have no summary to read and no campaign to rebuild one from; the last two
    // have a summary that lacks fields or holds no buckets. These must give an error and not an
    // empty summary.
    const struct {
        std::string text;
        std::string starts;
    } cases[] = {
        {R"({"type":"run","index":0})"
         "\n",
         "no summary object and no campaign object"},
        {"", "no summary object and no campaign object"},
        {R"({"type":"summary","gap_min_ms":0})", "malformed summary object: "},
        {R"({"type":"summary","gap_min_ms":0,"gap_max_ms":60,"seeds":[1],"buckets":[]})", "malformed summary object: "},
    };
    for (const auto& c : cases) {
        const auto read = read_summary(RecordLines(c.text));
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.text;
        // Just the start is compared, so the detail after the colon may change without breaking
        // the test.
        EXPECT_TRUE(std::get<std::string>(read).starts_with(c.starts)) << std::get<std::string>(read);
    }
}

TEST(JsonRecords, MergeAddsShardsAndKeepsTheirCampaigns) {
    // Four shards of 250 clean runs: 0 of 1,000, as one run of 1,000 would say.
    std::vector<Shard> shards;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        GapTally tally({0, 60});
        // 250 is 4 rounds of 61 and 6 more, so gaps 0 to 5 get five runs and the rest four. The
        // first bucket holds 6 * 5 + 4 = 34 runs per shard, which the check below multiplies by
        // the four shards.
        for (int i = 0; i < 250; ++i) tally.add(static_cast<std::uint32_t>(i % 61), one_run(RunClass::ViaStream, true));
        shards.push_back(
            {"s" + std::to_string(seed) + ".json", {tally, {sample_campaign("c" + std::to_string(seed), seed)}, {}}});
    }
    // One shard of the four ended early. The merged summary must carry this end, or the merge
    // would pass for a complete campaign.
    shards[2].summary.end = {true, 1, std::nullopt, ""};
    std::vector<std::string> warnings;
    const auto merged = merge_summaries(shards, warnings);
    ASSERT_TRUE(std::holds_alternative<Summary>(merged));
    const auto& summary = std::get<Summary>(merged);
    EXPECT_EQ(summary.campaigns.size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(summary_json(summary))["seeds"], nlohmann::json::array({1, 2, 3, 4}));
    EXPECT_EQ(summary.tally.totals().total(), 1000u);
    EXPECT_EQ(summary.tally.buckets()[0].counts[RunClass::ViaStream], 4u * 34);
    EXPECT_EQ(summary.end, (CampaignEnd{true, 1, std::nullopt, ""}));
    // The shards ran against the same product, so there is nothing to warn of.
    EXPECT_TRUE(warnings.empty());
    const std::string table = final_table(summary.tally);
    EXPECT_NE(
        table.find(
            "0 violations in 1,000 runs (1,000 in which the claims met): p < 0.30 % (one-sided 95 % upper bound)"),
        std::string::npos)
        << table;
}

TEST(JsonRecords, MergeRefusesARepeatedCampaignAnotherStrategyOrGapAndWarnsOfAnotherProduct) {
    const auto shard = [](std::string file, Campaign campaign) {
        // The tally takes its range from the campaign, so a shard agrees with itself and a
        // mismatch can come only from the pair. No runs are added, as the checks do not depend on
        // them.
        return Shard{std::move(file), {GapTally(campaign.gap), {campaign}, {}}};
    };
    Campaign other_strategy = sample_campaign("c2", 2);
    other_strategy.strategy = "aligned";
    Campaign other_gap = sample_campaign("c3", 3);
    other_gap.gap = {0, 10};
    Campaign other_product = sample_campaign("c4", 4);
    other_product.product = "/opt/quarn-2";
    // The second shard is at odds with a.json in one respect per row. A repeated id would count
    // the same runs twice, and another strategy or gap range would mix unlike runs, so those are
    // refused; another product gives a warning and still merges.
    const struct {
        Shard second;
        std::string outcome;  // the error, or "" for a merge
        std::vector<std::string> warnings;
    } cases[] = {
        {shard("b.json", sample_campaign("c1", 1)), "'b.json' repeats campaign c1", {}},
        {shard("b.json", other_strategy), "'a.json' used strategy uniform but 'b.json' used aligned", {}},
        {shard("b.json", other_gap), "'a.json' used --gap 0..60 but 'b.json' used --gap 0..10", {}},
        {shard("b.json", other_product), "", {"'a.json' ran against /opt/quarn but 'b.json' against /opt/quarn-2"}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so a warning from one row cannot leak into the next.
        std::vector<std::string> warnings;
        const auto merged = merge_summaries({shard("a.json", sample_campaign("c1", 1)), c.second}, warnings);
        if (c.outcome.empty()) {
            EXPECT_TRUE(std::holds_alternative<Summary>(merged));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(merged)) << c.outcome;
            EXPECT_EQ(std::get<std::string>(merged), c.outcome);
        }
        EXPECT_EQ(warnings, c.warnings);
    }
    std::vector<std::string> warnings;
    // With no shards there is no range or campaign to start from, so the answer is an error text.
    EXPECT_TRUE(std::holds_alternative<std::string>(merge_summaries({}, warnings)));
}

TEST(JsonRecords, AFileWithoutSummaryIsRebuiltFromItsCampaignAndRuns) {
    RunRecord duplicate;
    duplicate.index = 0;
    // Gaps 3 and 60 fall in the first and the last bucket, so the checks at the end show that the
    // rebuilt tally uses the campaign's range of 0 to 60.
    duplicate.gap = std::chrono::milliseconds(3);
    duplicate.run_class = RunClass::Duplicate;
    RunRecord clean = duplicate;
    clean.index = 1;
    clean.gap = std::chrono::milliseconds(60);
    clean.run_class = RunClass::ViaStream;
    // The last line breaks off inside a key and is not valid JSON. It must be passed over without
    // losing the two whole runs before it, so the total is 2 and not 3.
    const std::string file = campaign_json(sample_campaign("c9", 9)) + "\n" + run_json(duplicate) + "\n" +
                             run_json(clean) + "\n" + R"({"type":"run","index":2,"gap)";  // cut short by a kill
    const auto read = read_summary(RecordLines(file));
    ASSERT_TRUE(std::holds_alternative<Summary>(read)) << std::get<std::string>(read);
    const auto& summary = std::get<Summary>(read);
    // No summary line was reached, so the rebuilt summary counts as interrupted.
    EXPECT_TRUE(summary.end.interrupted);
    EXPECT_EQ(summary.campaigns, std::vector<Campaign>{sample_campaign("c9", 9)});
    EXPECT_EQ(summary.tally.totals().total(), 2u);
    EXPECT_EQ(summary.tally.buckets()[0].counts[RunClass::Duplicate], 1u);
    EXPECT_EQ(summary.tally.buckets().back().counts[RunClass::ViaStream], 1u);
}

TEST(SvgChart, OneStackedBarPartPerCountAndALegend) {
    GapTally tally({0, 60});
    // Three bars: gap 0 has two parts, gap 30 one and gap 60 one, which makes the four parts
    // counted below.
    tally.add(0, RunClass::ViaStream);
    tally.add(0, RunClass::Duplicate);
    tally.add(60, RunClass::Lost);
    tally.add(30, RunClass::SetupFailure);  // drawn as "other"
    const std::string svg = svg_chart(tally);
    const auto count = [&](std::string_view needle) {
        std::size_t found = 0;
        // The search goes on one character after a hit, and npos ends it, so an absent text gives
        // 0.
        for (auto at = svg.find(needle); at != std::string::npos; at = svg.find(needle, at + 1)) ++found;
        return found;
    };
    EXPECT_TRUE(
        svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    // Background, five legend swatches, four bar parts.
    EXPECT_EQ(count("<rect "), 1u + 5 + 4);
    // The angle brackets tie a label to the whole text of an element: ">0<" matches the tick but
    // not the bucket ">0-6<". A count of 1 also catches a label drawn twice.
    for (const char* label :
         {">via stream<", ">via hook-check<", ">duplicate<", ">lost<", ">other (not judged)<", ">runs<",
          ">gap between send and hook-check (ms)<", ">0-6<", ">55-60<", ">50 %<", ">100 %<"}) {
        EXPECT_EQ(count(label), 1u) << label;
    }
    // Count ticks at whole steps: 0, 1 and 2 runs.
    for (const char* tick : {">0<", ">1<", ">2<"}) EXPECT_EQ(count(tick), 1u) << tick;

    GapTally unjudged({0, 60});
    // A product failure is not judged, so the chart has no share to draw and says so in words.
    unjudged.add(10, RunClass::ProductFailure);
    EXPECT_NE(svg_chart(unjudged).find("No run reached a verdict"), std::string::npos);
}

TEST(ProgressLine, TextByRunCountAndByDuration) {
    ProgressSnapshot snapshot;
    snapshot.done = 30;
    snapshot.total = 200;
    snapshot.elapsed = std::chrono::seconds(10);
    snapshot.counts.add(RunClass::Duplicate, 2);
    snapshot.counts.add(RunClass::SetupFailure);
    // 30 runs in 10 s are 3.0 per second. The 170 runs left take 56.67 s, shown as 56: the
    // fraction is cut, not rounded.
    EXPECT_EQ(progress_text(snapshot),
              "30/200 runs, 3.0 runs/s, violations: 2 duplicate, 0 lost, other: 1, about 56 s left");
    // Narrower: the rate goes, then the labels, then the time left, then the words are cut.
    const struct {
        std::size_t columns;
        std::string text;
    } narrower[] = {
        {79, "30/200 runs, violations: 2 duplicate, 0 lost, other: 1, about 56 s left"},
        {60, "30/200 runs, 2 duplicate, 0 lost, 1 other, about 56 s left"},
        {50, "30/200 runs, 2 duplicate, 0 lost, 1 other"},
        {39, "30/200, 2 dup, 0 lost, 1 other"},
        {20, "30/200, 2 dup, 0 los"},
    };
    for (const auto& c : narrower) EXPECT_EQ(progress_text(snapshot, c.columns), c.text) << c.columns;
    // Without a total the time left comes from the duration: 10 min less 10 s. It does not depend
    // on the rate, so the text has no "about".
    snapshot.total.reset();
    snapshot.duration = std::chrono::minutes(10);
    EXPECT_EQ(progress_text(snapshot),
              "30 runs, 3.0 runs/s, violations: 2 duplicate, 0 lost, other: 1, 9 min 50 s left");
    snapshot.duration.reset();
    snapshot.total = 10;
    // Nothing is done yet, so the rate is 0 and an estimate would divide by it; the text must say
    // that the time is unknown.
    snapshot.done = 0;
    EXPECT_EQ(progress_text(snapshot),
              "0/10 runs, 0.0 runs/s, violations: 2 duplicate, 0 lost, other: 1, time left unknown");
    // 3,725 s is 1 h 2 min 5 s. From an hour on the seconds are dropped and the minutes take two
    // digits.
    EXPECT_EQ(time_text(std::chrono::seconds(3725)), "1 h 02 min");
}

TEST(ProgressLine, RedrawnOnATerminalPlainEveryIntervalElsewhere) {
    // The two sinks hold references to these strings, so the strings are declared first and are
    // destroyed after the progress lines.
    std::string terminal_out, plain_out;
    ProgressLine terminal(true, [&](std::string_view text) { terminal_out += text; });
    ProgressLine plain(
        false, [&](std::string_view text) { plain_out += text; }, 80, std::chrono::seconds(5));
    ProgressSnapshot snapshot;
    snapshot.total = 100;
    // The time comes from the snapshot and not from a clock, so twelve seconds pass at once and
    // the output is the same on every machine.
    for (int second = 1; second <= 12; ++second) {
        snapshot.elapsed = std::chrono::seconds(second);
        snapshot.done = static_cast<std::uint64_t>(second);
        terminal.show(snapshot);
        plain.show(snapshot);
    }
    terminal.finish();
    plain.finish();
    // With a 5 s interval the plain form writes at 5 s and 10 s; the next would be due at 15 s.
    // finish() adds no line of its own. At 5 s there are 95 runs left at 1 per second: 1 min 35 s.
    EXPECT_EQ(plain_out,
              "5/100 runs, 1.0 runs/s, violations: 0 duplicate, 0 lost, other: 0, about 1 min 35 s left\n"
              "10/100 runs, 1.0 runs/s, violations: 0 duplicate, 0 lost, other: 0, about 1 min 30 s left\n");
    // A carriage return and the erase sequence clear the old text before a draw, or the tail of a
    // longer line would stay visible. finish() sends them once more, so the terminal line is left
    // empty for what is printed next.
    EXPECT_TRUE(terminal_out.starts_with("\r\x1b[K1/100 runs,"));
    EXPECT_TRUE(terminal_out.ends_with("left\r\x1b[K"));
    EXPECT_EQ(terminal_out.find('\n'), std::string::npos);
}

TEST(ProgressLine, ALineAboveIsWrittenWholeAndTheProgressDrawnAgainBelowIt) {
    std::string terminal_out, plain_out;
    ProgressLine terminal(
        true, [&](std::string_view text) { terminal_out += text; }, 40);
    ProgressLine plain(false, [&](std::string_view text) { plain_out += text; });
    ProgressSnapshot snapshot;
    snapshot.total = 9;
    snapshot.done = 1;
    terminal.show(snapshot);
    // Drops the first draw, so what follows is the output of above() alone.
    terminal_out.clear();
    terminal.above("violation: run 3");
    plain.above("violation: run 3");
    // The progress line is erased, the message gets a line to itself, and the last snapshot is
    // drawn again from memory. At 40 columns it takes the form with short labels, 38 characters
    // long.
    EXPECT_EQ(terminal_out, "\r\x1b[Kviolation: run 3\n1/9 runs, 0 duplicate, 0 lost, 0 other");
    // Elsewhere there is no line to erase or draw again, so just the message and its newline come
    // out.
    EXPECT_EQ(plain_out, "violation: run 3\n");
}

TEST(KeptRun, FolderHoldsTheBodyBothOutputsTheRunWithItsCampaignAndTheTimeline) {
    const shr_test::ScratchFolder scratch;
    RunRecord record;
    record.index = 4;
    record.observation.body = "RACE_TOKEN_k";
    record.observation.stream_output = "RACE_TOKEN_k\n";
    record.observation.hook_output = "RACE_TOKEN_k\n";
    record.run_class = RunClass::Duplicate;
    // The folder "kept" does not exist yet, so keep_run has to create the path as well as the
    // run's own folder.
    const auto kept = keep_run((scratch.path() / "kept").string(), record, sample_campaign("c7", 7));
    ASSERT_TRUE(kept) << kept.error().describe();
    const auto folder = scratch.path() / "kept" / "run-5";  // index 4 is run #5
    EXPECT_EQ(kept_run_folder((scratch.path() / "kept").string(), 4), folder.string());
    // The body in the record has no newline, but the file ends with one; the two outputs had
    // theirs already and must not gain a second.
    EXPECT_EQ(shr_test::read_bytes(folder / "body.txt"), "RACE_TOKEN_k\n");
    EXPECT_EQ(shr_test::read_bytes(folder / "stream.txt"), "RACE_TOKEN_k\n");
    EXPECT_EQ(shr_test::read_bytes(folder / "hook-check.txt"), "RACE_TOKEN_k\n");
    const auto run = nlohmann::json::parse(shr_test::read_bytes(folder / "run.json"));
    EXPECT_EQ(run["class"], "duplicate");
    // The campaign is written into the run's own object, so the folder still says where it came
    // from when it is moved away from the record file.
    EXPECT_EQ(run["campaign"]["campaign_id"], "c7");
    EXPECT_EQ(run["campaign"]["seed"], 7);
    EXPECT_TRUE(shr_test::read_bytes(folder / "timeline.svg").starts_with("<?xml"));
}

TEST(KeptRun, TheProductsFilesAreCopiedUpToTheCapAndWhatIsLeftOutIsNamed) {
    const shr_test::ScratchFolder scratch;
    const auto agent = scratch.path() / "agent";
    std::filesystem::create_directories(agent / "inbox");
    std::filesystem::create_directories(agent / "claimed" / "deep");
    shr_test::write_bytes(agent / "info.json", "{\"session_id\":\"s\"}");  // 18 bytes
    shr_test::write_bytes(agent / "inbox" / "big.msg", std::string(40, 'x'));
    shr_test::write_bytes(agent / "claimed" / "deep" / "a.msg", "12345");
    // A folder without files would be lost if only files were listed, so it is checked on its own
    // below.
    std::filesystem::create_directories(agent / "empty");

    // cap -> the files copied (in the order of their paths) and those left out
    struct Case {
        std::size_t cap;
        std::vector<std::string> copied;
        std::vector<std::string> left_out;
    };
    // The sizes are 5, 40 and 18 bytes in path order. At 23 the first fits, the second would make
    // 45 and is passed over, and the third makes exactly 23. So the cap is inclusive, and a file
    // left out uses none of it. At 22 the third no longer fits.
    const Case cases[] = {
        {1024, {"claimed/deep/a.msg", "inbox/big.msg", "info.json"}, {}},
        {23, {"claimed/deep/a.msg", "info.json"}, {"inbox/big.msg (40 bytes): past the 23 bytes cap"}},
        {22,
         {"claimed/deep/a.msg"},
         {"inbox/big.msg (40 bytes): past the 22 bytes cap", "info.json (18 bytes): past the 22 bytes cap"}},
        {0,
         {},
         {"claimed/deep/a.msg (5 bytes): past the 0 bytes cap", "inbox/big.msg (40 bytes): past the 0 bytes cap",
          "info.json (18 bytes): past the 0 bytes cap"}},
    };
    for (const auto& c : cases) {
        const ProductFiles copied = copy_product_files(agent.string(), c.cap);
        std::vector<std::string> paths;
        for (const auto& file : copied.files) paths.push_back(file.path);
        EXPECT_EQ(paths, c.copied) << c.cap;
        EXPECT_EQ(copied.left_out, c.left_out) << c.cap;
    }
    // Folders cost nothing against the cap: with a cap of 0 all four are still listed, the nested
    // and the empty one included.
    EXPECT_EQ(copy_product_files(agent.string(), 0).folders,
              (std::vector<std::string>{"claimed", "claimed/deep", "empty", "inbox"}));
    // A missing folder is no failure of the copy; it is reported as a single entry among what was
    // left out.
    const ProductFiles none = copy_product_files((scratch.path() / "absent").string());
    EXPECT_TRUE(none.files.empty());
    ASSERT_EQ(none.left_out.size(), 1u);
    EXPECT_TRUE(none.left_out[0].starts_with("the whole folder: ")) << none.left_out[0];

    // Kept with the run: product/ as the agent's folder held it, and a note of what was left out.
    RunRecord record;
    record.index = 0;
    record.run_class = RunClass::Duplicate;
    // The cap of 23 gives both copied files and one left out, so the kept folder must show both
    // sides.
    record.product_files = std::make_shared<const ProductFiles>(copy_product_files(agent.string(), 23));
    const auto kept = keep_run((scratch.path() / "kept").string(), record, sample_campaign("c8", 8));
    ASSERT_TRUE(kept) << kept.error().describe();
    const auto folder = scratch.path() / "kept" / "run-1";
    EXPECT_EQ(shr_test::read_bytes(folder / "product" / "claimed" / "deep" / "a.msg"), "12345");
    EXPECT_EQ(shr_test::read_bytes(folder / "product" / "info.json"), "{\"session_id\":\"s\"}");
    EXPECT_FALSE(std::filesystem::exists(folder / "product" / "inbox" / "big.msg"));
    // The empty folder is made again too, so product/ has the same shape as the agent's folder.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "product" / "empty"));
    // The note repeats the copy's own text, so a reader of the folder can tell a file that was
    // left out from one that was not there.
    EXPECT_EQ(shr_test::read_bytes(folder / "product-left-out.txt"),
              "Left out of product/:\ninbox/big.msg (40 bytes): past the 23 bytes cap\n");
}

}  // namespace
}  // namespace stress
