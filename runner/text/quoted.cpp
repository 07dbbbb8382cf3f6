#include "runner/text/quoted.hpp"

#include <algorithm>
#include <iterator>

#include "runner/text/utf8.hpp"

namespace runner {

namespace {

struct Range {
    char32_t first, last;
};

// A linear scan with both ends of a range inclusive, so a single character is written as a range
// with equal ends.
constexpr bool in(const auto& ranges, char32_t cp) {
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [cp](const Range& r) { return cp >= r.first && cp <= r.last; });
}

// Characters that do not print: controls, white space other than the plain
// space, format characters, separators, private use and non-characters.
constexpr Range not_printable[] = {
    {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x115F, 0x1160},   {0x1680, 0x1680},
    {0x180E, 0x180E}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000},   {0x3164, 0x3164},
    {0xD800, 0xF8FF}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

// Combining characters that extend the one before them.
constexpr Range grapheme_extend[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A},   {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED},   {0x0900, 0x0902},   {0x093A, 0x093A},   {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D}, {0x0951, 0x0957},   {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200C, 0x200C},   {0x20D0, 0x20F0},   {0x302A, 0x302F},   {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

void append_hex_escape(std::string& out, char32_t cp) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Takes the lowest four bits first and inserts at the front, so no leading zeros appear: 0x1B
    // gives "b", then "1b". The do-while gives zero one digit.
    do {
        hex.insert(hex.begin(), digits[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{" + hex + "}";
}

}  // namespace

bool is_printable(char32_t cp) {
    // The mask ignores the lowest bit and everything above bit 15, so the last two code points of
    // each plane match: 0x1FFFE and 0x1FFFF both leave 0xFFFE.
    const bool non_character = (cp & 0xFFFE) == 0xFFFE;
    return !non_character && !in(not_printable, cp);
}

bool is_grapheme_extend(char32_t cp) { return in(grapheme_extend, cp); }

std::string quoted(std::string_view bytes) {
    const std::string text = to_utf8_lossy(bytes);
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                // A combining character left as it is would attach to the character before it,
                // even to the opening quote.
                if (!is_printable(cp) || is_grapheme_extend(cp)) {
                    append_hex_escape(out, cp);
                } else {
                    out.append(text, start, pos - start);
                }
        }
    }
    return out + "\"";
}

}  // namespace runner
