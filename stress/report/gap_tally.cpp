/*
 * Splits a gap range into adjoining buckets and counts runs by kind in each. The constructor fixes
 * the boundaries from the range alone, and bucket_of computes the inverse of the same formula, so
 * the two must change together.
 */
#include "stress/report/gap_tally.hpp"

#include <algorithm>

namespace stress {

namespace {

constexpr std::uint64_t most_buckets = 10;

// Both ends count, and 64 bits hold even the full 32-bit range. Needs min_ms <= max_ms.
std::uint64_t span_of(GapRange range) { return std::uint64_t{range.max_ms} - range.min_ms + 1; }

}  // namespace

std::string bucket_label(const GapBucket& bucket) {
    if (bucket.first_ms == bucket.last_ms) return std::to_string(bucket.first_ms);
    return std::to_string(bucket.first_ms) + "-" + std::to_string(bucket.last_ms);
}

GapTally::GapTally(GapRange range) : range_(range) {
    const std::uint64_t span = span_of(range);
    // No more buckets than gaps, so none is empty. For 0..60, bucket 1 starts at (61 + 9) / 10 =
    // 7.
    const std::uint64_t count = std::min(most_buckets, span);
    // Bucket k starts at min + ceil(k * span / count).
    const auto first = [&](std::uint64_t k) { return range.min_ms + (k * span + count - 1) / count; };
    for (std::uint64_t k = 0; k < count; ++k) {
        buckets_.push_back({static_cast<std::uint32_t>(first(k)), static_cast<std::uint32_t>(first(k + 1) - 1), {}});
    }
}

std::size_t GapTally::bucket_of(std::uint32_t gap_ms) const {
    // For 0..60, gap 6 gives 60 / 61 = 0 and gap 7 gives 70 / 61 = 1.
    const std::uint32_t gap = std::clamp(gap_ms, range_.min_ms, range_.max_ms);
    // The largest k whose first gap is not above `gap`.
    return static_cast<std::size_t>(std::uint64_t{gap - range_.min_ms} * buckets_.size() / span_of(range_));
}

void GapTally::add(std::uint32_t gap_ms, RunClass run_class) { buckets_[bucket_of(gap_ms)].counts.add(run_class); }

void GapTally::add(std::uint32_t gap_ms, const ClassCounts& counts) { buckets_[bucket_of(gap_ms)].counts += counts; }

bool GapTally::merge(const GapTally& other) {
    // Equal ranges imply equal buckets, so indexes match.
    if (other.range_ != range_) return false;
    for (std::size_t k = 0; k < buckets_.size(); ++k) buckets_[k].counts += other.buckets_[k].counts;
    return true;
}

ClassCounts GapTally::totals() const {
    ClassCounts sum;
    for (const auto& bucket : buckets_) sum += bucket.counts;
    return sum;
}

}  // namespace stress
