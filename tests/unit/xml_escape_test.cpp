/*
 * Checks how text is escaped for XML, comparing exact output strings for two kinds of place.
 * Attribute text goes through a small wrapper around the appending function, while CDATA text
 * comes back as complete sections. Both write characters that XML disallows as visible [U+XXXX]
 * forms, and both turn a line feed into a character reference.
 */
#include "runner/text/xml_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string attribute(std::string_view text) {
    std::string out;
    runner::append_xml_attribute(out, text);
    return out;
}

// Text that already looks escaped is escaped again, so "&amp;" gives "&amp;amp;", yet the
// ampersands the escaping itself adds stay single.
TEST(XmlAttribute, EscapesMarkupAndLineFeeds) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"plain name", "plain name"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"a & b", "a &amp; b"},
        {"a < b > c", "a &lt; b > c"},
        {"two\nlines", "two&#xA;lines"},
        {"&amp;", "&amp;amp;"},
        {"'single' quotes", "'single' quotes"},
        {"tab\tand\rreturn", "tab\tand\rreturn"},
        {"del\x7f", "del\x7f"},
        {"caf\xC3\xA9 \xEF\xBF\xBD", "caf\xC3\xA9 \xEF\xBF\xBD"},  // U+FFFD is allowed
        {"\"&<\n", "&quot;&amp;&lt;&#xA;"},
    };
    for (const auto& c : cases) EXPECT_EQ(attribute(c.text), c.escaped) << c.text;
}

TEST(XmlAttribute, WritesDisallowedCharactersVisibly) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {std::string("a\0b", 3), "a[U+0000]b"},
        {"\x1b[31mred\x1b[0m", "[U+001B][31mred[U+001B][0m"},
        {"\x01\x08\x0b\x0c\x0e\x1f", "[U+0001][U+0008][U+000B][U+000C][U+000E][U+001F]"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "x[U+FFFE]y[U+FFFF]z"},
        {"\x1b<\"", "[U+001B]&lt;&quot;"},
    };
    // The failure message prints the escaped form because these inputs hold raw control bytes.
    for (const auto& c : cases) EXPECT_EQ(attribute(c.text), c.escaped) << c.escaped;
}

// References aren't recognized inside CDATA, so a line feed closes the section, stands as &#xA;
// and opens another, even if that one is empty. A "]]>" is split after its brackets: "x]]>y"
// becomes sections holding "x]]" and ">y".
TEST(CdataText, FollowsTheFiveSteps) {
    const struct {
        std::string text;
        std::string cdata;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"plain", "<![CDATA[plain]]>"},
        {"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"line\n", "<![CDATA[line]]>&#xA;<![CDATA[]]>"},
        {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
        {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
        {"<![CDATA[]]>", "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>"},
        {"& < \" \t \r", "<![CDATA[& < \" \t \r]]>"},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::cdata_text(c.text), c.cdata) << c.text;
}

TEST(CdataText, WritesDisallowedCharactersVisiblyBeforeTheSteps) {
    EXPECT_EQ(runner::cdata_text("\x1b[1mbold\x1b[0m\n"), "<![CDATA[[U+001B][1mbold[U+001B][0m]]>&#xA;<![CDATA[]]>");
    // The explicit length keeps the trailing NUL, which would otherwise end the string early.
    EXPECT_EQ(runner::cdata_text(std::string("nul\0", 4)), "<![CDATA[nul[U+0000]]]>");
    // The closing bracket of a visible form and the text after it make "]]>",
    // which the first step must still split.
    EXPECT_EQ(runner::cdata_text("\x01]>"), "<![CDATA[[U+0001]]]]><![CDATA[>]]>");
    // The three bytes encode one character, so one visible form is expected.
    EXPECT_EQ(runner::cdata_text("\xEF\xBF\xBF"), "<![CDATA[[U+FFFF]]]>");
}

}  // namespace
