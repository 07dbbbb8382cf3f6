/*
 * Decodes, checks and encodes UTF-8. The check skips ASCII runs and hands every other sequence to
 * the decoder, so both accept the same text. They share one position, which the decoder moves past
 * what it consumed, on failure too.
 */
#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace platform {

// `pos` must be below text.size(): the lead byte is read unchecked. On failure `pos` stays at the
// byte that did not fit, which may start the next sequence, or just past a bad lead.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos++);
    if (lead < 0x80) return lead;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Anything lower is overlong: E0 9F BF would spell U+07FF, which fits in two bytes.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return std::nullopt;
    }
    // Keeps the lead's payload bits: mask 0x1F, 0x0F or 0x07 for length 2, 3 or 4. E2 82 AC gives
    // 0x2, 0x82, then 0x20AC.
    char32_t code = lead & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) {
        if (pos >= text.size()) return std::nullopt;
        const unsigned char next = byte(pos);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return std::nullopt;
        code = (code << 6) | (next & 0x3F);
        ++pos;
    }
    return code;
}

namespace {

// Where the run of ASCII bytes from `pos` ends, read eight bytes at a time:
// most text is ASCII, and a product may flood us with it.
std::size_t end_of_ascii(std::string_view bytes, std::size_t pos) {
    constexpr std::uint64_t high_bits = 0x8080808080808080;
    for (std::uint64_t word = 0; pos + sizeof word <= bytes.size(); pos += sizeof word) {
        std::memcpy(&word, bytes.data() + pos, sizeof word);
        // `pos` stays at this word's start; the byte loop below finds the exact end.
        if ((word & high_bits) != 0) break;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
    return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = end_of_ascii(bytes, 0); pos < bytes.size(); pos = end_of_ascii(bytes, pos)) {
        if (!decode_utf8(bytes, pos)) return false;
    }
    return true;
}

// The bounds pick the shortest form: U+20AC is below 0x10000 and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace platform
