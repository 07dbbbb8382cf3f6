/*
 * Checks the coloured terminals and the report output by comparing the exact sequence of stream
 * calls they make. A RecordingStream goes in by unique_ptr and logs into a Recording that the test
 * keeps, so the log can be read while the terminal owns the stream. The first tests drive
 * TerminfoTerminal with small hand-made descriptions, the next put it behind a
 * TerminalReportOutput, and then ConsoleTerminal is checked by its attribute words. A last test
 * classifies pipe names and needs no stream.
 */
#include "runner/terminal/terminal.hpp"

#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "runner/report/report_output.hpp"

namespace {

using namespace runner;

// Records what a terminal does to its stream, in order: the bytes as they
// are, "<flush>", and "<attr:N>" for a console attribute word.
struct Recording {
    std::string events;
    std::string bytes;  // the written bytes alone
    bool fail_writes = false;
};

// Holds a reference, so the Recording must be declared before whatever owns the stream and must
// outlive it.
class RecordingStream final : public TerminalStream {
public:
    explicit RecordingStream(Recording& recording) : recording_(recording) {}
    platform::Status write_all(std::string_view bytes) override {
        // The failure returns before anything is logged, so a failed write leaves no trace in
        // `events` or `bytes`.
        if (recording_.fail_writes) return platform::OsError{"write", 0, "disk full", platform::ErrorKind::Other};
        recording_.events.append(bytes);
        recording_.bytes.append(bytes);
        return platform::success();
    }
    platform::Status flush() override {
        recording_.events += "<flush>";
        return platform::success();
    }
    platform::Status set_console_attributes(std::uint16_t attributes) override {
        recording_.events += "<attr:" + std::to_string(attributes) + ">";
        return platform::success();
    }

private:
    Recording& recording_;
};

TermInfo description(std::uint32_t colours, std::map<std::string, std::string, std::less<>> strings) {
    TermInfo info;
    info.names = {"test"};
    info.numbers.emplace("colors", colours);
    info.strings = std::move(strings);
    return info;
}

// Colours below 8 become 3N and the rest 9(N-8): colour 1 gives \x1b[31m and colour 9 gives
// \x1b[91m.
const std::string SETAF_16 = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";

struct TerminfoCase {
    std::string name;
    TermInfo info;
    Colour colour;
    std::string written;  // by fg(colour), then reset()
    bool applied;         // by fg
};

TEST(TerminfoTerminal, ColoursOnlyWhatTheDescriptionCanShow) {
    const auto with_colour = [](std::uint32_t colours) {
        return description(colours, {{"setaf", SETAF_16}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[0m"}});
    };
    // With 8 colours a bright colour drops to its plain one (bright green gives 32), but 16 is
    // left unwritten and fg returns false. Without setab even a foreground colour is refused. A
    // refusal by fg does not stop reset(), which still writes sgr0 where the description has one.
    const std::vector<TerminfoCase> cases = {
        {"mintty green", builtin_mintty_terminfo(), GREEN, "\x1b[32m\x1b[0m", true},
        {"mintty bright green falls back", builtin_mintty_terminfo(), BRIGHT_GREEN, "\x1b[32m\x1b[0m", true},
        {"16 colours red", with_colour(16), RED, "\x1b[31m\x1b[0m", true},
        {"16 colours bright red", with_colour(16), BRIGHT_RED, "\x1b[91m\x1b[0m", true},
        {"8 colours, 16 is no bright colour", with_colour(8), 16, "\x1b[0m", false},
        {"256 colours", description(256, {{"setaf", "\x1b[38;5;%p1%dm"}, {"setab", "x"}}), 200, "\x1b[38;5;200m", true},
        {"no setab", description(8, {{"setaf", "\x1b[3%p1%dm"}, {"sgr0", "\x1b[0m"}}), RED, "\x1b[0m", false},
        {"no colors", description(0, {{"setaf", "\x1b[3%p1%dm"}, {"setab", "x"}}), RED, "", false},
    };
    for (const auto& c : cases) {
        Recording recording;
        TerminfoTerminal terminal(std::make_unique<RecordingStream>(recording), c.info);
        auto applied = terminal.fg(c.colour);
        // The outer result tells of an error; the bool inside tells whether a colour was written.
        // Refusing a colour is no error.
        ASSERT_TRUE(applied) << c.name;
        EXPECT_EQ(applied.value(), c.applied) << c.name;
        ASSERT_TRUE(terminal.reset()) << c.name;
        EXPECT_EQ(recording.events, c.written) << c.name;
    }
}

TEST(TerminfoTerminal, ResetsWithTheFirstOfSgr0SgrAndOp) {
    // The sgr string is expanded with a false first parameter, so the part between %t and %; is
    // dropped and "Bm" remains. An empty sgr0 still counts as the one found: nothing is written
    // and op is not tried.
    const std::vector<std::pair<std::map<std::string, std::string, std::less<>>, std::string>> cases = {
        {{{"sgr0", "A"}, {"sgr", "B"}, {"op", "C"}}, "A"},
        {{{"sgr", "B%?%p1%t;1%;m"}, {"op", "C"}}, "Bm"},
        {{{"op", "C"}}, "C"},
        {{{"sgr0", ""}, {"op", "C"}}, ""},
        {{}, ""},
    };
    for (const auto& [strings, written] : cases) {
        Recording recording;
        TerminfoTerminal terminal(std::make_unique<RecordingStream>(recording), description(8, strings));
        auto applied = terminal.reset();
        ASSERT_TRUE(applied);
        EXPECT_EQ(applied.value(), !strings.empty()) << written;
        EXPECT_EQ(recording.events, written);
    }
}

// A report output over a recording stream whose terminal, when one is made,
// writes `description`'s sequences; `made` counts the terminals made.
TerminalReportOutput terminfo_output(Recording& recording, TermInfo description, int& made) {
    // The output keeps references to `recording` and `made`, so both must outlive it.
    return TerminalReportOutput(std::make_unique<RecordingStream>(recording),
                                [description = std::move(description), &made](std::unique_ptr<TerminalStream> stream) {
                                    ++made;
                                    return std::make_unique<TerminfoTerminal>(std::move(stream), description);
                                });
}

TEST(TerminalReportOutput, ColoursAWordAndFlushes) {
    Recording recording;
    int made = 0;
    TerminalReportOutput output = terminfo_output(recording, builtin_mintty_terminfo(), made);
    ASSERT_TRUE(output.write_all("test x ... "));
    ASSERT_TRUE(output.write_coloured("ok", GREEN, true));
    ASSERT_TRUE(output.write_all("; "));
    ASSERT_TRUE(output.write_coloured("FAILED", RED, false));
    // The last argument of write_coloured switches colour on: ok is wrapped, FAILED is written
    // bare. Both end in a flush, while write_all adds none.
    EXPECT_EQ(recording.events, "test x ... \x1b[32mok\x1b[0m<flush>; FAILED<flush>");
}

TEST(TerminalReportOutput, MakesTheTerminalAtTheFirstColouredWordOnly) {
    Recording recording;
    int made = 0;
    TerminalReportOutput output = terminfo_output(recording, builtin_mintty_terminfo(), made);
    ASSERT_TRUE(output.write_all("running 1 test\n"));
    ASSERT_TRUE(output.write_coloured("FAILED", RED, false));
    ASSERT_TRUE(output.flush());
    EXPECT_EQ(made, 0);
    ASSERT_TRUE(output.write_coloured("ok", GREEN, true));
    ASSERT_TRUE(output.write_coloured("ok", GREEN, true));
    ASSERT_TRUE(output.write_all("\n"));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(recording.events,
              "running 1 test\nFAILED<flush><flush>\x1b[32mok\x1b[0m<flush>\x1b[32mok\x1b[0m<flush>\n");
}

TEST(TerminalReportOutput, EndsAColouredWordAtTheFirstError) {
    Recording recording;
    int made = 0;
    // `%p1%+` pushes one value and then adds two, so expansion fails on an empty stack. The word
    // must not follow a failed colour, hence the empty log without even a flush.
    TerminalReportOutput output =
        terminfo_output(recording, description(8, {{"setaf", "%p1%+"}, {"setab", "x"}}), made);
    auto written = output.write_coloured("ok", GREEN, true);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, platform::ErrorKind::InvalidData);
    EXPECT_EQ(written.error().describe(), "stack is empty");
    EXPECT_EQ(recording.events, "");

    recording.fail_writes = true;
    TerminalReportOutput failing = terminfo_output(recording, builtin_mintty_terminfo(), made);
    written = failing.write_coloured("ok", GREEN, true);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().describe(), "write: disk full");
}

TEST(ConsoleTerminal, SetsTheAttributeOfEachColourAfterAFlush) {
    // Without a console the defaults are white on black.
    Recording recording;
    ConsoleTerminal terminal(std::make_unique<RecordingStream>(recording), std::nullopt);
    // Terminal colours count red as 1 and blue as 4, console attributes the other way round, so
    // the low three bits are mirrored and intensity (8) stays: 3 (binary 011) becomes 6 (110), and
    // 9 becomes 12.
    const std::array<std::uint16_t, 16> foreground_bits{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    std::string expected;
    for (Colour c = 0; c < 16; ++c) {
        auto applied = terminal.fg(c);
        ASSERT_TRUE(applied && applied.value());
        expected += "<flush><attr:" + std::to_string(foreground_bits[c]) + ">";
    }
    // 200 is 0xC8: its low three bits are 0 and bit 3 is set, so the word is 8.
    ASSERT_TRUE(terminal.fg(200));  // only the low three bits and the intensity count
    ASSERT_TRUE(terminal.reset());
    expected += "<flush><attr:8><flush><attr:7>";
    EXPECT_EQ(recording.events, expected);
}

TEST(ConsoleTerminal, ResetRestoresTheScreenBuffersColours) {
    // Every attribute word, white on blue (0x17) among them: reset() gives back exactly the word read.
    for (std::uint16_t attributes = 0; attributes < 256; ++attributes) {
        Recording recording;
        ConsoleTerminal terminal(std::make_unique<RecordingStream>(recording), attributes);
        ASSERT_TRUE(terminal.fg(RED));
        ASSERT_TRUE(terminal.reset());
        // fg replaces the low four bits and keeps the background: on 0x17 red gives 0x14, and
        // reset() goes back to 0x17.
        const std::uint16_t red_on_same = static_cast<std::uint16_t>(4 | (attributes & 0xF0));
        ASSERT_EQ(recording.events,
                  "<flush><attr:" + std::to_string(red_on_same) + "><flush><attr:" + std::to_string(attributes) + ">");
    }
    // Bits beyond the colours are not carried over.
    Recording recording;
    ConsoleTerminal terminal(std::make_unique<RecordingStream>(recording), std::uint16_t{0x4017});
    ASSERT_TRUE(terminal.reset());
    EXPECT_EQ(recording.events, "<flush><attr:23>");
}

TEST(ConsoleTerminal, WritesTheWordsOnly) {
    Recording recording;
    TerminalReportOutput output(std::make_unique<RecordingStream>(recording),
                                [](std::unique_ptr<TerminalStream> stream) {
                                    return std::make_unique<ConsoleTerminal>(std::move(stream), std::uint16_t{0x17});
                                });
    ASSERT_TRUE(output.write_coloured("ok", GREEN, true));
    ASSERT_TRUE(output.write_coloured("ignored", YELLOW, false));
    EXPECT_EQ(recording.bytes, "okignored");
    // Green on the blue background is 2 | 0x10 = 18, and the reset gives 23. Colour travels
    // through attribute calls, so the bytes hold the words alone. The flush before each attribute
    // word pushes out earlier text before the colour changes.
    EXPECT_EQ(recording.events, "<flush><attr:18>ok<flush><attr:23><flush>ignored<flush>");
}

TEST(Console, KnowsMsysAndCygwinPseudoTerminalPipes) {
    // The part after the last backslash decides: it has to begin with msys- or cygwin- and to hold
    // -pty. So other-msys-1-pty0 fails on its start, and a -pty in an earlier part does not help
    // cygwin-1-pipe.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-to-master", true},
        {"\\cygwin-e022582115c10879-pty4-from-master", true},
        {"msys-abc-pty0", true},
        {"\\msys-1888ae32e00d56aa-pipe-0x1", false},
        {"\\Device\\NamedPipe\\other-msys-1-pty0", false},
        {"\\msys-pty\\cygwin-1-pipe", false},
        {"", false},
    };
    for (const auto& [name, pty] : cases) EXPECT_EQ(platform::is_terminal_pipe_name(name), pty) << name;
}

}  // namespace
