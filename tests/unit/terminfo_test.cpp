/*
 * Checks how compiled terminal descriptions are found, parsed and expanded, from hand-built bytes
 * up to the entries installed on the machine. The parser tests build an entry with Compiled, spoil
 * it where needed and compare the result or the exact message. The search tests lay out files in a
 * scratch folder and check which path wins and when the built-in description steps in. The last
 * tests compile entries with tic and compare the expansions with tput's output; they are skipped
 * when the tool they need is not installed.
 */
#include "runner/terminal/terminfo.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "runner/terminal/terminfo_names.hpp"
#include "runner/terminal/tparm.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

using runner::TermInfo;
namespace fs = std::filesystem;

using shr_test::read_bytes;
using shr_test::write_bytes;

// Low byte first, as the compiled format stores its numbers; bits above 16 are dropped, so a
// 32-bit number takes two calls.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// A compiled description assembled section by section; `sizes` overrides the
// header's five sizes when given.
struct Compiled {
    // Picks the magic number and the width of each number together: 0432 with two bytes, 01036
    // with four.
    bool extended_numbers = false;
    // 17 bytes, so with its NUL the names section is 18 long; the hand-written sizes in the tests
    // below rely on that 18.
    std::string names = "test|a test entry";
    std::vector<std::uint8_t> booleans;
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint16_t> offsets;
    std::string table;
    // Changes the header alone. bytes() still writes the sections from the fields above, so header
    // and content can be made to disagree.
    std::optional<std::array<std::int16_t, 5>> sizes;

    // Offset of the string table in bytes(), worked out from the fields and not from `sizes`. The
    // 12 is the header of six 16-bit words. For colour_entry() it is 12 + 20 + 1 + 4 = 37, padded
    // to 38, then 28 bytes of numbers and 720 of offsets: 786.
    std::size_t table_start() const {
        const std::size_t header = 12 + names.size() + 1 + booleans.size();
        return header + header % 2 + numbers.size() * (extended_numbers ? 4 : 2) + offsets.size() * 2;
    }

    std::string bytes() const {
        std::string out;
        put16(out, extended_numbers ? 01036 : 0432);
        const std::array<std::int16_t, 5> header =
            sizes.value_or(std::array<std::int16_t, 5>{static_cast<std::int16_t>(names.size() + 1),
                                                       static_cast<std::int16_t>(booleans.size()),
                                                       static_cast<std::int16_t>(numbers.size()),
                                                       static_cast<std::int16_t>(offsets.size()),
                                                       static_cast<std::int16_t>(table.size())});
        for (const auto size : header) put16(out, static_cast<std::uint16_t>(size));
        out += names;
        out += '\0';
        for (const auto b : booleans) out += static_cast<char>(b);
        // The numbers must start at an even offset, so an odd length so far gets one padding byte;
        // table_start() counts the same byte.
        if (out.size() % 2 == 1) out += '\0';
        for (const auto n : numbers) {
            put16(out, n & 0xFFFF);
            if (extended_numbers) put16(out, n >> 16);
        }
        for (const auto o : offsets) put16(out, o);
        return out + table;
    }
};

// An entry with strings at the positions of cbt (0), cr (2, cancelled), sgr0 (39) and setaf (359).
Compiled colour_entry() {
    Compiled entry;
    entry.names = "test|alias|long name";
    // Only 1 means true: the 2 in slot 2 must not show up in the parsed booleans.
    entry.booleans = {1, 0, 2, 1};
    entry.numbers.assign(14, 0xFFFF);
    entry.numbers[0] = 80;
    entry.numbers[2] = 24;
    entry.numbers[13] = 256;
    entry.offsets.assign(360, 0xFFFF);
    // The length is passed because the literal contains NULs, at which a plain conversion would
    // stop. The strings begin at 0, 4 and 8, matching the offsets set below; the 19th byte is the
    // literal's own ending NUL.
    entry.table = std::string("\x1b[Z\0\x1b[m\0\x1b[3%p1%dm\0", 19);
    entry.offsets[0] = 0;
    entry.offsets[2] = 0xFFFE;
    entry.offsets[39] = 4;
    entry.offsets[359] = 8;
    return entry;
}

std::string error_of(const std::string& bytes) {
    auto parsed = runner::parse_terminfo(bytes);
    if (parsed) return "parsed";
    EXPECT_EQ(parsed.error().kind, platform::ErrorKind::InvalidData);
    return parsed.error().describe();
}

const std::string END_OF_FILE = "unexpected end of file";
const std::string MISSING_NUL = "invalid file: missing NUL in string_table";

// A capability is known in the file by its position alone, so a name missing or misplaced in these
// lists would shift those after it. The counts are also the limits that the parser tests exceed by
// one with 45, 40 and 415.
TEST(TerminfoNames, AreTheStandardListsInOrder) {
    EXPECT_EQ(runner::BOOLEAN_NAMES.size(), 44u);
    EXPECT_EQ(runner::NUMBER_NAMES.size(), 39u);
    EXPECT_EQ(runner::STRING_NAMES.size(), 414u);
    EXPECT_EQ(runner::BOOLEAN_NAMES[1], "am");
    EXPECT_EQ(runner::NUMBER_NAMES[13], "colors");
    EXPECT_EQ(runner::STRING_NAMES[39], "sgr0");
    EXPECT_EQ(runner::STRING_NAMES[131], "sgr");
    EXPECT_EQ(runner::STRING_NAMES[297], "op");
    EXPECT_EQ(runner::STRING_NAMES[359], "setaf");
    EXPECT_EQ(runner::STRING_NAMES[360], "setab");
}

TEST(TerminfoParse, ReadsEverySectionWithAbsentAndCancelledEntries) {
    auto parsed = runner::parse_terminfo(colour_entry().bytes());
    ASSERT_TRUE(parsed) << parsed.error().describe();
    const TermInfo& info = parsed.value();
    EXPECT_EQ(info.names, (std::vector<std::string>{"test", "alias", "long name"}));
    EXPECT_EQ(info.booleans, (decltype(info.booleans){{"bw", true}, {"xhp", true}}));
    EXPECT_EQ(info.numbers, (decltype(info.numbers){{"cols", 80}, {"lines", 24}, {"colors", 256}}));
    // The cancelled cr is present with an empty string, while absent slots have no entry at all.
    EXPECT_EQ(info.strings,
              (decltype(info.strings){{"cbt", "\x1b[Z"}, {"cr", ""}, {"sgr0", "\x1b[m"}, {"setaf", "\x1b[3%p1%dm"}}));
}

TEST(TerminfoParse, ReadsNumbersOfEitherWidthAfterTheAlignmentByte) {
    for (const bool extended : {false, true}) {
        for (const std::string names : {"ab", "abc"}) {  // header of 3 + 1 and of 4 + 1 bytes
            Compiled entry;
            entry.extended_numbers = extended;
            entry.names = names;
            entry.booleans = {1};
            // Only -1 of the form's width is absent; any other value is kept as read.
            entry.numbers = {extended ? 0xFFFFFFFFu : 0xFFFFu, 0x7FFF, extended ? 0xFFFFFFFEu : 0xFFFEu};
            decltype(TermInfo::numbers) expected{{"it", 0x7FFF}, {"lines", entry.numbers[2]}};
            if (extended) {
                // In the wide form 0xFFFF is the plain number 65535, where the narrow form would
                // call it absent.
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
    // The 2 covers "x" and its NUL. A size of -1 must count as zero and not move the read position
    // back.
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
    auto with_sizes = [](std::array<std::int16_t, 5> sizes) {
        Compiled entry;
        entry.sizes = sizes;
        return entry.bytes();
    };
    auto with_strings = [](std::string table, std::vector<std::uint16_t> offsets) {
        Compiled entry;
        entry.table = std::move(table);
        entry.offsets = std::move(offsets);
        return entry.bytes();
    };
    std::string bad_terminator = Compiled{}.bytes();
    bad_terminator[12 + Compiled{}.names.size()] = 'x';
    Compiled short_table;
    short_table.table = std::string("ab\0", 3);
    // The header promises 10 table bytes but 3 follow; no string is even asked for, and the file
    // is still refused.
    short_table.sizes = std::array<std::int16_t, 5>{18, 0, 0, 0, 10};
    Compiled not_utf8;
    not_utf8.names = "bad\xff";

    // Several rows break more than one rule to fix the order of the checks: names before booleans,
    // booleans before numbers, numbers before string offsets. The magic number is shown in octal:
    // bytes 34 12 are 0x1234, which is 11064. An offset equal to the table size already counts as
    // outside it.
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
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        // A cut before the table runs out of input; a cut within it is reported as a missing NUL.
        // That holds for the last byte too, where the strings are all still complete, since the
        // table is then shorter than the header says.
        const std::string expected = length < entry.table_start() ? END_OF_FILE : MISSING_NUL;
        ASSERT_EQ(error_of(bytes.substr(0, length)), expected) << "cut at " << length;
    }
    EXPECT_EQ(error_of(bytes + std::string("\x01\x00\xff\xff garbage", 12)), "parsed");
}

// --- finding the file ---

TEST(TerminfoSearch, ListsTheDirectoriesInOrder) {
    using Environment = runner::TerminfoEnvironment;
    const std::vector<std::string> fixed = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                            "/boot/system/data/terminfo"};
    Environment home_only;
    home_only.home = "/home/me";
    std::vector<std::string> with_home = {(fs::path("/home/me") / ".terminfo").string()};
    with_home.insert(with_home.end(), fixed.begin(), fixed.end());
    Environment dirs;
    dirs.terminfo = "/mine";
    // The empty element between the two colons stands for /usr/share/terminfo. With terminfo_dirs
    // set, neither the home folder nor the fixed list is added.
    dirs.terminfo_dirs = "/a::/b";
    dirs.home = "/home/me";
    Environment colon;
    // A lone colon separates two empty elements, so the default appears twice; duplicates are not
    // removed.
    colon.terminfo_dirs = ":";
    colon.home = "/home/me";

    EXPECT_EQ(runner::terminfo_directories(Environment{}), fixed);
    EXPECT_EQ(runner::terminfo_directories(home_only), with_home);
    EXPECT_EQ(runner::terminfo_directories(dirs),
              (std::vector<std::string>{"/mine", "/a", "/usr/share/terminfo", "/b"}));
    EXPECT_EQ(runner::terminfo_directories(colon),
              (std::vector<std::string>{"/usr/share/terminfo", "/usr/share/terminfo"}));
}

// Each search in find() goes through the same three directories, of which "missing" is never
// created, so a folder that does not exist has to be passed over each time.
class TerminfoFiles : public ::testing::Test {
protected:
    // `relative` (UTF-8, with slashes) under the scratch folder, with the OS's separators.
    fs::path under(const std::string& relative) {
        // Going through char8_t makes the path read the bytes as UTF-8 on each platform, not in
        // the local narrow encoding.
        return (scratch_.path() / fs::path(std::u8string(relative.begin(), relative.end()))).make_preferred();
    }
    static std::string utf8(const fs::path& path) {
        const std::u8string text = path.u8string();
        return {text.begin(), text.end()};
    }
    std::string file(const std::string& relative, const std::string& bytes = "x") {
        const fs::path path = under(relative);
        fs::create_directories(path.parent_path());
        write_bytes(path, bytes);
        return utf8(path);
    }
    std::string dir(const std::string& relative) { return utf8(under(relative)); }
    std::optional<std::string> find(const std::string& name) {
        return runner::find_terminfo_file(name, {dir("missing"), dir("a"), dir("b")});
    }

    shr_test::ScratchFolder scratch_;
};

TEST_F(TerminfoFiles, TriesTheFirstCharacterThenTheHexDirectoryOfEachDirectory) {
    // Files are added from the least to the most preferred, so each new one must displace the one
    // found before. Both layouts of `a` are tried before `b`: a/78/xterm beats b/x/xterm, 78 being
    // the hex code of x.
    file("b/x/xterm");
    EXPECT_EQ(find("xterm"), dir("b/x/xterm"));
    file("a/78/xterm");
    EXPECT_EQ(find("xterm"), dir("a/78/xterm"));
    file("a/x/xterm");
    EXPECT_EQ(find("xterm"), dir("a/x/xterm"));
    // Not a regular file: the search goes on.
    fs::create_directories(dir("a/v/vt100"));
    file("b/76/vt100");
    EXPECT_EQ(find("vt100"), dir("b/76/vt100"));
    // The hex directory comes from the character's code point, U+00E9, and not from its first
    // UTF-8 byte, which is c3.
    file("a/e9/\xc3\xa9term");
    EXPECT_EQ(find("\xc3\xa9term"), dir("a/e9/\xc3\xa9term"));
    EXPECT_EQ(find("nosuch"), std::nullopt);
}

TEST_F(TerminfoFiles, NeverLeavesTheDirectoriesForAName) {
    // Each of these names would reach a file if it were joined to a directory.
    file("secret");
    file("a/a/a\\b");
    // This folder has to exist for the last name to resolve: a/a/a/../../../secret climbs back to
    // the scratch folder and its `secret`. Without it the lookup could fail merely because a step
    // of the path is absent.
    fs::create_directories(dir("a/a/a"));
    for (const std::string name : {"", ".", "..", "../secret", "a\\b", "a/../../../secret"}) {
        EXPECT_EQ(find(name), std::nullopt) << name;
    }
}

TEST_F(TerminfoFiles, ReadsOnlyFilesThatCanBeCompiledEntries) {
    const std::string entry = colour_entry().bytes();
    // The parser ignores bytes after the table, so the padding keeps the entry valid and size
    // alone decides. Exactly the maximum is still accepted.
    const std::string largest =
        file("largest", entry + std::string(runner::MAX_TERMINFO_FILE_SIZE - entry.size(), 'x'));
    auto read = runner::read_terminfo_file(largest);
    ASSERT_TRUE(read) << read.error().describe();
    EXPECT_EQ(read.value().names.front(), "test");
    EXPECT_FALSE(runner::read_terminfo_file(file("larger", entry + std::string(runner::MAX_TERMINFO_FILE_SIZE, 'x'))));
    EXPECT_FALSE(runner::read_terminfo_file(dir("a")));
}

TEST_F(TerminfoFiles, FallsBackToTheBuiltInDescriptionOnlyForMintty) {
    Compiled good;
    good.names = "good";
    file("g/good", good.bytes());
    file("b/bad", "not compiled");
    // Returns the first name of the loaded description, or "none". The names tell the sources
    // apart: "good" is the file, "cygwin" the built-in one.
    auto load = [&](std::optional<std::string> term, std::optional<std::string> msyscon) {
        runner::TerminfoEnvironment environment;
        environment.term = std::move(term);
        environment.terminfo = scratch_.text();  // not split at ":", so a Windows path serves too
        environment.msyscon = std::move(msyscon);
        const auto info = runner::load_terminfo(environment);
        return info ? info->names.front() : "none";
    };
    // The built-in description needs both a set terminal name and msyscon equal to "mintty.exe";
    // plain "mintty" is not enough. It steps in for a missing file and for one that does not
    // parse, but a readable file wins.
    EXPECT_EQ(load(std::nullopt, "mintty.exe"), "none");
    EXPECT_EQ(load("nosuch", "mintty.exe"), "cygwin");
    EXPECT_EQ(load("nosuch", "mintty"), "none");
    EXPECT_EQ(load("nosuch", std::nullopt), "none");
    EXPECT_EQ(load("good", "mintty.exe"), "good");
    EXPECT_EQ(load("bad", "mintty.exe"), "cygwin");
    EXPECT_EQ(load("bad", std::nullopt), "none");

    const TermInfo builtin = runner::builtin_mintty_terminfo();
    EXPECT_EQ(builtin.numbers, (decltype(builtin.numbers){{"colors", 8}}));
    EXPECT_EQ(builtin.strings,
              (decltype(builtin.strings){
                  {"sgr0", "\x1b[0m"}, {"bold", "\x1b[1m"}, {"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}}));
    EXPECT_TRUE(builtin.booleans.empty());
}

// --- real compiled entries and the system's terminal tools ---

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A command that cannot be started gives the same empty text as one that prints nothing, and
    // the exit status is dropped; callers must judge by the output.
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// Delays are carried out by the tools when they write a string, never by expansion.
std::string without_delays(const std::string& text) {
    static const std::regex delay(R"(\$<[0-9.*/]*>)");
    return std::regex_replace(text, delay, "");
}

// The first entry's colour count exceeds 16 bits, which makes tic pick the 32-bit form. Its setaf
// splits a colour into three bytes: 65535 gives 0;255;255. The third entry inherits small16 and
// cancels two capabilities.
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
        // Skipping here also keeps the test body from running.
        if (!have_tool("tic")) GTEST_SKIP() << "tic is not installed";
        write_bytes(scratch_.path() / "entries.src", TEST_ENTRIES);
        // The -x option makes tic keep the user-defined Tc and Ms, which the parser then has to
        // pass over.
        const std::string command =
            "tic -x -o '" + scratch_.text() + "' '" + (scratch_.path() / "entries.src").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string bytes_of(const std::string& name) { return read_bytes(scratch_.path() / name.substr(0, 1) / name); }
    TermInfo parse(const std::string& name) {
        auto parsed = runner::parse_terminfo(bytes_of(name));
        // A function that returns a value cannot use ASSERT, so a failure is noted and an empty
        // description goes back to the caller.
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
    EXPECT_EQ(cancelled.numbers.at("colors"), 0xFFFEu);
}

// Compares our reading of the description `name` in `directory` with tput's:
// the colour count, then sgr0 and setaf and setab for every colour below 256
// (and a few above, for entries with more). One tput run reads all the
// requests; its output is our pieces one after the other.
void compare_with_tput(const std::string& directory, const std::string& name) {
    // The entry must exist in `directory`, as the search result is used directly; callers look for
    // it first or have compiled it themselves.
    auto read = runner::read_terminfo_file(*runner::find_terminfo_file(name, {directory}));
    ASSERT_TRUE(read) << name << ": " << read.error().describe();
    const TermInfo& info = read.value();
    const auto colors = info.numbers.find("colors");
    // 64 bits hold any 32-bit count along with -1, which is what tput prints for a missing number.
    const std::int64_t count = colors == info.numbers.end() ? -1 : static_cast<std::int64_t>(colors->second);
    const bool has_colour = info.strings.contains("setaf") && info.strings.contains("setab");
    std::vector<std::int32_t> colours;
    for (std::int64_t c = 0; has_colour && c < std::min<std::int64_t>(count, 256); ++c) {
        colours.push_back(static_cast<std::int32_t>(c));
    }
    // Reaches past 255 into the higher bytes of direct-colour entries; 0xFFFFFF is the last colour
    // of big32.
    for (const std::int32_t c : {1000, 65535, 0xFFFFFF}) {
        if (has_colour && c < count) colours.push_back(c);
    }

    // Requests and pieces must stay in step. The colour count has no piece, since it is checked
    // apart as the first line of the output.
    std::string requests = "colors\nsgr0\n";
    std::vector<std::pair<std::string, std::string>> pieces;  // what was asked, our answer
    const auto sgr0 = info.strings.find("sgr0");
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
    // -S makes tput read the requests from standard input, one to a line, and TERMINFO points it
    // at the directory our own reading used.
    const std::string theirs =
        run("printf '" + requests + "' | TERMINFO='" + directory + "' tput -T'" + name + "' -S 2>/dev/null");
    const auto line_end = theirs.find('\n');
    ASSERT_NE(line_end, std::string::npos) << name;
    EXPECT_EQ(theirs.substr(0, line_end), std::to_string(count)) << name << " colors";
    std::string_view rest = std::string_view(theirs).substr(line_end + 1);
    for (const auto& [request, ours] : pieces) {
        // The output has no separators, so our own length tells where the next piece starts. One
        // mismatch would throw off the rest, hence ASSERT.
        ASSERT_EQ(rest.substr(0, ours.size()), ours) << name << " " << request;
        rest.remove_prefix(ours.size());
    }
    EXPECT_EQ(rest, "") << name;
}

TEST_F(CompiledEntries, ExpandsAsTheSystemToolsDo) {
    if (!have_tool("tput")) GTEST_SKIP() << "tput is not installed";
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
        // A terminal that is not installed is passed over, and one found in several directories is
        // compared in the first alone.
        for (const std::string directory : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
            if (!runner::find_terminfo_file(name, {directory})) continue;
            SCOPED_TRACE(directory + " " + name);
            compare_with_tput(directory, name);
            ++compared;
            break;
        }
    }
    // Guards against a run that passes because hardly any entry was found; the machine needs at
    // least three of the listed terminals.
    EXPECT_GE(compared, 3);
    std::printf("compared %d installed terminal descriptions with tput\n", compared);
}

}  // namespace
