// The call watch on Windows: a child's file calls through the standard
// library, seen at ntdll's entry points, named and flagged as on Linux, with
// their paths below the root in the root's own form.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/call_watch/call_watch.hpp"
#include "platform/call_watch/internal/nt_calls.windows.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/watched_child.hpp"

namespace platform {
namespace {

const std::string sequence_child = SHR_SUPPORT_DIR "/file_claims_child";

// Linux's open flags, in which the watch gives an open's intent.
constexpr std::uint64_t o_wronly = 01, o_creat = 0100, o_trunc = 01000, o_directory = 0200000;

std::string shown(const WatchedCall& call) {
    return call.name + " " + call.path + (call.second_path.empty() ? "" : " -> " + call.second_path) + " flags " +
           std::to_string(call.flags);
}

TEST(CallWatchWindows, NamesTheCallsOfAClaimAsLinuxDoesInTheirOrder) {
    const Status available = CallWatch::available();
    ASSERT_TRUE(available.ok()) << available.error().describe();
    const shr_test::ScratchFolder scratch;
    // The root as the temporary folder gives it, with Windows's separators.
    const std::string root = scratch.text();
    std::mutex lock;
    std::vector<WatchedCall> seen;
    auto watch = std::make_shared<CallWatch>(root, [&](const WatchedCall& call) {
        std::lock_guard guard(lock);
        seen.push_back(call);
    });
    {
        auto child = shr_test::start_watched(sequence_child, {"sequence", root}, watch);
        ASSERT_TRUE(child.ok()) << child.error().describe();
        const auto [output, code] = shr_test::finish(child.value());
        ASSERT_EQ(code, 0) << output.err;
    }
    watch.reset();  // its thread has served every event

    struct Expected {
        std::string name, path, second_path;
        std::uint64_t flags_held;  // bits the call's flags must have
    };
    const std::string d = root + "/d";
    // In order, among others (the attribute queries of the library's own checks).
    const std::vector<Expected> expected{
        {"openat", d, "", o_creat | o_directory},
        {"openat", d + "/f", "", o_wronly | o_creat | o_trunc},
        {"write", d + "/f", "", 0},
        {"rename", d + "/f", d + "/g", 0},
        {"newfstatat", d + "/g", "", 0},
        {"getdents64", d, "", 0},
        {"unlinkat", d + "/g", "", 0},
        {"unlinkat", d, "", 0},
    };
    std::string all;
    for (const auto& call : seen) all += shown(call) + "\n";
    std::size_t next = 0;
    for (const auto& call : seen) {
        const Expected& wanted = expected[next];
        if (call.name == wanted.name && call.path == wanted.path && call.second_path == wanted.second_path &&
            (call.flags & wanted.flags_held) == wanted.flags_held) {
            EXPECT_FALSE(call.by_started_process) << shown(call);
            if (++next == expected.size()) break;
        }
    }
    EXPECT_EQ(next, expected.size()) << "missing from " << expected[std::min(next, expected.size() - 1)].name << " "
                                     << expected[std::min(next, expected.size() - 1)].path << " on; seen:\n"
                                     << all;
    // The handle the rename takes neither reads nor writes the file: not a call a claim makes.
    for (const auto& call : seen)
        EXPECT_FALSE(call.name == "openat" && call.path == d + "/f" && call.flags == 0) << all;
    // Every call handed over lies under the root.
    for (const auto& call : seen)
        EXPECT_TRUE(call.path.starts_with(root) || call.second_path.starts_with(root)) << shown(call);
}

// Windows names one file in several forms; each comes back as the root was
// given, with '/' below it, and a folder that only begins like the root is outside.
TEST(CallWatchWindows, GivesEveryFormOfAPathUnderTheRootInTheRootsOwnForm) {
    const windows::RootForms forms("Z:\\tmp\\Sandbox-1\\");
    const struct {
        const char* path;
        std::optional<std::string> shown;
    } cases[] = {
        {"Z:\\tmp\\Sandbox-1\\a\\b.msg", "Z:\\tmp\\Sandbox-1/a/b.msg"},
        {"\\\\?\\Z:\\tmp\\Sandbox-1\\a", "Z:\\tmp\\Sandbox-1/a"},   // a final path
        {"\\??\\Z:\\tmp\\Sandbox-1\\a\\", "Z:\\tmp\\Sandbox-1/a"},  // an NT object name
        {"z:\\TMP\\sandbox-1\\Inbox", "Z:\\tmp\\Sandbox-1/Inbox"},  // the names below keep their case
        {"Z:/tmp/Sandbox-1/a", "Z:\\tmp\\Sandbox-1/a"},
        {"Z:\\tmp\\Sandbox-1", "Z:\\tmp\\Sandbox-1"},
        {"Z:\\tmp\\Sandbox-10\\a", std::nullopt},
        {"C:\\tmp\\Sandbox-1\\a", std::nullopt},
        {"\\\\?\\UNC\\host\\tmp\\Sandbox-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(forms.under_root(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace platform
