/*
 * Checks the settings text, the folder tree that create_sandbox_home makes, its removal, and the
 * loop that finds a free folder name. The home tests work on the real file system: they keep a
 * copy of the root path, let the home end its life and look at what is left on disk. The removal
 * test calls one SandboxRemoval from two threads. Most naming tests go through FakeCreation, which
 * stands in for the creation step and the seed source of create_unique_directory, so attempts and
 * reseeds are counted without making a folder.
 */
#include "race_check/scenario/sandbox_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "tests/support/scratch_folder.hpp"

namespace race_check {
namespace {

namespace fs = std::filesystem;
using shr_test::entries;
using shr_test::read_bytes;
using ::testing::ElementsAre;

TEST(SettingsText, WritesTheProductPathWithForwardSlashesInBothPlaces) {
    struct Case {
        std::string product;
        std::string expected;
    };
    // The texts are compared whole, so the order of the keys and the lack of spaces count as well.
    // Backslashes turn into forward slashes, while a quote stays in the path behind a JSON escape.
    const Case cases[] = {
        {"/opt/quarn/bin/quarn",
         R"({"env":{"QUARN":"/opt/quarn/bin/quarn","LIVE":"/opt/quarn/bin/quarn live"},"hooks":{}})"},
        {R"(C:\tools\product.exe)",
         R"({"env":{"QUARN":"C:/tools/product.exe","LIVE":"C:/tools/product.exe live"},"hooks":{}})"},
        // A quote would break the file; it is escaped (an ordinary path is unchanged by escaping).
        {R"(/odd"dir/q)", R"({"env":{"QUARN":"/odd\"dir/q","LIVE":"/odd\"dir/q live"},"hooks":{}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_text(c.product), c.expected) << c.product;
}

TEST(SandboxHome, HoldsExactlyTheTwoHostFilesByteForByte) {
    const SandboxHome home = create_sandbox_home(R"(C:\tools\product.exe)");
    const fs::path root = home.root();

    auto temp = platform::temp_directory();
    ASSERT_TRUE(temp.ok());
    // The root lies directly in the system's temporary folder, with no folder of its own in
    // between.
    EXPECT_EQ(root.parent_path(), fs::path(temp.value()));
    EXPECT_TRUE(root.is_absolute());
    // regex_match has to cover the whole name: .tmp and exactly six letters or digits, as in
    // .tmpa1B2c3.
    EXPECT_TRUE(std::regex_match(root.filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << root;

    // ElementsAre fails on an extra entry as well as on a missing one, so a file added to the
    // sandbox has to be added here.
    EXPECT_THAT(entries(root), ElementsAre(".claude"));
    EXPECT_THAT(entries(root / ".claude"), ElementsAre("LIVE_AGENT_IDS.json", "settings.json"));
    EXPECT_FALSE(fs::exists(root / ".dorv"));
    EXPECT_EQ(read_bytes(root / ".claude" / "settings.json"),
              R"({"env":{"QUARN":"C:/tools/product.exe","LIVE":"C:/tools/product.exe live"},"hooks":{}})");
    const std::string live_ids = read_bytes(root / ".claude" / "LIVE_AGENT_IDS.json");
    EXPECT_EQ(live_ids, R"({"ids":[],"last_used":""})");
    // A newline at the end would make it 26 bytes.
    EXPECT_EQ(live_ids.size(), 25u);
}

TEST(SandboxHome, ReleaseRemovesTheTree) {
    // Declared outside the block because the path is needed after the home is gone; the closing
    // brace is what triggers the removal.
    std::string root;
    {
        const SandboxHome home = create_sandbox_home("/p");
        root = home.root();
        // This file and the folders below were not made by create_sandbox_home, so removal has to
        // take whatever the tree holds by then, not a fixed list of files.
        shr_test::write_bytes(fs::path(root) / ".claude" / "extra", "x");
        fs::create_directories(fs::path(root) / ".dorv" / "quarnhold" / "agent");
        ASSERT_TRUE(fs::exists(root));
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST(SandboxHome, MovedFromHomeRemovesNothing) {
    // The optional lets the test destroy the moved-from home at a chosen moment, while the second
    // one is still alive.
    std::optional<SandboxHome> first(create_sandbox_home("/p"));
    const std::string root = first->root();
    SandboxHome second(std::move(*first));
    // If the moved-from home still held the root, this would delete the tree that the second home
    // now owns.
    first.reset();
    EXPECT_TRUE(fs::exists(root));
    EXPECT_EQ(second.root(), root);
}

TEST(SandboxHome, RemovalDoesNotFollowALinkToAnOutsideFolder) {
    // Declared before the home's block, so the link's target outlives the sandbox and can be
    // inspected afterwards.
    shr_test::ScratchFolder outside;
    const fs::path canary = outside.path() / "canary";
    fs::create_directory(canary);
    shr_test::write_bytes(canary / "keep.txt", "still here");
    std::string root;
    {
        const SandboxHome home = create_sandbox_home("/p");
        root = home.root();
        // One link lies inside a subfolder and the other directly in the root, so both depths of
        // the walk meet one. Removal must delete the links themselves; going through either would
        // delete keep.txt.
        fs::create_directory_symlink(canary, fs::path(root) / ".claude" / "link");
        fs::create_directory_symlink(canary, fs::path(root) / "link");
    }
    EXPECT_FALSE(fs::exists(root));
    EXPECT_THAT(entries(canary), ElementsAre("keep.txt"));
    EXPECT_EQ(read_bytes(canary / "keep.txt"), "still here");
}

// An interrupt may remove the sandbox while its owner does: neither gives up
// with the tree half removed, and neither warns.
TEST(SandboxRemoval, TwoRunsAtOnceRemoveTheWholeTreeWithoutAWarning) {
    const shr_test::ScratchFolder scratch;
    const fs::path root = scratch.path() / "sandbox";
    // Whether the two removals really overlap depends on timing, hence 20 rounds over a tree of 20
    // times 20 files.
    for (int round = 0; round < 20; ++round) {
        for (int folder = 0; folder < 20; ++folder) {
            // This also makes the root again, since the round before ended with it removed.
            fs::create_directories(root / std::to_string(folder));
            for (int file = 0; file < 20; ++file)
                shr_test::write_bytes(root / std::to_string(folder) / std::to_string(file), "x");
        }
        SandboxRemoval removal(root.string());
        ::testing::internal::CaptureStderr();
        std::thread other([&removal] { removal.run(); });
        removal.run();
        // Both calls must have returned before the captured text and the folder are judged.
        other.join();
        // GetCapturedStderr also ends the capture, so each round needs its own CaptureStderr
        // before it.
        ASSERT_EQ(::testing::internal::GetCapturedStderr(), "") << "round " << round;
        ASSERT_FALSE(fs::exists(root)) << "round " << round;
    }
}

// create_unique_directory with a fake creation step that records each path it is given.
struct FakeCreation {
    int taken_before_success;  // attempts answered with AlreadyExists before the first success
    // When set, each attempt fails with this kind, whatever taken_before_success says.
    std::optional<platform::ErrorKind> other_error;
    std::vector<std::string> paths;
    std::vector<std::size_t> reseeded_after;  // number of attempts made when reseed was called

    // Passing an error as the seed makes the reseed itself fail.
    platform::Result<std::string> run(const std::string& directory, platform::Result<std::uint64_t> seed = 7u) {
        return create_unique_directory(
            directory,
            [&]() -> platform::Result<std::uint64_t> {
                // Counts the attempts already made: 3 means that the reseed fell between the third
                // and the fourth.
                reseeded_after.push_back(paths.size());
                return seed;
            },
            [&](const std::string& path) -> platform::Status {
                // Recorded before the answer is chosen, so the count includes the current attempt.
                // With taken_before_success at 5, attempts 1 to 5 are refused and the sixth
                // succeeds.
                paths.push_back(path);
                if (other_error) return platform::OsError{"mkdir", 0, "refused", *other_error};
                if (static_cast<int>(paths.size()) <= taken_before_success) {
                    return platform::OsError{"mkdir", 17, "File exists", platform::ErrorKind::AlreadyExists};
                }
                return platform::success();
            });
    }
};

TEST(CreateUniqueDirectory, DrawsANewNameWhileTakenAndReseedsBeforeTheFourthAttempt) {
    FakeCreation fake{5, std::nullopt, {}, {}};
    auto created = fake.run("/base");
    ASSERT_TRUE(created.ok());
    ASSERT_EQ(fake.paths.size(), 6u);
    EXPECT_EQ(created.value(), fake.paths.back());
    EXPECT_THAT(fake.reseeded_after, ElementsAre(3u));
    for (const auto& path : fake.paths) {
        // Either separator may join the base and the name.
        EXPECT_TRUE(std::regex_match(path, std::regex(R"(/base[/\\]\.tmp[A-Za-z0-9]{6})"))) << path;
    }
}

TEST(CreateUniqueDirectory, FirstFreeNameNeedsNoReseed) {
    FakeCreation fake{0, std::nullopt, {}, {}};
    ASSERT_TRUE(fake.run("/base").ok());
    EXPECT_EQ(fake.paths.size(), 1u);
    EXPECT_TRUE(fake.reseeded_after.empty());
}

TEST(CreateUniqueDirectory, GivesUpAfter65536TakenNames) {
    // The count of taken names lies far above the limit on attempts, so no attempt succeeds. One
    // reseed is expected over the whole run, not one for every few attempts.
    FakeCreation fake{1 << 30, std::nullopt, {}, {}};
    auto created = fake.run("/base");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(fake.paths.size(), 65536u);
    EXPECT_THAT(fake.reseeded_after, ElementsAre(3u));
    EXPECT_EQ(created.error().kind, platform::ErrorKind::AlreadyExists);
    EXPECT_THAT(created.error().describe(), ::testing::HasSubstr("too many temporary files exist"));
    EXPECT_THAT(created.error().describe(), ::testing::HasSubstr("/base"));
}

TEST(CreateUniqueDirectory, AnyOtherErrorEndsAtOnce) {
    FakeCreation fake{0, platform::ErrorKind::NotFound, {}, {}};
    auto created = fake.run("/base");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, platform::ErrorKind::NotFound);
    EXPECT_EQ(fake.paths.size(), 1u);

    // Three taken names lead to the reseed, whose own error is returned in place of AlreadyExists,
    // and no fourth name is tried.
    FakeCreation reseed_fails{1 << 30, std::nullopt, {}, {}};
    auto unseeded =
        reseed_fails.run("/base", platform::OsError{"getrandom", 0, "no entropy", platform::ErrorKind::Other});
    ASSERT_FALSE(unseeded.ok());
    EXPECT_EQ(unseeded.error().message, "no entropy");
    EXPECT_EQ(reseed_fails.paths.size(), 3u);
}

TEST(CreateUniqueDirectory, RealCreationInAMissingFolderFailsWithoutRetrying) {
    shr_test::ScratchFolder scratch;
    int reseeds = 0;
    auto created =
        create_unique_directory((scratch.path() / "missing").string(), [&]() -> platform::Result<std::uint64_t> {
            ++reseeds;
            return 1u;
        });
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, platform::ErrorKind::NotFound);
    // Zero reseeds show that the loop ended before a fourth attempt, so a missing parent is not
    // mistaken for a taken name.
    EXPECT_EQ(reseeds, 0);
}

}  // namespace
}  // namespace race_check
