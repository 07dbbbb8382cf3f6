#include "stress/gap_sequence.hpp"

namespace stress {

namespace {

// SplitMix64's finaliser: a fixed, platform-independent mix, so a seed names
// the same gaps on every OS and standard library (the standard distributions
// are not specified bit for bit).
std::uint64_t mix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

}  // namespace

std::chrono::milliseconds gap_for_run(std::uint64_t seed, std::uint64_t run_index, GapRange range) {
    const std::uint64_t span = std::uint64_t{range.max_ms} - range.min_ms + 1;
    // The modulo's bias is below span / 2^64: nothing a run count can show.
    const std::uint64_t draw = mix(mix(seed) ^ run_index) % span;
    return std::chrono::milliseconds(range.min_ms + draw);
}

}  // namespace stress
