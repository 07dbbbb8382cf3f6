// The seeded sequence of gaps: the same for a seed, within its range and reaching both ends.
#include "stress/plan/gap_sequence.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace stress {
namespace {

std::vector<long long> gaps(std::uint64_t seed, GapRange range, int count) {
    std::vector<long long> sequence;
    for (int i = 0; i < count; ++i) sequence.push_back(gap_for_run(seed, static_cast<std::uint64_t>(i), range).count());
    return sequence;
}

TEST(GapSequence, SameSeedSameGapsOtherSeedOtherGaps) {
    EXPECT_EQ(gaps(7, {0, 60}, 50), gaps(7, {0, 60}, 50));
    EXPECT_NE(gaps(7, {0, 60}, 50), gaps(8, {0, 60}, 50));
}

TEST(GapSequence, FixedValuesForAKnownSeed) {
    // Pinned (computed apart from this code) so that a seed printed on one
    // machine replays the same gaps on another.
    EXPECT_EQ(gaps(1, {0, 60}, 6), (std::vector<long long>{2, 51, 52, 40, 1, 48}));
    EXPECT_EQ(gaps(12345, {0, 1000}, 4), (std::vector<long long>{199, 498, 19, 673}));
}

TEST(GapSequence, StaysInRangeAndReachesBothEnds) {
    const auto sequence = gaps(99, {3, 7}, 500);
    const std::set<long long> seen(sequence.begin(), sequence.end());
    EXPECT_EQ(seen, (std::set<long long>{3, 4, 5, 6, 7}));
    EXPECT_EQ(gaps(5, {4, 4}, 3), (std::vector<long long>{4, 4, 4}));
}

}  // namespace
}  // namespace stress
