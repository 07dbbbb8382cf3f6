// The summary record: its line byte for byte, and read back whole.
#include "stress/records/summary_codec.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace stress {
namespace {

// Two runs in a range of 0 to 1 ms, one per millisecond, so each bucket holds a single run. The
// second run is the violation, hence runs_to_first_violation of 2.
Summary codec_summary() {
    Campaign campaign;
    campaign.id = "c1";
    campaign.seed = 3;
    campaign.started = "2026-12-16T13:05:09Z";
    campaign.gap = {0, 1};
    // The tally takes the campaign's own range, because the reader refuses buckets that do not fit
    // it.
    Summary summary{GapTally(campaign.gap), {campaign}, {}};
    summary.tally.add(0, RunClass::ViaStream);
    summary.tally.add(1, RunClass::Duplicate);
    summary.end.runs_to_first_violation = 2;
    return summary;
}

TEST(SummaryCodec, WritesTheLineByteForByte) {
    // The tail shared by the totals and both buckets; no run here counts as contended.
    const std::string counts_zero = R"("lost":0,"setup_failure":0,"product_failure":0,"bound_hit":0,"contended":0)";
    // Unset texts appear as empty strings, and the strategy is the Campaign's default. The bound
    // spans 0 to 1 with kind none, although there is one violation.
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
    // The six numbers all differ, so two fields swapped on the way would be noticed.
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
    // Only the outer range grows; the two buckets still end at 1 ms.
    object["gap_max_ms"] = 40;
    try {
        summary_from_json(object);
        // Reached only if nothing was thrown. An exception of another type passes the catch and
        // fails the test too.
        ADD_FAILURE() << "buckets of another range were read";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "the buckets do not fit the gap range");
    }
}

}  // namespace
}  // namespace stress
