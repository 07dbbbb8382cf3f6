/*
 * Checks the JSON string escaper byte by byte: first a table of exact escapes, then a sweep over
 * all 256 byte values, then whole strings. Quote, backslash, 0x7F and the bytes below 0x20 are
 * escaped, and the rest, UTF-8 bytes included, pass as they are.
 */
#include "runner/text/json_escape.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Built with a length of one, since byte 0 would end a C string and give an empty text.
std::string byte_text(int byte) { return std::string(1, static_cast<char>(byte)); }

TEST(JsonEscape, EscapesEachByteOfTheTable) {
    const struct {
        int byte;
        const char* escaped;
    } table[] = {
        {0x00, "\\u0000"}, {0x01, "\\u0001"}, {0x07, "\\u0007"}, {0x08, "\\b"},     {0x09, "\\t"},
        {0x0A, "\\n"},     {0x0B, "\\u000b"}, {0x0C, "\\f"},     {0x0D, "\\r"},     {0x0E, "\\u000e"},
        {0x0F, "\\u000f"}, {0x10, "\\u0010"}, {0x1A, "\\u001a"}, {0x1B, "\\u001b"}, {0x1F, "\\u001f"},
        {0x22, "\\\""},    {0x5C, "\\\\"},    {0x7F, "\\u007f"},
    };
    for (const auto& row : table) EXPECT_EQ(runner::json_escaped(byte_text(row.byte)), row.escaped) << row.byte;
}

// Every byte below 0x20 has an escape of six characters unless it has a short
// one; every byte outside the table stands for itself.
TEST(JsonEscape, EveryOtherBytePassesUnchanged) {
    const std::set<int> short_escapes = {0x08, 0x09, 0x0A, 0x0C, 0x0D};
    for (int byte = 0; byte < 0x100; ++byte) {
        const std::string escaped = runner::json_escaped(byte_text(byte));
        if (byte < 0x20) {
            EXPECT_EQ(escaped.size(), short_escapes.count(byte) ? 2u : 6u) << byte;
            EXPECT_EQ(escaped.front(), '\\') << byte;
        } else if (byte == 0x22 || byte == 0x5C || byte == 0x7F) {
            EXPECT_EQ(escaped.front(), '\\') << byte;
        } else {
            EXPECT_EQ(escaped, byte_text(byte)) << byte;
        }
    }
}

TEST(JsonEscape, KeepsTheRunsBetweenEscapes) {
    EXPECT_EQ(runner::json_escaped(""), "");
    EXPECT_EQ(runner::json_escaped("plain/text"), "plain/text");
    // The literal is cut after \x7f because the f that follows is a hex digit and would be read
    // into the escape.
    EXPECT_EQ(runner::json_escaped("a\"b\\c\td\ne\x7f"
                                   "f\x1bg"),
              "a\\\"b\\\\c\\td\\ne\\u007ff\\u001bg");
    EXPECT_EQ(runner::json_escaped("\"\""), "\\\"\\\"");
    EXPECT_EQ(runner::json_escaped("caf\xC3\xA9 \xE2\x9C\x93\n"), "caf\xC3\xA9 \xE2\x9C\x93\\n");
    std::string appended = "x";
    runner::append_json_escaped(appended, "\"y\"");
    EXPECT_EQ(appended, "x\\\"y\\\"");
}

}  // namespace
