/*
 * Feeds made-up system calls one at a time into a ListenerReadiness and checks which call, if any,
 * makes note return true. Each table row gives a call sequence and the index expected. Two things
 * must come in order: the info file is opened to write or named as a second path, then a call
 * touches another path. After the loop, ready() must agree with what note reported.
 */
#include "stress/pacing/listener_readiness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stress {
namespace {

// The name stays "openat" even in the rename row; there second_path alone carries the target.
platform::WatchedCall listener_call(const std::string& path, std::uint64_t flags = 0,
                                    const std::string& second_path = {}) {
    platform::WatchedCall watched;
    watched.name = "openat";
    watched.path = path;
    watched.flags = flags;
    watched.second_path = second_path;
    return watched;
}

constexpr std::uint64_t opened_to_read = 0;
constexpr std::uint64_t opened_to_write = 01 | 0100;
const std::string info_path = "/sandbox/agent/info.json";
const std::string inbox_path = "/sandbox/agent/inbox";

TEST(ListenerReadiness, IsReadyAtTheFirstCallElsewhereAfterItsInfoFileIsWritten) {
    struct Case {
        std::string name;
        std::vector<platform::WatchedCall> calls;
        int ready_at;  // the call that makes it ready; -1: none
    };
    const std::vector<Case> cases{
        {"written, then a look",
         {listener_call(inbox_path), listener_call(info_path, opened_to_write), listener_call(inbox_path),
          listener_call(inbox_path)},
         2},
        {"renamed into place",
         {listener_call("/sandbox/agent/info.tmp", opened_to_write, info_path), listener_call(inbox_path)},
         1},
        {"read, never written", {listener_call(info_path, opened_to_read), listener_call(inbox_path)}, -1},
        {"written, then only itself",
         {listener_call(info_path, opened_to_write), listener_call(info_path, opened_to_read)},
         -1},
        {"nothing written", {listener_call(inbox_path), listener_call(inbox_path)}, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ListenerReadiness readiness;
        int ready_at = -1;
        for (std::size_t k = 0; k < test.calls.size(); ++k) {
            if (readiness.note(test.calls[k])) {
                // ready_at is still -1 at the first true, so a second true from the same sequence
                // fails here.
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
