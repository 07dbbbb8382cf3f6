/*
 * Checks the terminfo parser and the expansion of its strings, first on entries put together in
 * memory and then on ones that tic compiled or the system has installed. The in-memory part sets
 * header sizes, offsets and table bytes one by one, so each way a file can be malformed is tied to
 * its exact message. The fixture compiles a small source with tic before each of its tests, and
 * these read the results back from a scratch folder. compare_with_tput then takes one description
 * through lookup, parsing and expansion and holds the outcome against tput's output, byte for
 * byte. Tests that need tic or tput are skipped where the tool is not installed.
 */
#include "runner/terminal/terminfo_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "compiled_terminfo.hpp"
#include "runner/terminal/terminfo.hpp"
#include "runner/terminal/tparm.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

using runner::TermInfo;
using shr_test::colour_entry;
using shr_test::Compiled;
using shr_test::read_bytes;
using shr_test::write_bytes;

// Reduces a parse to one text that can be compared: the message on failure, or the word parsed on
// success. An input that is wrongly accepted thus shows up as a plain mismatch. The error kind is
// checked here for every failure, so the tables of cases need only list messages.
std::string error_of(const std::string& bytes) {
    auto parsed = runner::parse_terminfo(bytes);
    if (parsed) return "parsed";
    EXPECT_EQ(parsed.error().kind, platform::ErrorKind::InvalidData);
    return parsed.error().describe();
}

const std::string END_OF_FILE = "unexpected end of file";
const std::string MISSING_NUL = "invalid file: missing NUL in string_table";

TEST(TerminfoParse, ReadsEverySectionWithAbsentAndCancelledEntries) {
    // Entries that are absent do not appear in the maps at all, while the cancelled string cr is
    // there with an empty value. A caller can therefore tell the two apart.
    auto parsed = runner::parse_terminfo(colour_entry().bytes());
    ASSERT_TRUE(parsed) << parsed.error().describe();
    const TermInfo& info = parsed.value();
    EXPECT_EQ(info.names, (std::vector<std::string>{"test", "alias", "long name"}));
    EXPECT_EQ(info.booleans, (decltype(info.booleans){{"bw", true}, {"xhp", true}}));
    EXPECT_EQ(info.numbers, (decltype(info.numbers){{"cols", 80}, {"lines", 24}, {"colors", 256}}));
    EXPECT_EQ(info.strings,
              (decltype(info.strings){{"cbt", "\x1b[Z"}, {"cr", ""}, {"sgr0", "\x1b[m"}, {"setaf", "\x1b[3%p1%dm"}}));
}

// Numbers begin at an even offset, so a filler byte follows the booleans when names and booleans
// take an odd number of bytes together. With one boolean, ab and its NUL give 3 + 1 = 4 and no
// filler, while abc gives 4 + 1 = 5 and one filler byte. Both cases run with 2-byte and with
// 4-byte numbers.
TEST(TerminfoParse, ReadsNumbersOfEitherWidthAfterTheAlignmentByte) {
    for (const bool extended : {false, true}) {
        for (const std::string names : {"ab", "abc"}) {  // header of 3 + 1 and of 4 + 1 bytes
            Compiled entry;
            entry.extended_numbers = extended;
            entry.names = names;
            entry.booleans = {1};
            // Only -1 of the form's width is absent; any other value is kept as read.
            entry.numbers = {extended ? 0xFFFFFFFFu : 0xFFFFu, 0x7FFF, extended ? 0xFFFFFFFEu : 0xFFFEu};
            // The values are placed by position: cols comes first and is absent, so it is missing
            // from the expected map; it and lines follow.
            decltype(TermInfo::numbers) expected{{"it", 0x7FFF}, {"lines", entry.numbers[2]}};
            if (extended) {
                // In the 4-byte form 0xFFFF is the ordinary number 65535; in the 2-byte form the
                // same bits mean absent.
                entry.numbers.push_back(0xFFFF);
                expected.emplace("lm", 0xFFFF);
            }
            auto parsed = runner::parse_terminfo(entry.bytes());
            ASSERT_TRUE(parsed) << parsed.error().describe();
            EXPECT_EQ(parsed.value().numbers, expected) << names << extended;
        }
    }
}

TEST(TerminfoParse, TakesMinusOneSizesAsEmptySections) {
    Compiled entry;
    entry.names = "x";
    // The names section takes 2 bytes, the x and its NUL. The other four sizes of -1 must read as
    // sections with nothing in them, not as errors.
    entry.sizes = std::array<std::int16_t, 5>{2, -1, -1, -1, -1};
    auto parsed = runner::parse_terminfo(entry.bytes());
    ASSERT_TRUE(parsed) << parsed.error().describe();
    EXPECT_EQ(parsed.value().names, std::vector<std::string>{"x"});
    EXPECT_TRUE(parsed.value().booleans.empty() && parsed.value().numbers.empty() && parsed.value().strings.empty());
}

TEST(TerminfoParse, RejectsMalformedFilesWithTheirMessage) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    // Replaces only the sizes in the header: names in bytes, booleans, numbers, string offsets,
    // table in bytes. The body stays that of the default entry, so these cases turn on the header
    // alone.
    auto with_sizes = [](std::array<std::int16_t, 5> sizes) {
        Compiled entry;
        entry.sizes = sizes;
        return entry.bytes();
    };
    // Leaves the sizes to the helper and varies the table and the offsets into it.
    auto with_strings = [](std::string table, std::vector<std::uint16_t> offsets) {
        Compiled entry;
        entry.table = std::move(table);
        entry.offsets = std::move(offsets);
        return entry.bytes();
    };
    std::string bad_terminator = Compiled{}.bytes();
    // The header is 12 bytes, six 16-bit fields, and the names follow it, so this position is the
    // NUL that ends them.
    bad_terminator[12 + Compiled{}.names.size()] = 'x';
    Compiled short_table;
    // The length is given because the text has a NUL in it; without it the string would end at ab.
    // The header then claims 10 table bytes where 3 are present, and no string offsets, so the
    // table's length is checked even when nothing points into it.
    short_table.table = std::string("ab\0", 3);
    short_table.sizes = std::array<std::int16_t, 5>{18, 0, 0, 0, 10};
    Compiled not_utf8;
    not_utf8.names = "bad\xff";

    // The magic number is read low byte first and reported in octal: 34 12 is 0x1234, or 11064,
    // and 1b 01 is 0x011b, or 433. The size cases also fix the order of the checks: 45, 40 and 415
    // are all too many, yet booleans are reported first, then numbers once booleans are 44, then
    // strings once numbers are 39.
    const std::vector<Case> cases = {
        {"empty", "", END_OF_FILE},
        {"one byte", "\x1a", END_OF_FILE},
        {"magic", "\x34\x12", "invalid magic number, found 11064"},
        {"magic 0o433", std::string("\x1b\x01\x00\x00", 4), "invalid magic number, found 433"},
        {"names below -1", with_sizes({-2, 0, 0, 0, 0}), "incompatible file: length fields must be  >= -1"},
        {"table below -1", with_sizes({18, 0, 0, 0, -32768}), "incompatible file: length fields must be  >= -1"},
        {"names 0", with_sizes({0, 0, 0, 0, 0}), "incompatible file: names field must be at least 1 byte wide"},
        {"names -1", with_sizes({-1, 45, 0, 0, 0}), "incompatible file: names field must be at least 1 byte wide"},
        {"booleans", with_sizes({18, 45, 40, 415, 0}), "incompatible file: more booleans than expected"},
        {"numbers", with_sizes({18, 44, 40, 415, 0}), "incompatible file: more numbers than expected"},
        {"strings", with_sizes({18, 44, 39, 415, 0}), "incompatible file: more string offsets than expected"},
        {"names utf-8", not_utf8.bytes(), "input not utf-8"},
        {"names terminator", bad_terminator, "incompatible file: missing null terminator for names section"},
        {"no NUL", with_strings("abc", {0}), MISSING_NUL},
        {"offset at end", with_strings(std::string("ab\0", 3), {3}), MISSING_NUL},
        {"offset past end", with_strings(std::string("ab\0", 3), {0, 0x1000}), MISSING_NUL},
        {"short table", short_table.bytes(), MISSING_NUL},
        {"numbers cut", with_sizes({18, 0, 3, 0, 0}), END_OF_FILE},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.message) << c.name;
}

TEST(TerminfoParse, FailsWhereverTheFileIsCutAndIgnoresWhatFollowsTheTable) {
    const Compiled entry = colour_entry();
    const std::string bytes = entry.bytes();
    // Every shorter length is tried. A cut before the table starts is an unexpected end of file;
    // from the table's first byte on, even with none of it left, it is reported as a missing NUL.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const std::string expected = length < entry.table_start() ? END_OF_FILE : MISSING_NUL;
        ASSERT_EQ(error_of(bytes.substr(0, length)), expected) << "cut at " << length;
    }
    // What follows the table is not read, so bytes that make no sense there do no harm. The length
    // of 12 is explicit because the second byte is zero.
    EXPECT_EQ(error_of(bytes + std::string("\x01\x00\xff\xff garbage", 12)), "parsed");
}

// --- real compiled entries and the system's terminal tools ---

bool have_tool(const std::string& tool) {
    // The shell's own lookup answers by its exit status, and its output is thrown away.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
    // A pipe that cannot be opened gives an empty text, the same as a command that prints nothing.
    // The exit status is not looked at; compare_with_tput notices missing output when it finds no
    // first line.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    // Appends exactly the bytes read, so NUL bytes in the output are kept.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// Delays are carried out by the tools when they write a string, never by expansion.
std::string without_delays(const std::string& text) {
    // Matches a dollar sign and angle brackets around digits, dots, stars and slashes, so $<5/>
    // disappears and the text around it stays.
    static const std::regex delay(R"(\$<[0-9.*/]*>)");
    return std::regex_replace(text, delay, "");
}

// A raw string, so that tic itself gets to read the escapes; lines that continue an entry start
// with a tab. The first entry splits a colour into bytes: 0x123456 gives 18, 52 and 86. The second
// picks between two ranges: colour 3 is below 8 and gives 33, colour 9 gives 9 followed by 9 - 8,
// so 91. The third takes over the second with use and cancels two of its capabilities, which must
// therefore stand before the use.
const char* const TEST_ENTRIES = R"(big32|an entry whose numbers need 32 bits,
	colors#0x1000000, pairs#0x10000, cols#80,
	setaf=\E[38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%dm,
	setab=\E[48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%dm,
	sgr0=\E[m, op=\E[39;49m,
small16|an entry in the legacy form,
	am, xenl, colors#16, cols#80,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m, setab=\E[4%p1%dm,
	sgr0=\E[0m, Tc, Ms=\E]52;%p1%s;%p2%s\007,
cancelled|an entry that cancels what it uses,
	colors@, sgr0@, use=small16,
)";

class CompiledEntries : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the tests may rely on the
        // compiled entries being there.
        if (!have_tool("tic")) GTEST_SKIP() << "tic is not installed";
        write_bytes(scratch_.path() / "entries.src", TEST_ENTRIES);
        // The -x option makes tic keep the user-defined Tc and Ms, without which the entry would
        // have no extended section to pass over. The -o option sends the results to the scratch
        // folder and not to the user's own descriptions.
        const std::string command =
            "tic -x -o '" + scratch_.text() + "' '" + (scratch_.path() / "entries.src").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Compiled entries are stored in a subfolder named by their first letter, so small16 is found
    // at s/small16.
    std::string bytes_of(const std::string& name) { return read_bytes(scratch_.path() / name.substr(0, 1) / name); }
    TermInfo parse(const std::string& name) {
        // A function that returns a value cannot use ASSERT, so a failed parse is noted and an
        // empty description returned in place of a value that does not exist.
        auto parsed = runner::parse_terminfo(bytes_of(name));
        EXPECT_TRUE(parsed) << name << ": " << parsed.error().describe();
        return parsed ? parsed.value() : TermInfo{};
    }

    shr_test::ScratchFolder scratch_;
};

TEST_F(CompiledEntries, ParsesBothFormsAsCompiledByTic) {
    EXPECT_EQ(bytes_of("small16").substr(0, 2), "\x1a\x01");  // 0o432
    EXPECT_EQ(bytes_of("big32").substr(0, 2), "\x1e\x02");    // 0o1036

    const TermInfo small = parse("small16");
    EXPECT_EQ(small.names, (std::vector<std::string>{"small16", "an entry in the legacy form"}));
    EXPECT_EQ(small.booleans, (decltype(small.booleans){{"am", true}, {"xenl", true}}));
    EXPECT_EQ(small.numbers, (decltype(small.numbers){{"cols", 80}, {"colors", 16}}));
    // The user-defined Tc and Ms live in the extended section, which is not read.
    EXPECT_EQ(small.strings, (decltype(small.strings){{"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m"},
                                                      {"setab", "\x1b[4%p1%dm"},
                                                      {"sgr0", "\x1b[0m"}}));

    const TermInfo big = parse("big32");
    EXPECT_EQ(big.numbers, (decltype(big.numbers){{"cols", 80}, {"colors", 0x1000000}, {"pairs", 0x10000}}));
    EXPECT_EQ(big.strings.at("op"), "\x1b[39;49m");

    // A cancelled string is kept empty; a cancelled number (-2) is not the absent -1.
    const TermInfo cancelled = parse("cancelled");
    EXPECT_EQ(cancelled.strings.at("sgr0"), "");
    // The entry is in the 2-byte form, where -2 is stored as 0xFFFE, and it is kept as read,
    // without a sign.
    EXPECT_EQ(cancelled.numbers.at("colors"), 0xFFFEu);
}

// Compares our reading of the description `name` in `directory` with tput's:
// the colour count, then sgr0 and setaf and setab for every colour below 256
// (and a few above, for entries with more). One tput run reads all the
// requests; its output is our pieces one after the other.
void compare_with_tput(const std::string& directory, const std::string& name) {
    // The lookup's result is used without a test, so a caller must know that the directory has the
    // entry. One caller has just compiled it there, the other has looked it up first.
    auto read = runner::read_terminfo_file(*runner::find_terminfo_file(name, {directory}));
    ASSERT_TRUE(read) << name << ": " << read.error().describe();
    const TermInfo& info = read.value();
    const auto colors = info.numbers.find("colors");
    // An entry without a colour count stands as -1, which is also what tput prints for a number
    // that is absent. The loop below then adds no colours.
    const std::int64_t count = colors == info.numbers.end() ? -1 : static_cast<std::int64_t>(colors->second);
    const bool has_colour = info.strings.contains("setaf") && info.strings.contains("setab");
    std::vector<std::int32_t> colours;
    for (std::int64_t c = 0; has_colour && c < std::min<std::int64_t>(count, 256); ++c) {
        colours.push_back(static_cast<std::int32_t>(c));
    }
    // Colours from 256 up are sampled, each only if the entry has that many. For big32, with
    // 0x1000000 colours, all three apply, and 0xFFFFFF is its last colour.
    for (const std::int32_t c : {1000, 65535, 0xFFFFFF}) {
        if (has_colour && c < count) colours.push_back(c);
    }

    std::string requests = "colors\nsgr0\n";
    // The colour count is not among the pieces because it is the one answer that ends in a
    // newline; it is cut off and compared by itself. The requests and the pieces must be added in
    // the same order.
    std::vector<std::pair<std::string, std::string>> pieces;  // what was asked, our answer
    const auto sgr0 = info.strings.find("sgr0");
    // A missing sgr0 is expected to add nothing to the output, so it takes part as an empty piece.
    pieces.emplace_back("sgr0", sgr0 == info.strings.end() ? "" : without_delays(sgr0->second));
    for (const auto c : colours) {
        for (const char* capability : {"setaf", "setab"}) {
            const std::string request = std::string(capability) + " " + std::to_string(c);
            const std::array<std::int32_t, 1> parameter{c};
            auto ours = runner::expand_capability(info.strings.at(capability), parameter);
            ASSERT_TRUE(ours) << name << " " << request << ": " << ours.error().describe();
            requests += request + "\n";
            pieces.emplace_back(request, without_delays(ours.value()));
        }
    }
    // TERMINFO points tput at the same directory, so both sides read the same description. With -S
    // it takes its requests from standard input, one per line.
    const std::string theirs =
        run("printf '" + requests + "' | TERMINFO='" + directory + "' tput -T'" + name + "' -S 2>/dev/null");
    const auto line_end = theirs.find('\n');
    ASSERT_NE(line_end, std::string::npos) << name;
    EXPECT_EQ(theirs.substr(0, line_end), std::to_string(count)) << name << " colors";
    // A view into theirs, which therefore has to outlive the loop. The strings run on with no
    // separator, so the length of our own answer decides where the next one starts.
    std::string_view rest = std::string_view(theirs).substr(line_end + 1);
    for (const auto& [request, ours] : pieces) {
        // The first difference ends the comparison, since later pieces would start at the wrong
        // place. Equality also shows that the rest is at least as long as our piece, which
        // remove_prefix requires.
        ASSERT_EQ(rest.substr(0, ours.size()), ours) << name << " " << request;
        rest.remove_prefix(ours.size());
    }
    // Anything left over is output of tput's that none of our pieces accounts for.
    EXPECT_EQ(rest, "") << name;
}

TEST_F(CompiledEntries, ExpandsAsTheSystemToolsDo) {
    if (!have_tool("tput")) GTEST_SKIP() << "tput is not installed";
    // The two entries compiled from the source above come first, so both number forms are compared
    // whatever the system has installed.
    for (const std::string name : {"big32", "small16"}) compare_with_tput(scratch_.text(), name);

    const std::vector<std::string> terminals = {"xterm-256color", "xterm",
                                                "xterm-color",    "xterm-16color",
                                                "xterm-direct",   "linux",
                                                "screen",         "screen-256color",
                                                "tmux",           "tmux-256color",
                                                "vt100",          "vt220",
                                                "rxvt",           "rxvt-unicode-256color",
                                                "Eterm-color",    "ansi",
                                                "cygwin",         "putty-256color",
                                                "konsole",        "st-256color",
                                                "alacritty",      "mach-color"};
    int compared = 0;
    for (const auto& name : terminals) {
        // The first directory that has the entry is used and the others are passed over, so a
        // terminal is compared at most once.
        for (const std::string directory : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
            if (!runner::find_terminfo_file(name, {directory})) continue;
            // Adds the directory and the name to failures inside the helper. A failed assertion
            // there only leaves the helper, so the remaining terminals are still compared.
            SCOPED_TRACE(directory + " " + name);
            compare_with_tput(directory, name);
            ++compared;
            break;
        }
    }
    // Entries that are not installed are passed over silently, so a minimum is needed to keep the
    // test from passing with next to nothing compared.
    EXPECT_GE(compared, 3);
    std::printf("compared %d installed terminal descriptions with tput\n", compared);
}

}  // namespace
