// The call watch's availability probe on this machine, which allows the watch.
#include "platform/call_watch/internal/call_watch_probe.posix.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace platform::posix {
namespace {

// Our process's children, as /proc lists them for each of our threads.
std::set<std::string> own_children() {
    std::set<std::string> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string listed = shr_test::read_bytes(task.path() / "children");
        for (std::size_t at = 0; at < listed.size();) {
            const auto end = listed.find(' ', at);
            if (end == std::string::npos) break;
            children.insert(listed.substr(at, end - at));
            at = end + 1;
        }
    }
    return children;
}

TEST(CallWatchProbe, FindsTheWatchWorkingAndLeavesNoChildBehind) {
    const auto before = own_children();
    const Status probed = probe_call_watch();
    EXPECT_TRUE(probed.ok()) << probed.error().describe();
    EXPECT_EQ(own_children(), before);
}

}  // namespace
}  // namespace platform::posix
