#include "stress/plan/gap_sequence.hpp"

#include "stress/plan/seeded_draw.hpp"

namespace stress {

std::chrono::milliseconds gap_for_run(std::uint64_t seed, std::uint64_t run_index, GapRange range) {
    const std::uint64_t span = std::uint64_t{range.max_ms} - range.min_ms + 1;
    // The modulo's bias is below span / 2^64: nothing a run count can show.
    return std::chrono::milliseconds(range.min_ms + seeded_draw(seed, run_index) % span);
}

}  // namespace stress
