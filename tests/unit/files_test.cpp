#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/scratch_folder.hpp"

namespace {

// A tree of folders and files, enough for two removals to overlap.
void make_tree(const std::filesystem::path& root) {
    for (int folder = 0; folder < 20; ++folder) {
        const auto inner = root / std::to_string(folder) / "inner";
        std::filesystem::create_directories(inner);
        for (int file = 0; file < 20; ++file) std::ofstream(inner / std::to_string(file)) << "x";
    }
}

// The interrupt path and a run's own cleanup may remove one sandbox at once:
// entries vanish under each, and neither may give up while the tree is there.
TEST(RemoveTree, TwoRemovalsOfOneTreeAtOnceBothSucceed) {
    const shr_test::ScratchFolder scratch;
    const auto root = scratch.path() / "tree";
    for (int round = 0; round < 20; ++round) {
        make_tree(root);
        platform::Status first = platform::success(), second = platform::success();
        std::thread other([&] { second = platform::remove_tree(root.string()); });
        first = platform::remove_tree(root.string());
        other.join();
        ASSERT_TRUE(first) << "round " << round << ": " << first.error().describe();
        ASSERT_TRUE(second) << "round " << round << ": " << second.error().describe();
        ASSERT_FALSE(std::filesystem::exists(root)) << "round " << round;
    }
}

}  // namespace
