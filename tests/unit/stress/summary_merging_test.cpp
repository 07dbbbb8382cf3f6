// Shards' summaries merged into one: counts added, campaigns kept, mismatches refused or warned of.
#include "stress/records/summary_merging.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "stress/records/summary_codec.hpp"
#include "stress/report/final_table.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// Clean shards are merged and judged by the sum of their runs, which gives a tighter bound than
// any one shard could.
TEST(JsonRecords, MergeAddsShardsAndKeepsTheirCampaigns) {
    // Four shards of 250 clean runs: 0 of 1,000, as one run of 1,000 would say.
    std::vector<Shard> shards;
    // Each shard needs its own campaign id, as a repeated one is refused.
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        GapTally tally({0, 60});
        // 250 runs over 61 gaps give gaps 0 to 5 five runs each and the others four.
        for (int i = 0; i < 250; ++i) tally.add(static_cast<std::uint32_t>(i % 61), one_run(RunClass::ViaStream, true));
        shards.push_back(
            {"s" + std::to_string(seed) + ".json", {tally, {sample_campaign("c" + std::to_string(seed), seed)}, {}}});
    }
    // One interrupted shard with one dropped run must mark the merged end, though the other three
    // ended normally.
    shards[2].summary.end = {true, 1, std::nullopt, ""};
    std::vector<std::string> warnings;
    const auto merged = merge_summaries(shards, warnings);
    ASSERT_TRUE(std::holds_alternative<Summary>(merged));
    const auto& summary = std::get<Summary>(merged);
    EXPECT_EQ(summary.campaigns.size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(summary_json(summary))["seeds"], nlohmann::json::array({1, 2, 3, 4}));
    EXPECT_EQ(summary.tally.totals().total(), 1000u);
    // 34 per shard is six gaps of five runs and one of four, so the first bucket covers 0 to 6 ms.
    EXPECT_EQ(summary.tally.buckets()[0].counts[RunClass::ViaStream], 4u * 34);
    EXPECT_EQ(summary.end, (CampaignEnd{true, 1, std::nullopt, ""}));
    EXPECT_TRUE(warnings.empty());
    // With no violation the upper bound is 1 - 0.05^(1/1000), about 0.30 %. A single shard of 250
    // would allow about 1.19 %.
    const std::string table = final_table(summary.tally);
    EXPECT_NE(
        table.find(
            "0 violations in 1,000 runs (1,000 in which the claims met): p < 0.30 % (one-sided 95 % upper bound)"),
        std::string::npos)
        << table;
}

TEST(JsonRecords, MergeRefusesARepeatedCampaignAnotherStrategyOrGapAndWarnsOfAnotherProduct) {
    // The tally stays empty, so the outcome depends on the campaigns and not on any counts.
    const auto shard = [](std::string file, Campaign campaign) {
        return Shard{std::move(file), {GapTally(campaign.gap), {campaign}, {}}};
    };
    // Each variant changes one setting and has its own id, so a single check can answer for it.
    Campaign other_strategy = sample_campaign("c2", 2);
    other_strategy.strategy = "aligned";
    Campaign other_gap = sample_campaign("c3", 3);
    other_gap.gap = {0, 10};
    Campaign other_product = sample_campaign("c4", 4);
    other_product.product = "/opt/quarn-2";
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
        std::vector<std::string> warnings;
        // a.json comes first in the list and so first in each message that names both files.
        const auto merged = merge_summaries({shard("a.json", sample_campaign("c1", 1)), c.second}, warnings);
        if (c.outcome.empty()) {
            EXPECT_TRUE(std::holds_alternative<Summary>(merged));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(merged)) << c.outcome;
            EXPECT_EQ(std::get<std::string>(merged), c.outcome);
        }
        // Checked for refusals as well, which must leave no warning behind.
        EXPECT_EQ(warnings, c.warnings);
    }
    std::vector<std::string> warnings;
    // Merging no shards is an error and not an empty summary.
    EXPECT_TRUE(std::holds_alternative<std::string>(merge_summaries({}, warnings)));
}

}  // namespace
}  // namespace stress
