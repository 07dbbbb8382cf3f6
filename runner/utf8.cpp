/*
 * Checks, repairs, decodes and encodes UTF-8 with its own bit arithmetic. The check and the repair
 * both walk the bytes with sequence_length, one stopping at the first bad sequence and the other
 * replacing it and going on. The decoder does no such check, so its text has to be well-formed
 * already, as the repaired text is.
 */
#include "runner/utf8.hpp"

namespace runner {

namespace {

// Length of the well-formed sequence starting at `pos`, or 0 with `bad` set to
// the length of the maximal ill-formed prefix (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t pos, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t length;
    // Narrowing the second byte rules out overlong forms after E0 and F0, and code points above
    // U+10FFFF after F4.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes without a lead, C0 and C1 (overlong) and F5 to FF can't start a
        // sequence.
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= bytes.size()) return 0;
        const unsigned char b = byte(pos + i);
        const bool fits = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!fits) return 0;
        // The bytes up to here form a valid prefix, so a later failure skips them together: F0 9F
        // 98 41 leaves `bad` at 3, which gives one U+FFFD and then "A".
        bad = i + 1;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0, bad = 0;
    while (pos < bytes.size()) {
        const std::size_t n = sequence_length(bytes, pos, bad);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0, bad = 0;
    while (pos < bytes.size()) {
        const std::size_t n = sequence_length(bytes, pos, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            pos += bad;
        } else {
            out.append(bytes.substr(pos, n));
            pos += n;
        }
    }
    return out;
}

// `pos` must be below the text's size and at the start of a sequence.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return text[pos++];
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The shift leaves just the lead's payload bits: five, four or three for lengths 2, 3 and 4.
    // C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length && pos + i < text.size(); ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
    pos += length;
    return cp;
}

// Each continuation byte carries six bits and the lead the rest: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace runner
