// The summary record: its line byte for byte, and read back whole.
#include "stress/records/summary_codec.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "stress/records/campaign_codec.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

Summary codec_summary() {
    Campaign campaign;
    campaign.id = "c1";
    campaign.seed = 3;
    campaign.started = "2026-12-16T13:05:09Z";
    campaign.gap = {0, 1};
    Summary summary{GapTally(campaign.gap), {campaign}, {}};
    summary.tally.add(0, RunClass::ViaStream);
    summary.tally.add(1, RunClass::Duplicate);
    summary.end.runs_to_first_violation = 2;
    return summary;
}

TEST(SummaryCodec, WritesTheLineByteForByte) {
    const std::string counts_zero = R"("lost":0,"setup_failure":0,"product_failure":0,"bound_hit":0,"contended":0)";
    EXPECT_EQ(summary_json(codec_summary()),
              R"({"type":"summary","campaigns":[{"campaign_id":"c1","seed":3,"strategy":"uniform","command_line":"",)"
              R"("product":"","started":"2026-12-16T13:05:09Z","gap_min_ms":0,"gap_max_ms":1}],)"
              R"("gap_min_ms":0,"gap_max_ms":1,"seeds":[3],"runs":2,"violations":1,"contended":0,)"
              R"("interrupted":false,"in_flight_dropped":0,"runs_to_first_violation":2,)"
              R"("totals":{"via_stream":1,"via_hook_check":0,"duplicate":1,)" +
                  counts_zero + R"(},"buckets":[{"first_ms":0,"last_ms":0,"via_stream":1,"via_hook_check":0,)" +
                  R"("duplicate":0,)" + counts_zero +
                  R"(},{"first_ms":1,"last_ms":1,"via_stream":0,"via_hook_check":0,"duplicate":1,)" + counts_zero +
                  R"(}],"bound":{"kind":"none","confidence":0.95,"estimate":0,"lower":0,"upper":1}})");
}

TEST(SummaryCodec, ReadsBackWhatItWrote) {
    Summary summary = codec_summary();
    summary.exploration = ExplorationProgress{4, 5, 9, 3, 1, 2, true, false};
    const Summary back = summary_from_line(summary_json(summary));
    EXPECT_EQ(back.campaigns, summary.campaigns);
    EXPECT_EQ(back.tally.totals(), summary.tally.totals());
    EXPECT_EQ(back.end.runs_to_first_violation, 2U);
    EXPECT_EQ(back.exploration, summary.exploration);
    EXPECT_TRUE(back.contention_known);
}

TEST(SummaryCodec, BucketsThatDoNotFitTheGapRangeAreMalformed) {
    auto object = nlohmann::json::parse(summary_json(codec_summary()));
    object["gap_max_ms"] = 40;
    try {
        summary_from_json(object);
        ADD_FAILURE() << "buckets of another range were read";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "the buckets do not fit the gap range");
    }
}

TEST(JsonRecords, SummaryRoundTripsThroughTheLastSummaryLine) {
    Summary summary{sample_tally(), {sample_campaign("c1", 42)}, {true, 2, std::nullopt, ""}};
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
    EXPECT_NEAR(parsed["bound"]["upper"].get<double>(), 0.0119, 0.0005);
    EXPECT_EQ(parsed["bound"]["kind"], "two_sided");
    EXPECT_EQ(parsed["interrupted"], true);
    EXPECT_EQ(parsed["seeds"], nlohmann::json::array({42}));

    const auto read = read_summary(RecordLines(file));
    ASSERT_TRUE(std::holds_alternative<Summary>(read)) << std::get<std::string>(read);
    const auto& back = std::get<Summary>(read);
    EXPECT_EQ(back.campaigns, summary.campaigns);
    EXPECT_EQ(back.end, summary.end);
    EXPECT_EQ(back.tally.range(), summary.tally.range());
    for (std::size_t k = 0; k < back.tally.buckets().size(); ++k) {
        EXPECT_EQ(back.tally.buckets()[k].counts, summary.tally.buckets()[k].counts) << k;
    }
}

TEST(JsonRecords, TheExplorationRoundTripsWithItsUnreachedHoldsAndUnseenClaims) {
    Summary summary{sample_tally(), {sample_campaign("c1", 42)}, {}};
    for (const ExplorationProgress& explored :
         {ExplorationProgress{14, 7, 21, 19, 0, 2}, ExplorationProgress{0, 7, 7, 0, 0, 0, true, false}}) {
        summary.exploration = explored;
        const auto object = nlohmann::json::parse(summary_json(summary))["exploration"];
        EXPECT_EQ(object["one_hold_unreached"], explored.one_hold_unreached);
        EXPECT_EQ(object["complete"], explored.complete());
        EXPECT_EQ(object["reason"], explored.unseen() ? nlohmann::json("listener_claim_unseen") : nlohmann::json());
        EXPECT_EQ(summary_from_line(summary_json(summary)).exploration, explored);
    }
}

}  // namespace
}  // namespace stress
