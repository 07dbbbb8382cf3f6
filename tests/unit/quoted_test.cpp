#include "runner/text/quoted.hpp"

#include <gtest/gtest.h>

#include <string>

namespace runner {
namespace {

TEST(Quoted, EscapesByTheTable) {
    struct Case {
        std::string text, quoted;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\n", R"("\n")"},
        {"\r", R"("\r")"},
        {"\t", R"("\t")"},
        {std::string(1, '\0'), R"("\0")"},
        {"\x01", R"("\u{1}")"},
        {"\x1b[0m", R"("\u{1b}[0m")"},
        {"\x7f", R"("\u{7f}")"},
        {"'", R"("'")"},
        {"e\xCC\x81", R"("e\u{301}")"},                  // combining acute accent after e
        {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},  // precomposed letters print as themselves
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\"\xE6\x97\xA5\xE6\x9C\xAC\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // an emoji prints
        {"\xC2\xA0", R"("\u{a0}")"},                   // no-break space
        {"\xC2\xAD", R"("\u{ad}")"},                   // soft hyphen
        {"\xE2\x80\x8B", R"("\u{200b}")"},             // zero-width space
        {"\xE2\x80\xA8", R"("\u{2028}")"},             // line separator
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},                           // ill-formed byte shown as U+FFFD
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},  // truncated sequence: one U+FFFD
        {"x\ny\n", R"("x\ny\n")"},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::quoted(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace runner
