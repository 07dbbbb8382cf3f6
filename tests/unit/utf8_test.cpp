#include "runner/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace runner {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndRepairByTheTable) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"", true, ""},
        {"ascii\n", true, "ascii\n"},
        {"\xC3\xA9", true, "\xC3\xA9"},
        {"\xE2\x82\xAC", true, "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\xEF\xBF\xBD", true, fffd},
        {"a\x80"
         "b",
         false, "a" + fffd + "b"},  // lone continuation byte
        {"\xFF\xFE", false, fffd + fffd},
        {"\xC0\xAF", false, fffd + fffd},                        // overlong
        {"\xE0\x80\xAF", false, fffd + fffd + fffd},             // overlong three-byte
        {"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xE2\x82", false, fffd},                               // truncated at the end
        {"\xE2\x82x", false, fffd + "x"},                        // truncated before ASCII
        {"\xF0\x9F\x98", false, fffd},
        {"\xC3\x28", false, fffd + "("},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(to_utf8_lossy(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
    }
}

// ASCII is read eight bytes at a time: a sequence is judged wherever it falls
// against those words, and a bad byte anywhere in a long run is found.
TEST(Utf8, ValidityDoesNotDependOnWhereASequenceFallsInALongAsciiRun) {
    const std::string ascii(24, 'a');
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        const auto with = [&](const std::string& inserted) {
            return ascii.substr(0, at) + inserted + ascii.substr(at);
        };
        EXPECT_TRUE(is_valid_utf8(with("\xE2\x82\xAC"))) << "euro sign at " << at;
        EXPECT_FALSE(is_valid_utf8(with("\x80"))) << "continuation byte at " << at;
        EXPECT_FALSE(is_valid_utf8(with("\xE2\x82"))) << "truncated sequence at " << at;
    }
}

TEST(Utf8, CodePointsRoundTrip) {
    for (char32_t cp : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFD},
                        char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        std::string text;
        append_utf8(text, cp);
        text += "z";
        EXPECT_TRUE(is_valid_utf8(text));
        std::size_t pos = 0;
        EXPECT_EQ(next_code_point(text, pos), cp);
        EXPECT_EQ(text.substr(pos), "z");
    }
}

TEST(Utf8, AnIllFormedCodePointIsReplacedAndSkippedByItsValidPrefix) {
    struct Case {
        std::string text;
        std::size_t advance;
    };
    const Case cases[] = {
        {"\xC3", 1},          // cut short at the end
        {"\xE2\x82x", 2},     // cut short before ASCII
        {"\xC0\xAF", 1},      // overlong
        {"\xED\xA0\x80", 1},  // surrogate
        {"\x80", 1},          // lone continuation byte
        {"\xFF", 1},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(next_code_point(c.text, pos), U'\uFFFD') << testing::PrintToString(c.text);
        EXPECT_EQ(pos, c.advance) << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace runner
