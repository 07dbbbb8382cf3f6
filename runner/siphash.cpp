/*
 * Computes a keyed 64-bit hash by absorbing the message in 8-byte words and then mixing the state
 * down to one value. shuffle_checks depends on its exact results for repeatable orders.
 */
#include "runner/siphash.hpp"

#include <bit>
#include <cstddef>

namespace runner {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    // The additions are meant to wrap modulo 2^64. Each step uses values changed by earlier ones,
    // so reordering them changes every hash.
    void rounds(int count) {
        for (int i = 0; i < count; ++i) {
            v0 += v1;
            v1 = std::rotl(v1, 13);
            v1 ^= v0;
            v0 = std::rotl(v0, 32);
            v2 += v3;
            v3 = std::rotl(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = std::rotl(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = std::rotl(v1, 17);
            v1 ^= v2;
            v2 = std::rotl(v2, 32);
        }
    }

    void absorb(std::uint64_t word, int compression_rounds) {
        v3 ^= word;
        rounds(compression_rounds);
        v0 ^= word;
    }
};

// Up to 8 bytes as a little-endian word, whatever the machine's byte order.
std::uint64_t little_endian_word(std::string_view bytes) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Going through unsigned char first stops a byte such as 0xff from being sign-extended
        // over the higher bytes. The bytes 01 02 give 0x0201.
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return word;
}

}  // namespace

std::uint64_t siphash(std::string_view message, SipKey key, int compression_rounds, int finalisation_rounds) {
    SipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
                   key.k1 ^ 0x7465646279746573ULL};
    // Rounded down to a multiple of 8: a 20-byte message gives 16, so two full words are absorbed
    // and 4 bytes remain. At most 7 can remain, which keeps the last word's top byte free for the
    // length.
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t offset = 0; offset < whole; offset += 8) {
        state.absorb(little_endian_word(message.substr(offset, 8)), compression_rounds);
    }
    // The last word holds the remaining bytes and, in its top byte, the length mod 256.
    const std::uint64_t last =
        little_endian_word(message.substr(whole)) | (static_cast<std::uint64_t>(message.size() & 0xff) << 56);
    state.absorb(last, compression_rounds);
    // Separates finalisation from the absorbing of message words.
    state.v2 ^= 0xff;
    state.rounds(finalisation_rounds);
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t siphash13(std::string_view message) { return siphash(message, SipKey{}, 1, 3); }

}  // namespace runner
