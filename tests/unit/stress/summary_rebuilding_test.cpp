// A summary read from a --json file: rebuilt from its runs where it is missing or older, or why it cannot be.
#include "stress/records/summary_rebuilding.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "stress/records/campaign_codec.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/records/summary_merging.hpp"
#include "stress/report/campaign_report.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// A summary object as a writer before contention was counted wrote it.
std::string without_contention(const std::string& summary_line) {
    // The count stands in three places, the object itself, its totals and each bucket, and all
    // three are erased. A field left in one of them would make a half-old object that is neither
    // form.
    auto object = nlohmann::json::parse(summary_line);
    object.erase("contended");
    object["totals"].erase("contended");
    for (auto& bucket : object["buckets"]) bucket.erase("contended");
    return object.dump();
}

// One old summary line is read twice, first behind its campaign and runs, then alone. Only the
// first reading has something to count contention from; the second must keep the rest of the
// summary and admit the gap.
TEST(JsonRecords, AnOlderSummaryGetsContentionFromItsRunsOrSaysItDoesNotKnow) {
    RunRecord duplicate;  // a violation: the claims met
    duplicate.gap = std::chrono::milliseconds(3);
    duplicate.run_class = RunClass::Duplicate;
    // Copied from the violation, so the two runs share a gap and differ only in index and class.
    RunRecord clean = duplicate;  // no times recorded: the claims are not known to have met
    clean.index = 1;
    clean.run_class = RunClass::ViaStream;
    // This summary still has its contention count and serves as the reference for what the rebuilt
    // one must equal.
    Summary summary = empty_summary(sample_campaign("c9", 9));
    count_run(summary, duplicate);
    count_run(summary, clean);
    const std::string old_summary = without_contention(summary_json(summary));

    // The file holds the campaign, both runs and, last, the old summary, one object per line.
    const auto with_runs =
        read_summary(RecordLines(campaign_json(sample_campaign("c9", 9)) + "\n" + run_json(duplicate) + "\n" +
                                 run_json(clean) + "\n" + old_summary + "\n"));
    // The streamed std::get is evaluated only when the assertion fails. On success the variant
    // holds a Summary and asking it for the string would throw.
    ASSERT_TRUE(std::holds_alternative<Summary>(with_runs)) << std::get<std::string>(with_runs);
    EXPECT_TRUE(std::get<Summary>(with_runs).contention_known);
    EXPECT_EQ(std::get<Summary>(with_runs).tally.totals(), summary.tally.totals());
    // Pins the reference itself: the duplicate counts as one contended run and the clean run as
    // none. The comparison above therefore cannot hold merely because both sides are zero.
    EXPECT_EQ(summary.tally.totals().contended(), 1u);

    const auto alone = read_summary(RecordLines(old_summary + "\n"));
    ASSERT_TRUE(std::holds_alternative<Summary>(alone)) << std::get<std::string>(alone);
    EXPECT_FALSE(std::get<Summary>(alone).contention_known);
    // Not knowing survives being written out again as null, which a reader can tell from 0, a
    // count that found no contended run.
    EXPECT_TRUE(nlohmann::json::parse(summary_json(std::get<Summary>(alone)))["contended"].is_null());
    // A merge with a shard that does not know does not know either.
    std::vector<std::string> warnings;
    // The second shard keeps the full tally but stands under another campaign, so the merge gets
    // two different campaigns and not one campaign twice.
    Summary other = summary;
    other.campaigns = {sample_campaign("c8", 8)};
    const auto merged = merge_summaries({{"a.json", std::get<Summary>(alone)}, {"b.json", other}}, warnings);
    ASSERT_TRUE(std::holds_alternative<Summary>(merged));
    EXPECT_FALSE(std::get<Summary>(merged).contention_known);
    // The duplicate is still in the merged tally, so the exit status reports the violation whether
    // or not contention is known.
    EXPECT_EQ(exit_status_of(std::get<Summary>(merged)), exit_violation);
}

TEST(JsonRecords, UnreadableSummariesSayWhy) {
    // The first two inputs hold nothing to start from: a run without its campaign is not enough,
    // and neither is an empty file. The last two do have a summary object but with fields missing
    // or empty, and that is reported as malformed, not as absent.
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
        // Only the start is compared, so the detail after the colon may change its wording without
        // breaking the test.
        EXPECT_TRUE(std::get<std::string>(read).starts_with(c.starts)) << std::get<std::string>(read);
    }
}

TEST(JsonRecords, AFileWithoutSummaryIsRebuiltFromItsCampaignAndRuns) {
    RunRecord duplicate;
    duplicate.index = 0;
    duplicate.gap = std::chrono::milliseconds(3);
    duplicate.run_class = RunClass::Duplicate;
    RunRecord clean = duplicate;
    clean.index = 1;
    // The two gaps are chosen for the ends of the range: 3 ms falls in the first bucket and 60 ms,
    // the upper limit, in the last.
    clean.gap = std::chrono::milliseconds(60);
    clean.run_class = RunClass::ViaStream;
    const std::string file = campaign_json(sample_campaign("c9", 9)) + "\n" + run_json(duplicate) + "\n" +
                             run_json(clean) + "\n" + R"({"type":"run","index":2,"gap)";  // cut short by a kill
    // The third run's line has no closing quote, brace or newline. It must neither fail the
    // reading nor be counted.
    const auto read = read_summary(RecordLines(file));
    ASSERT_TRUE(std::holds_alternative<Summary>(read)) << std::get<std::string>(read);
    const auto& summary = std::get<Summary>(read);
    // No summary object closes the file, so the rebuilt summary is marked as that of an
    // interrupted campaign.
    EXPECT_TRUE(summary.end.interrupted);
    EXPECT_EQ(summary.campaigns, std::vector<Campaign>{sample_campaign("c9", 9)});
    // Two complete run lines give a total of 2; the cut one would have made it 3.
    EXPECT_EQ(summary.tally.totals().total(), 2u);
    EXPECT_EQ(summary.tally.buckets()[0].counts[RunClass::Duplicate], 1u);
    EXPECT_EQ(summary.tally.buckets().back().counts[RunClass::ViaStream], 1u);
}

}  // namespace
}  // namespace stress
