// The range the uniform strategy draws its pause between send's exit and
// hook-check's start from, and the range a campaign's runs are tallied over.
#pragma once

#include <cstdint>

namespace stress {

// Gaps in whole milliseconds, both ends included.
struct GapRange {
    std::uint32_t min_ms = 0;
    std::uint32_t max_ms = 60;
    bool operator==(const GapRange&) const = default;
};

}  // namespace stress
