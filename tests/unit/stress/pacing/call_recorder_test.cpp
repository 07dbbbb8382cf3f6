/*
 * Checks how a CallRecorder turns watched calls into the observed calls of a trace. Each test
 * gives the recorder the run's names first, since identities and relative paths depend on them.
 * observe() numbers a call and describes it, and keep() is the separate step that puts it into the
 * trace, up to a cap for each claimant.
 */
#include "stress/pacing/call_recorder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stress {
namespace {

using race_check::Claimant;
using std::chrono::microseconds;

const race_check::RunNames recorder_names{"/sandbox", "agent_1", "sess_1", "RACE_TOKEN_body"};

// A call with two paths, such as a rename, passes both; the others leave the second empty.
platform::WatchedCall recorded_call(const std::string& name, const std::string& path,
                                    const std::string& second_path = {}) {
    platform::WatchedCall watched;
    watched.name = name;
    watched.path = path;
    watched.second_path = second_path;
    return watched;
}

// Counts are kept by claimant and identity together. The listener's opens of the inbox number 1, 2
// and 3, with its open of another path and hook-check's open of the same one each starting at 1 in
// between.
TEST(CallRecorder, CountsEachIdentitysOccurrencesApartForEachClaimant) {
    CallRecorder recorder;
    recorder.set_names(recorder_names);
    const auto open = recorded_call("openat", "/sandbox/.dorv/quarnhold/agent_1/inbox");
    const auto other = recorded_call("openat", "/sandbox/.dorv/quarnhold/agent_1/claimed");
    EXPECT_EQ(recorder.observe(Claimant::Listener, open, microseconds(1)).ref.occurrence, 1u);
    EXPECT_EQ(recorder.observe(Claimant::Listener, other, microseconds(2)).ref.occurrence, 1u);
    EXPECT_EQ(recorder.observe(Claimant::Listener, open, microseconds(3)).ref.occurrence, 2u);
    EXPECT_EQ(recorder.observe(Claimant::HookCheck, open, microseconds(4)).ref.occurrence, 1u);
    const auto seen = recorder.observe(Claimant::Listener, open, microseconds(5));
    EXPECT_EQ(seen.ref, (race_check::CallRef{race_check::call_identity(open, recorder_names), 3}));
    EXPECT_EQ(seen.at, microseconds(5));
    EXPECT_TRUE(recorder.trace().listener.empty());  // observed, not kept
}

// The root is cut off only where a "/" follows it: "/sandbox/a" becomes "a", while "/sandboxed/x"
// and "/sandbox" itself stay whole.
TEST(CallRecorder, KeepsPathsInsideTheSandboxRelativeToItAndASocketsPeer) {
    struct Case {
        platform::WatchedCall call;
        std::string path, second_path;
    };
    // A socket call has no path, so its peer's address is expected in the path's place.
    auto peer = recorded_call("sendto", "");
    peer.peer = "127.0.0.1:8080";
    // Made by a process the command started, which changes the maker recorded and not the path.
    auto by_daemon = recorded_call("openat", "/sandbox/a");
    by_daemon.by_started_process = true;
    const std::vector<Case> cases{
        {recorded_call("renameat2", "/sandbox/inbox/1.msg", "/sandbox/claimed/1.msg"), "inbox/1.msg", "claimed/1.msg"},
        {recorded_call("openat", "/sandboxed/x"), "/sandboxed/x", ""},  // another folder that starts alike
        {recorded_call("openat", "/sandbox"), "/sandbox", ""},
        {peer, "127.0.0.1:8080", ""},
        {by_daemon, "a", ""},
    };
    CallRecorder recorder;
    recorder.set_names(recorder_names);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.call.path);
        const auto seen = recorder.observe(Claimant::Listener, test.call, microseconds(0));
        EXPECT_EQ(seen.path, test.path);
        EXPECT_EQ(seen.second_path, test.second_path);
        EXPECT_EQ(seen.maker,
                  test.call.by_started_process ? race_check::CallMaker::Started : race_check::CallMaker::Command);
    }
}

// The calls kept are the earliest ones. After cap + 5 rounds the last one kept has occurrence cap,
// so the five later calls were dropped and pushed nothing out.
TEST(CallRecorder, KeepsAtMostTheCapOfCallsForEachClaimant) {
    CallRecorder recorder;
    recorder.set_names(recorder_names);
    const auto open = recorded_call("openat", "/sandbox/inbox");
    for (std::size_t k = 0; k < race_check::CallTrace::cap + 5; ++k) {
        recorder.keep(Claimant::Listener, recorder.observe(Claimant::Listener, open, microseconds(0)));
    }
    // The listener's full trace takes no room from hook-check's.
    recorder.keep(Claimant::HookCheck, recorder.observe(Claimant::HookCheck, open, microseconds(0)));
    EXPECT_EQ(recorder.trace().listener.size(), race_check::CallTrace::cap);
    EXPECT_EQ(recorder.trace().listener.back().ref.occurrence, race_check::CallTrace::cap);
    EXPECT_EQ(recorder.trace().hook.size(), 1u);
}

}  // namespace
}  // namespace stress
