// The tally of runs by gap bucket: its buckets and its merge.
#include "stress/report/gap_tally.hpp"

#include <gtest/gtest.h>

namespace stress {
namespace {

// Checks how a gap range is cut into buckets, how a gap finds its bucket, and how two tallies are
// added together. Merging adds counts by bucket position, so it makes sense only when both tallies
// were built over the same range.
TEST(GapTally, TenEvenBucketsOverTheDefaultRange) {
    const GapTally tally({0, 60});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bounds;
    for (const auto& bucket : tally.buckets()) bounds.emplace_back(bucket.first_ms, bucket.last_ms);
    EXPECT_EQ(bounds,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                  {0, 6}, {7, 12}, {13, 18}, {19, 24}, {25, 30}, {31, 36}, {37, 42}, {43, 48}, {49, 54}, {55, 60}}));
    // The range holds 61 gaps for ten buckets, so the first takes 7 and the others 6; the loop
    // tries each gap against the bounds of its bucket.
    for (std::uint32_t gap = 0; gap <= 60; ++gap) {
        const auto& bucket = tally.buckets()[tally.bucket_of(gap)];
        EXPECT_TRUE(bucket.first_ms <= gap && gap <= bucket.last_ms) << gap;
    }
}

TEST(GapTally, NarrowRangesGetOneBucketPerGap) {
    EXPECT_EQ(GapTally({5, 5}).buckets().size(), 1u);
    EXPECT_EQ(bucket_label(GapTally({5, 5}).buckets()[0]), "5");
    EXPECT_EQ(GapTally({0, 3}).buckets().size(), 4u);
    EXPECT_EQ(bucket_label(GapTally({0, 60}).buckets()[1]), "7-12");
}

TEST(GapTally, CountsMergeBucketByBucketOnlyOverTheSameRange) {
    // Gaps 0 and 3 share the first bucket, 59 and 60 the last, so after the merge each of these
    // holds one run from either tally.
    GapTally first({0, 60}), second({0, 60});
    first.add(0, RunClass::ViaStream);
    first.add(60, RunClass::Duplicate);
    second.add(3, RunClass::Lost);
    second.add(59, RunClass::SetupFailure);
    ASSERT_TRUE(first.merge(second));
    EXPECT_EQ(first.buckets()[0].counts.total(), 2u);
    EXPECT_EQ(first.buckets()[9].counts.total(), 2u);
    const ClassCounts totals = first.totals();
    EXPECT_EQ(totals.total(), 4u);
    EXPECT_EQ(totals.violations(), 2u);
    EXPECT_EQ(totals.other(), 1u);
    // A refused merge must leave the tally as it was, which the comparison with the earlier totals
    // shows.
    EXPECT_FALSE(first.merge(GapTally({0, 50})));
    EXPECT_EQ(first.totals(), totals);
}

}  // namespace
}  // namespace stress
