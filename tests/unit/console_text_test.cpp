#include "platform/internal/console_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Records what reaches the stream and by which write.
class FakeStream final : public ConsoleStream {
public:
    // Public so that a test can change the kind of stream between two writes of the same writer.
    bool console = true;
    std::vector<std::string> bytes_writes;
    std::vector<std::u16string> console_writes;

    bool is_console() override { return console; }
    Status write_bytes(std::string_view bytes) override {
        bytes_writes.emplace_back(bytes);
        return success();
    }
    Status write_console(std::u16string_view text) override {
        console_writes.emplace_back(text);
        return success();
    }
};

// The euro sign is cut between the second and third write, and \xFF is not valid UTF-8. Neither is
// held, joined or replaced: the list of writes must match one for one.
TEST(ConsoleText, APipeOrFileGetsTheBytesUnchanged) {
    FakeStream stream;
    stream.console = false;
    ConsoleTextWriter writer(stream);
    const std::vector<std::string> writes = {"caf\xC3\xA9\n", "\xE2\x82", "\xAC\xFF\n"};
    for (const auto& bytes : writes) ASSERT_TRUE(writer.write(bytes).ok());
    EXPECT_EQ(stream.bytes_writes, writes);
    EXPECT_TRUE(stream.console_writes.empty());
}

// In the cut case E2 82 is held, so the first write shows only "a" and the second shows the euro
// sign and "b". While nothing complete has arrived, no empty console write is made.
TEST(ConsoleText, AConsoleGetsUtf16WithCutSequencesJoined) {
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        std::vector<std::u16string> shown;
    };
    const Case cases[] = {
        {"ascii", {"ok\n"}, {u"ok\n"}},
        {"two, three and four bytes", {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}, {u"\u00E9\u20AC\U0001F600"}},
        {"a sequence cut between writes",
         {"a\xE2\x82",
          "\xAC"
          "b"},
         {u"a", u"\u20ACb"}},
        {"a write of only a cut sequence shows nothing yet", {"\xF0\x9F", "\x98", "\x80"}, {u"\U0001F600"}},
        {"ill-formed bytes show as U+FFFD",
         {"x\xFF"
          "y\xC0\xAF"},
         {u"x\uFFFDy\uFFFD\uFFFD"}},
        {"a lone continuation byte at the end is not held", {"z\x80"}, {u"z\uFFFD"}},
    };
    for (const auto& c : cases) {
        // A new writer for each case keeps bytes held in one case from leaking into the next.
        FakeStream stream;
        ConsoleTextWriter writer(stream);
        for (const auto& bytes : c.writes) ASSERT_TRUE(writer.write(bytes).ok()) << c.what;
        EXPECT_EQ(stream.console_writes, c.shown) << c.what;
        EXPECT_TRUE(stream.bytes_writes.empty()) << c.what;
    }
}

// E2 82 is held while the stream is still a console. When the next write finds a pipe, the held
// bytes go out ahead of the new ones in a single write, so the character stays whole.
TEST(ConsoleText, HeldBytesGoFirstWhenTheStreamStopsBeingAConsole) {
    FakeStream stream;
    ConsoleTextWriter writer(stream);
    ASSERT_TRUE(writer.write("\xE2\x82").ok());
    stream.console = false;
    ASSERT_TRUE(writer.write("\xAC\n").ok());
    EXPECT_TRUE(stream.console_writes.empty());
    EXPECT_EQ(stream.bytes_writes, std::vector<std::string>{"\xE2\x82\xAC\n"});
}

// Counts only bytes at the end that could still become a valid character. After "a", E2 82 waits
// for a third byte, so the answer is 2. Bytes that no continuation can repair give 0, as holding
// them would only delay the replacement character.
TEST(ConsoleText, CutSequenceLengthByTheTable) {
    struct Case {
        std::string bytes;
        std::size_t cut;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"\xC3", 1},
        {"a\xE2\x82", 2},
        {"\xF0\x9F\x98", 3},
        {"\xF0\x9F\x98\x80", 0},  // whole
        {"\xC3\xA9", 0},
        {"\xC0", 0},      // never a lead: ill-formed, not cut
        {"\xE0\x80", 0},  // overlong prefix: ill-formed already
        {"\xED\xA0", 0},  // surrogate prefix: ill-formed already
        {"\xF4\x90", 0},  // above U+10FFFF: ill-formed already
        {"\x80\x80\x80", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_sequence_length(c.bytes), c.cut) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace platform
