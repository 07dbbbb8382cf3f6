// How a claimant's call is named across runs: its paths inside the sandbox
// with the run's own names masked, and lock commands spelled out.
#include "race_check/call_trace.hpp"

#include <gtest/gtest.h>

namespace race_check {
namespace {

// Checks that call_identity turns a recorded call into text that stays the same from run to run.
// The names here describe one run and serve both tests: the root is cut from the front of a path,
// the agent, session and body names become placeholders, and remaining run-dependent numbers and
// ids become "#". The second test describes one call under two sets of names and expects equal
// text.
const RunNames names{"/tmp/sandbox-x1y2", "stream_hook_race_4242_1765000000123456789", "sess-0042",
                     "RACE_TOKEN_body_4242_1765000000987654321"};

// The agent name itself holds long numbers, so "<agent>" comes out only if the whole name is
// replaced before numbers are masked.
TEST(CallIdentity, MasksTheRunsOwnNamesAndNumbers) {
    const std::string agent = "/tmp/sandbox-x1y2/.dorv/quarnhold/stream_hook_race_4242_1765000000123456789";
    // A call lists its thread id, name, path, second path and flags. For fcntl and flock the flags
    // hold the command, so 2 | 4 reads LOCK_EX|LOCK_NB.
    const struct {
        platform::WatchedCall call;
        const char* identity;
    } cases[] = {
        {{1, "renameat2", agent + "/inbox/1765000000555-4242-0.msg", agent + "/claimed/1765000000555-4242-0.msg.hook",
          0},
         "renameat2 .dorv/quarnhold/<agent>/inbox/#-#-0.msg -> .dorv/quarnhold/<agent>/claimed/#-#-0.msg.hook"},
        {{1, "openat", agent + "/sessions/sess-0042.json", "", 0},
         "openat .dorv/quarnhold/<agent>/sessions/<session>.json"},
        {{1, "openat", agent + "/by-body/RACE_TOKEN_body_4242_1765000000987654321", "", 0},
         "openat .dorv/quarnhold/<agent>/by-body/<body>"},
        {{1, "mkdir", agent + "/tmp-9f8e7d6c5b4a", "", 0}, "mkdir .dorv/quarnhold/<agent>/tmp-#"},
        {{1, "getdents64", "/tmp/sandbox-x1y2", "", 0}, "getdents64 ."},
        {{1, "fcntl", agent + "/store.db", "", 6}, "fcntl F_SETLK .dorv/quarnhold/<agent>/store.db"},
        {{1, "fcntl", agent + "/store.db", "", 37}, "fcntl F_OFD_SETLK .dorv/quarnhold/<agent>/store.db"},
        {{1, "flock", agent + "/claim.lock", "", 2 | 4}, "flock LOCK_EX|LOCK_NB .dorv/quarnhold/<agent>/claim.lock"},
        {{1, "flock", agent + "/claim.lock", "", 8}, "flock LOCK_UN .dorv/quarnhold/<agent>/claim.lock"},
        // A folder that only begins like the root is not inside it.
        {{1, "openat", "/tmp/sandbox-x1y2-other/a12", "", 0}, "openat /tmp/sandbox-x1y2-other/a12"},
        // Short numbers and words of hexadecimal letters are the product's own.
        {{1, "stat", agent + "/v2/cafe/deadbeef", "", 0}, "stat .dorv/quarnhold/<agent>/v2/cafe/deadbeef"},
    };
    for (const auto& c : cases) EXPECT_EQ(call_identity(c.call, names), c.identity) << c.call.path;
}

TEST(CallIdentity, IsTheSameInAnotherRun) {
    const RunNames other{"/tmp/sandbox-q9", "stream_hook_race_17_1765000999000000001", "s-9",
                         "RACE_TOKEN_body_17_1765000999000000002"};
    // "1765" here and "9990" below both become "#", while the single digit "1" stays, so both end
    // in "inbox/#-1.msg". The thread ids 1 and 7 must not reach the text.
    const platform::WatchedCall first{1, "openat", names.root + "/.dorv/quarnhold/" + names.agent + "/inbox/1765-1.msg",
                                      "", 0};
    const platform::WatchedCall second{7, "openat",
                                       other.root + "/.dorv/quarnhold/" + other.agent + "/inbox/9990-1.msg", "", 0};
    EXPECT_EQ(call_identity(first, names), call_identity(second, other));
}

}  // namespace
}  // namespace race_check
