#include "runner/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using runner::siphash;
using runner::SipKey;

// The message 00 01 02 ... of `length` bytes.
std::string counting_bytes(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The published SipHash-2-4 reference outputs for the key 00 01 .. 0f (read
// little-endian) and the message 00 01 .. of each length. The lengths cover the
// empty message, a lone partial word, exactly one word, one word and a partial
// one, and the longest vector.
TEST(SipHash, TwoFourRoundsGiveTheReferenceVectors) {
    const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    const struct {
        std::size_t length;
        std::uint64_t expected;
    } vectors[] = {
        {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {7, 0xab0200f58b01d137ULL},
        {8, 0x93f5f5799a932462ULL},  {9, 0x9e0082df0ba9e4b0ULL},  {15, 0xa129ca6149be45e5ULL},
        {16, 0x3f2acc7f57c29bdbULL}, {63, 0x958a324ceb064572ULL},
    };
    for (const auto& vector : vectors) {
        EXPECT_EQ(siphash(counting_bytes(vector.length), key, 2, 4), vector.expected) << "length " << vector.length;
    }
}

// The one-three variant with the all-zero key; the values come from an
// independent implementation of the algorithm (a short Python script) that
// reproduces the two-four reference vectors above.
TEST(SipHash, OneThreeRoundsWithTheZeroKey) {
    EXPECT_EQ(runner::siphash13(""), 0xd1fba762150c532cULL);
    EXPECT_EQ(runner::siphash13(counting_bytes(15)), 0xf30eb725bb91c9eaULL);
    EXPECT_EQ(runner::siphash13(counting_bytes(16)), 0x8972188433a5c5b7ULL);
}

}  // namespace
