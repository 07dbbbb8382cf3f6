/*
 * Builds real trees in scratch folders and checks what remove_tree_raw removes, what it leaves and
 * what it returns: true once nothing is left at the path, false when part of the tree stays.
 * Outside stands for data that is only linked to from a tree and must come through unchanged.
 */
#include "platform/process/internal/raw_tree_removal.posix.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

// A folder outside the tree, reached from inside it by links: it must
// survive the tree's removal untouched, its permissions included.
struct Outside {
    // Has to stay the first member: `folder` and `file` are initialised from it, in the order of
    // declaration.
    shr_test::ScratchFolder scratch;
    fs::path folder = scratch.path() / "outside";
    fs::path file = folder / "kept.txt";
    Outside() {
        fs::create_directory(folder);
        shr_test::write_bytes(file, "kept");
        // Without write permission, a removal that followed a link and opened up the folder would
        // show in its permissions.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Gives write permission back before `scratch` is destroyed, since the file inside could not
    // be deleted without it.
    ~Outside() { fs::permissions(folder, fs::perms::owner_all); }
    void expect_untouched() const {
        EXPECT_EQ(shr_test::read_bytes(file), "kept");
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_exec);
    }
};

TEST(RawTreeRemoval, RemovesEveryKindOfEntryAndNothingBeyondItsLinks) {
    const Outside outside;
    shr_test::ScratchFolder scratch;
    const fs::path root = scratch.path() / ".tmpAbc123";
    const fs::path deep = root / ".dorv" / "quarnhold" / "agent" / "inbox";
    fs::create_directories(deep);
    // More entries than one listing buffer holds, so entries are removed while
    // the rest of the listing is still to be read.
    for (int i = 0; i < 300; ++i) shr_test::write_bytes(deep / ("message-" + std::to_string(i) + ".msg"), "body");
    fs::create_directory_symlink(outside.folder, root / "folder-link");
    fs::create_symlink(outside.file, deep / "file-link");
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    // A folder whose owner took away every permission, holding a file.
    const fs::path locked = root / "locked";
    fs::create_directory(locked);
    shr_test::write_bytes(locked / "inside.txt", "x");
    // An ordinary user can neither list nor empty this folder until its permissions are restored,
    // so the removal has to do that first.
    fs::permissions(locked, fs::perms::none);

    EXPECT_TRUE(platform::posix::remove_tree_raw(root.c_str()));

    // symlink_status does not follow links, so even a dangling link left at the path would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    outside.expect_untouched();
}

TEST(RawTreeRemoval, ALinkInPlaceOfTheTreeIsRemovedAndItsTargetKept) {
    const Outside outside;
    shr_test::ScratchFolder scratch;
    const fs::path root = scratch.path() / ".tmpLink00";
    fs::create_directory_symlink(outside.folder, root);

    EXPECT_TRUE(platform::posix::remove_tree_raw(root.c_str()));

    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    outside.expect_untouched();
}

TEST(RawTreeRemoval, ATreeDeeperThanTheBoundKeepsItsDeepestLevels) {
    shr_test::ScratchFolder scratch;
    const fs::path root = scratch.path() / ".tmpDeep00";
    fs::path deepest = root;
    // Forty levels below the root is past the bound; the test does not pin the bound itself.
    for (int level = 0; level < 40; ++level) deepest /= "d";
    fs::create_directories(deepest);
    shr_test::write_bytes(root / "shallow.txt", "x");

    EXPECT_FALSE(platform::posix::remove_tree_raw(root.c_str()));

    EXPECT_TRUE(fs::exists(deepest));
    // A false result still means a partial removal: what lies within the bound is gone.
    EXPECT_FALSE(fs::exists(root / "shallow.txt"));
}

TEST(RawTreeRemoval, AMissingPathCountsAsRemoved) {
    const shr_test::ScratchFolder scratch;
    EXPECT_TRUE(platform::posix::remove_tree_raw((scratch.path() / ".tmpGone00").c_str()));
}

}  // namespace
