// Runs counted by kind in gap buckets: at most ten buckets of whole
// milliseconds over the gap range, as even as integers allow (0..60 gives
// 0-6, 7-12, 13-18, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stress/records/types/classification.hpp"
#include "stress/records/types/gap_range.hpp"

namespace stress {

struct GapBucket {
    std::uint32_t first_ms = 0;
    std::uint32_t last_ms = 0;
    ClassCounts counts;
};

// "7-12", or "7" for a bucket of one gap.
std::string bucket_label(const GapBucket& bucket);

class GapTally {
public:
    explicit GapTally(GapRange range);

    void add(std::uint32_t gap_ms, RunClass run_class);
    void add(std::uint32_t gap_ms, const ClassCounts& counts);
    // Adds another tally's counts bucket by bucket; false (and nothing added)
    // when its gap range differs.
    bool merge(const GapTally& other);

    GapRange range() const { return range_; }
    const std::vector<GapBucket>& buckets() const { return buckets_; }
    std::vector<GapBucket>& buckets() { return buckets_; }
    ClassCounts totals() const;

    // The bucket a gap falls in (gaps outside the range: the nearest end's).
    std::size_t bucket_of(std::uint32_t gap_ms) const;

private:
    GapRange range_;
    std::vector<GapBucket> buckets_;
};

}  // namespace stress
