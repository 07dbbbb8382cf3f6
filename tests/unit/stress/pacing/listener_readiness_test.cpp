#include "stress/pacing/listener_readiness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stress {
namespace {

platform::WatchedCall call(const std::string& path, std::uint64_t flags = 0, const std::string& second_path = {}) {
    platform::WatchedCall watched;
    watched.name = "openat";
    watched.path = path;
    watched.flags = flags;
    watched.second_path = second_path;
    return watched;
}

constexpr std::uint64_t read_only = 0;
constexpr std::uint64_t write_create = 01 | 0100;
const std::string info = "/sandbox/agent/info.json";
const std::string inbox = "/sandbox/agent/inbox";

TEST(ListenerReadiness, IsReadyAtTheFirstCallElsewhereAfterItsInfoFileIsWritten) {
    struct Case {
        std::string name;
        std::vector<platform::WatchedCall> calls;
        int ready_at;  // the call that makes it ready; -1: none
    };
    const std::vector<Case> cases{
        {"written, then a look", {call(inbox), call(info, write_create), call(inbox), call(inbox)}, 2},
        {"renamed into place", {call("/sandbox/agent/info.tmp", write_create, info), call(inbox)}, 1},
        {"read, never written", {call(info, read_only), call(inbox)}, -1},
        {"written, then only itself", {call(info, write_create), call(info, read_only)}, -1},
        {"nothing written", {call(inbox), call(inbox)}, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ListenerReadiness readiness;
        int ready_at = -1;
        for (std::size_t k = 0; k < test.calls.size(); ++k) {
            if (readiness.note(test.calls[k])) {
                EXPECT_EQ(ready_at, -1) << "ready twice";
                ready_at = static_cast<int>(k);
            }
        }
        EXPECT_EQ(ready_at, test.ready_at);
        EXPECT_EQ(readiness.ready(), test.ready_at >= 0);
    }
}

}  // namespace
}  // namespace stress
