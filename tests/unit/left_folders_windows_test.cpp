// A folder whose marker has lost its owner is removed with its marker; one
// whose owner lives, and one beside a file of a marker's name that is not a
// marker, stay.
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/process/death_guard.hpp"
#include "platform/process/internal/left_folders.windows.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

TEST(LeftFolders, OnlyAFolderWhoseMarkerLostItsOwnerIsRemoved) {
    const shr_test::ScratchFolder parent;
    const auto folder = [&](const std::string& name) {
        const std::string path = platform::join_path(parent.text(), name);
        EXPECT_TRUE(platform::create_directories(platform::join_path(path, "inside")));
        EXPECT_TRUE(platform::write_file(platform::join_path(path, "inside/file"), "x"));
        return path;
    };
    const std::string left = folder(".tmpLeft01"), owned = folder(".tmpOwned"), foreign = folder(".tmpOther");
    platform::windows::release_folder_marker(platform::windows::hold_folder_marker(left), left);
    ASSERT_TRUE(platform::path_exists(left + ".shr-in-use")) << "a folder still there keeps its marker";
    const platform::RemovedWithUs live_owner(owned);
    ASSERT_TRUE(platform::write_file(foreign + ".shr-in-use", "some other program's file\n"));

    platform::windows::remove_left_folders(parent.text());

    EXPECT_FALSE(platform::path_exists(left));
    EXPECT_FALSE(platform::path_exists(left + ".shr-in-use"));
    EXPECT_TRUE(platform::path_exists(platform::join_path(owned, "inside/file")));
    EXPECT_TRUE(platform::path_exists(owned + ".shr-in-use"));
    EXPECT_TRUE(platform::path_exists(platform::join_path(foreign, "inside/file")));
    EXPECT_TRUE(platform::path_exists(foreign + ".shr-in-use"));
}

TEST(LeftFolders, AMarkerGoesWithItsOwnerOnceTheFolderIsRemoved) {
    const shr_test::ScratchFolder parent;
    const std::string folder = platform::join_path(parent.text(), ".tmpGone01");
    ASSERT_TRUE(platform::create_directory(folder));
    {
        const platform::RemovedWithUs owner(folder);
        ASSERT_TRUE(platform::remove_tree(folder));
    }
    EXPECT_FALSE(platform::path_exists(folder + ".shr-in-use"));
}

}  // namespace
