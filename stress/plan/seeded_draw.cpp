#include "stress/plan/seeded_draw.hpp"

namespace stress {

namespace {

// SplitMix64's finaliser: a fixed, platform-independent mix.
std::uint64_t mix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

}  // namespace

std::uint64_t seeded_draw(std::uint64_t seed, std::uint64_t index, std::uint64_t stream) {
    // Stream 0 keeps the draws the gaps have always had.
    return mix(mix(seed + stream * 0xd1b54a32d192ed03ULL) ^ index);
}

double seeded_fraction(std::uint64_t seed, std::uint64_t index, std::uint64_t stream) {
    // The top 53 bits: every such fraction is exact in a double.
    return static_cast<double>(seeded_draw(seed, index, stream) >> 11) * 0x1p-53;
}

}  // namespace stress
