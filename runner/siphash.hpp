// SipHash over a byte string, with a 128-bit key and a chosen number of
// compression and finalisation rounds (SipHash-c-d).
#pragma once

#include <cstdint>
#include <string_view>

namespace runner {

// The key as two 64-bit halves, each read little-endian from the 16 key bytes.
struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-c-d of `message`.
std::uint64_t siphash(std::string_view message, SipKey key, int compression_rounds, int finalisation_rounds);

// SipHash-1-3 with the all-zero key: the hash of the shuffled check order.
std::uint64_t siphash13(std::string_view message);

}  // namespace runner
