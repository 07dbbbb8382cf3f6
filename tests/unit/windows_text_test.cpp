#include "platform/internal/windows_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/child.hpp"
#include "tests/support/scratch_folder.hpp"

namespace platform {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(QuotedArgument, FollowsTheWindowsArgumentRules) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", "plain"},
        {"two words", R"("two words")"},
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(")", R"("\"")"},
        {R"(C:\dir\)", R"(C:\dir\)"},              // no quotes needed: backslashes stay literal
        {R"(C:\my dir\)", R"("C:\my dir\\")"},     // doubled before the closing quote
        {R"(a\\b c)", R"("a\\b c")"},              // not before a quote: literal
        {R"(back\"slash)", R"("back\\\"slash")"},  // doubled, plus one for the quote
        {R"(two\\"q)", R"("two\\\\\"q")"},
        {"caf\xC3\xA9 au lait", "\"caf\xC3\xA9 au lait\""},
    };
    for (const auto& c : cases) {
        std::string line = "x ";
        append_quoted_argument(line, c.argument);
        EXPECT_EQ(line, "x " + c.quoted) << c.argument;
    }
    EXPECT_EQ(command_line(R"(C:\Program Files\q.exe)", {"a", "", "b c"}), R"("C:\Program Files\q.exe" a "" "b c")");
}

// The child decodes its command line with the C runtime's rules; on every OS
// the arguments must arrive as given. (ASCII only: a Windows child's narrow
// argv is in its ANSI code page.)
TEST(QuotedArgument, AChildReceivesEveryArgumentUnchanged) {
    const std::vector<std::string> arguments = {
        "", "plain", "two words", R"(say "hi")", R"(C:\my dir\)", R"(back\"slash)", R"(two\\"q)", "trailing\\", "\t"};
    shr_test::ScratchFolder home;
    ChildRequest request{SHR_SUPPORT_DIR "/scripted_child", arguments, {{"HOME", home.text()}}};
    request.stdin_mode = StdioMode::Null;
    request.stdout_mode = StdioMode::Null;
    auto child = Child::start(request);
    ASSERT_TRUE(child.ok()) << child.error().describe();
    ASSERT_EQ(child.value().wait().value(), 0);

    std::string expected;
    for (const auto& argument : arguments) expected += argument + '\0';
    const std::string recorded = shr_test::read_bytes(home.path() / "argv");
    // The first recorded argument is the program's own name.
    ASSERT_NE(recorded.find('\0'), std::string::npos);
    EXPECT_EQ(recorded.substr(recorded.find('\0') + 1), expected);
}

TEST(EnvironmentBlock, OverridesReplaceInheritedNamesWithoutRegardToCase) {
    const std::vector<std::u16string> inherited = {u"Path=C:\\bin", u"=C:=C:\\work", u"home=old", u"Zed=1",
                                                   u"HOME_DIR=kept"};
    const std::u16string block =
        environment_block(inherited, {{"HOME", "/r"}, {"NEW", "v"}, {"new", "w"}, {"caf\xC3\xA9", "x"}});
    // Sorted by name without regard to case; each entry ends in NUL, and one more ends the block.
    const std::u16string expected = std::u16string(u"=C:=C:\\work") + u'\0' + u"caf\u00E9=x" + u'\0' + u"HOME=/r" +
                                    u'\0' + u"HOME_DIR=kept" + u'\0' + u"new=w" + u'\0' + u"Path=C:\\bin" + u'\0' +
                                    u"Zed=1" + u'\0' + u'\0';
    EXPECT_EQ(block, expected);
}

TEST(EnvironmentBlock, AnEmptyEnvironmentIsTwoNuls) { EXPECT_EQ(environment_block({}, {}), std::u16string(2, u'\0')); }

TEST(Utf16, ConversionsBothWays) {
    EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
    EXPECT_EQ(utf16_to_utf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Each maximal ill-formed sequence becomes one U+FFFD.
    EXPECT_EQ(utf8_to_utf16("x\xE2\x82y\xFF\xED\xA0\x80"), u"x\uFFFDy\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98"), u"\uFFFD");
    // Kept as errors: each byte of an ill-formed sequence becomes an unpaired surrogate.
    const std::u16string kept = utf8_to_utf16_keeping_errors(
        "a\xFF\xE2\x82\xAC\xF0\x9F\x98"
        "b\xEF\xBF\xBD");
    EXPECT_EQ(kept, (std::u16string{u'a', char16_t{0xDCFF}, u'\u20AC', char16_t{0xDCF0}, char16_t{0xDC9F},
                                    char16_t{0xDC98}, u'b', u'\uFFFD'}));
    EXPECT_EQ(utf16_to_utf8(kept), std::nullopt);

    const std::u16string lone_high = {u'a', char16_t{0xD83D}, u'b'};
    const std::u16string lone_low = {char16_t{0xDE00}};
    EXPECT_EQ(utf16_to_utf8(lone_high), std::nullopt);
    EXPECT_EQ(utf16_to_utf8(lone_low), std::nullopt);
    EXPECT_EQ(utf16_to_utf8_lossy(lone_high), "a" + fffd + "b");
    EXPECT_EQ(utf16_to_utf8_lossy(std::u16string{char16_t{0xD83D}}), fffd);
}

}  // namespace
}  // namespace platform
