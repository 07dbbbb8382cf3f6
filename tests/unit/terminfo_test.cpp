/*
 * Checks the path from environment variables to a loaded terminal description: which directories
 * are searched, which file is picked for a terminal name, which files are accepted, and when a
 * built-in description stands in. The fixture builds small terminfo trees in a scratch folder and
 * looks names up in a fixed list of directories there. Expected paths come from the same helpers
 * that create the files, so both sides use the same separators.
 */
#include "runner/terminal/terminfo.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compiled_terminfo.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

using runner::TermInfo;
using shr_test::colour_entry;
using shr_test::Compiled;
using shr_test::write_bytes;
namespace fs = std::filesystem;

TEST(TerminfoSearch, ListsTheDirectoriesInOrder) {
    using Environment = runner::TerminfoEnvironment;
    const std::vector<std::string> fixed = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                            "/boot/system/data/terminfo"};
    Environment home_only;
    home_only.home = "/home/me";
    std::vector<std::string> with_home = {(fs::path("/home/me") / ".terminfo").string()};
    with_home.insert(with_home.end(), fixed.begin(), fixed.end());
    Environment dirs;
    // With terminfo_dirs set, neither the home directory nor the rest of the fixed list is
    // searched. The empty item in "/a::/b" stands for /usr/share/terminfo, in its place between
    // the other two.
    dirs.terminfo = "/mine";
    dirs.terminfo_dirs = "/a::/b";
    dirs.home = "/home/me";
    Environment colon;
    // A lone colon splits into two empty items, and the duplicate directory they give is kept.
    colon.terminfo_dirs = ":";
    colon.home = "/home/me";

    EXPECT_EQ(runner::terminfo_directories(Environment{}), fixed);
    EXPECT_EQ(runner::terminfo_directories(home_only), with_home);
    EXPECT_EQ(runner::terminfo_directories(dirs),
              (std::vector<std::string>{"/mine", "/a", "/usr/share/terminfo", "/b"}));
    EXPECT_EQ(runner::terminfo_directories(colon),
              (std::vector<std::string>{"/usr/share/terminfo", "/usr/share/terminfo"}));
}

class TerminfoFiles : public ::testing::Test {
protected:
    // `relative` (UTF-8, with slashes) under the scratch folder, with the OS's separators.
    fs::path under(const std::string& relative) {
        // The std::u8string makes the path constructor read the bytes as UTF-8; a plain narrow
        // string would be read in the platform's own encoding, which on Windows may not be UTF-8.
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
        // No test creates "missing", so each lookup also has to get past an absent directory.
        return runner::find_terminfo_file(name, {dir("missing"), dir("a"), dir("b")});
    }

    shr_test::ScratchFolder scratch_;
};

TEST_F(TerminfoFiles, TriesTheFirstCharacterThenTheHexDirectoryOfEachDirectory) {
    // Files are added from the lowest priority to the highest, so each new one must displace the
    // last result. "78" is the hex code of 'x', and a/78 winning over b/x shows that both forms
    // are tried in one directory before the next.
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
    // The hex name comes from the code point, U+00E9, and not from the first UTF-8 byte, which
    // would give "c3".
    file("a/e9/\xc3\xa9term");
    EXPECT_EQ(find("\xc3\xa9term"), dir("a/e9/\xc3\xa9term"));
    EXPECT_EQ(find("nosuch"), std::nullopt);
}

TEST_F(TerminfoFiles, NeverLeavesTheDirectoriesForAName) {
    // Each of these names would reach a file if it were joined to a directory.
    file("secret");
    file("a/a/a\\b");
    // The last name climbs out only if this folder exists: a/a/a/../../../secret then resolves to
    // the secret file.
    fs::create_directories(dir("a/a/a"));
    for (const std::string name : {"", ".", "..", "../secret", "a\\b", "a/../../../secret"}) {
        EXPECT_EQ(find(name), std::nullopt) << name;
    }
}

TEST_F(TerminfoFiles, ReadsOnlyFilesThatCanBeCompiledEntries) {
    const std::string entry = colour_entry().bytes();
    // Padded to exactly the size limit, the entry still loads, so the limit is inclusive and bytes
    // after the entry do no harm.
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
    auto load = [&](std::optional<std::string> term, std::optional<std::string> msyscon) {
        runner::TerminfoEnvironment environment;
        environment.term = std::move(term);
        environment.terminfo = scratch_.text();  // not split at ":", so a Windows path serves too
        environment.msyscon = std::move(msyscon);
        const auto info = runner::load_terminfo(environment);
        return info ? info->names.front() : "none";
    };
    EXPECT_EQ(load(std::nullopt, "mintty.exe"), "none");
    // The fallback needs msyscon to be exactly "mintty.exe" and a term whose entry is absent or
    // does not parse; an unset term gives nothing even then.
    EXPECT_EQ(load("nosuch", "mintty.exe"), "cygwin");
    EXPECT_EQ(load("nosuch", "mintty"), "none");
    EXPECT_EQ(load("nosuch", std::nullopt), "none");
    EXPECT_EQ(load("good", "mintty.exe"), "good");
    EXPECT_EQ(load("bad", "mintty.exe"), "cygwin");
    EXPECT_EQ(load("bad", std::nullopt), "none");

    const TermInfo builtin = runner::builtin_mintty_terminfo();
    EXPECT_EQ(builtin.numbers, (decltype(builtin.numbers){{"colors", 8}}));
    // The colour strings take the colour as their parameter: setaf with 1 expands to "\x1b[31m".
    EXPECT_EQ(builtin.strings,
              (decltype(builtin.strings){
                  {"sgr0", "\x1b[0m"}, {"bold", "\x1b[1m"}, {"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}}));
    EXPECT_TRUE(builtin.booleans.empty());
}

}  // namespace
