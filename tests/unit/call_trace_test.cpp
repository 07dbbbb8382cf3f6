// How a claimant's call is named across runs: its paths inside the sandbox
// with the run's own names masked, and lock commands spelled out.
#include "race_check/types/call_trace.hpp"

#include <gtest/gtest.h>

namespace race_check {
namespace {

platform::WatchedCall watched(std::string name, std::string path, std::string second_path = "",
                              std::uint64_t flags = 0) {
    return {.thread_id = 1,
            .name = std::move(name),
            .path = std::move(path),
            .second_path = std::move(second_path),
            .flags = flags,
            .peer = {},
            .record_lock = std::nullopt,
            .by_started_process = false};
}

// Checks that call_identity turns a recorded call into text that stays the same from run to run.
// The names here describe one run and serve both tests: the root is cut from the front of a path,
// the agent, session and body names become placeholders, and remaining run-dependent numbers and
// ids become "#". The second test describes one call under two sets of names and expects equal
// text.
const RunNames names{"/tmp/sandbox-x1y2", "stream_hook_race_4242_1765000000123456789", "sess-0042",
                     "RACE_TOKEN_body_4242_1765000000987654321"};

TEST(CallIdentity, MasksTheRunsOwnNamesAndNumbers) {
    const std::string agent = "/tmp/sandbox-x1y2/.dorv/quarnhold/stream_hook_race_4242_1765000000123456789";
    const struct {
        platform::WatchedCall call;
        const char* identity;
    } cases[] = {
        {watched("renameat2", agent + "/inbox/1765000000555-4242-0.msg",
                 agent + "/claimed/1765000000555-4242-0.msg.hook"),
         "renameat2 .dorv/quarnhold/<agent>/inbox/#-#-0.msg -> .dorv/quarnhold/<agent>/claimed/#-#-0.msg.hook"},
        {watched("openat", agent + "/sessions/sess-0042.json"),
         "openat .dorv/quarnhold/<agent>/sessions/<session>.json"},
        {watched("openat", agent + "/by-body/RACE_TOKEN_body_4242_1765000000987654321"),
         "openat .dorv/quarnhold/<agent>/by-body/<body>"},
        {watched("mkdir", agent + "/tmp-9f8e7d6c5b4a", "", 0), "mkdir .dorv/quarnhold/<agent>/tmp-#"},
        {watched("getdents64", "/tmp/sandbox-x1y2", "", 0), "getdents64 ."},
        // A lock whose struct flock could not be read: its command alone.
        {watched("fcntl", agent + "/store.db", "", 6), "fcntl F_SETLK .dorv/quarnhold/<agent>/store.db"},
        {watched("flock", agent + "/claim.lock", "", 2 | 4),
         "flock LOCK_EX|LOCK_NB .dorv/quarnhold/<agent>/claim.lock"},
        {watched("flock", agent + "/claim.lock", "", 8), "flock LOCK_UN .dorv/quarnhold/<agent>/claim.lock"},
        // A folder that only begins like the root is not inside it.
        {watched("openat", "/tmp/sandbox-x1y2-other/a12", "", 0), "openat /tmp/sandbox-x1y2-other/a12"},
        // Short numbers and words of hexadecimal letters are the product's own.
        {watched("stat", agent + "/v2/cafe/deadbeef", "", 0), "stat .dorv/quarnhold/<agent>/v2/cafe/deadbeef"},
    };
    for (const auto& c : cases) EXPECT_EQ(call_identity(c.call, names), c.identity) << c.call.path;
}

const std::string agent_folder = names.root + "/.dorv/quarnhold/" + names.agent;

platform::WatchedCall record_lock(std::uint64_t command, platform::RecordLock lock) {
    auto call = watched("fcntl", agent_folder + "/store.db-shm", "", command);
    call.record_lock = lock;
    return call;
}

platform::WatchedCall on_socket(std::string name, std::string path, std::string peer) {
    auto call = watched(std::move(name), std::move(path));
    call.peer = std::move(peer);
    return call;
}

ObservedCall observed(const platform::WatchedCall& call, const RunNames& run = names) {
    ObservedCall seen;
    seen.ref.identity = call_identity(call, run);
    seen.flags = call.flags;
    return seen;
}

// Locks are named by kind, and only those that exclude may mark the message taken.
TEST(CallIdentity, NamesLocksByCommandTypeAndRangeAndOnlyExcludingOnesMayMark) {
    using Lock = platform::RecordLock;
    using Type = Lock::Type;
    using Base = Lock::Base;
    const std::string shm = " .dorv/quarnhold/<agent>/store.db-shm";
    const struct {
        platform::WatchedCall call;
        std::string identity;
        bool may_mark;
    } cases[] = {
        {record_lock(6, {Type::Write, Base::Start, 120, 1}), "fcntl F_SETLK F_WRLCK 120+1" + shm, true},
        {record_lock(7, {Type::Write, Base::Start, 0, 0}), "fcntl F_SETLKW F_WRLCK 0+eof" + shm, true},
        {record_lock(37, {Type::Write, Base::Start, 1073741824, 1}), "fcntl F_OFD_SETLK F_WRLCK 1073741824+1" + shm,
         true},
        {record_lock(38, {Type::Write, Base::End, -8, 4}), "fcntl F_OFD_SETLKW F_WRLCK end-8+4" + shm, true},
        {record_lock(6, {Type::Read, Base::Start, 123, 1}), "fcntl F_SETLK F_RDLCK 123+1" + shm, false},
        {record_lock(6, {Type::Unlock, Base::Start, 120, 1}), "fcntl F_SETLK F_UNLCK 120+1" + shm, false},
        {record_lock(37, {Type::Read, Base::Current, 0, -5}), "fcntl F_OFD_SETLK F_RDLCK cur+0-5" + shm, false},
        {record_lock(5, {Type::Write, Base::Start, 120, 1}), "fcntl F_GETLK F_WRLCK 120+1" + shm, false},
        {record_lock(36, {Type::Write, Base::Start, 120, 1}), "fcntl F_OFD_GETLK F_WRLCK 120+1" + shm, false},
        {watched("fcntl", agent_folder + "/store.db", "", 6), "fcntl F_SETLK .dorv/quarnhold/<agent>/store.db", false},
        {watched("flock", agent_folder + "/claim.lock", "", 2), "flock LOCK_EX .dorv/quarnhold/<agent>/claim.lock",
         true},
        {watched("flock", agent_folder + "/claim.lock", "", 2 | 4),
         "flock LOCK_EX|LOCK_NB .dorv/quarnhold/<agent>/claim.lock", true},
        {watched("flock", agent_folder + "/claim.lock", "", 1), "flock LOCK_SH .dorv/quarnhold/<agent>/claim.lock",
         false},
        {watched("flock", agent_folder + "/claim.lock", "", 8 | 4),
         "flock LOCK_UN|LOCK_NB .dorv/quarnhold/<agent>/claim.lock", false},
    };
    for (const auto& c : cases) {
        const auto seen = observed(c.call);
        EXPECT_EQ(seen.ref.identity, c.identity);
        EXPECT_EQ(may_mark(seen), c.may_mark) << c.identity;
    }
}

// Socket calls are named by the socket's path, masked as other paths are, or
// by their loopback peer with the port masked; sends may mark, a connect or
// an accept does not.
TEST(CallIdentity, NamesSocketCallsByPathOrLoopbackPeer) {
    const struct {
        platform::WatchedCall call;
        const char* identity;
        bool may_mark;
    } cases[] = {
        {on_socket("connect", agent_folder + "/sock", ""), "connect .dorv/quarnhold/<agent>/sock", false},
        {on_socket("write", agent_folder + "/sock", ""), "write .dorv/quarnhold/<agent>/sock", true},
        {on_socket("sendto", "", "127.0.0.1:45678"), "sendto 127.0.0.1:#", true},
        {on_socket("sendmsg", "", "[::1]:8"), "sendmsg [::1]:#", true},
        {on_socket("sendmmsg", "", "127.0.0.2:80"), "sendmmsg 127.0.0.2:#", true},
        {on_socket("accept4", agent_folder + "/sock", ""), "accept4 .dorv/quarnhold/<agent>/sock", false},
        {on_socket("bind", agent_folder + "/d-4242.sock", ""), "bind .dorv/quarnhold/<agent>/d-#.sock", true},
    };
    for (const auto& c : cases) {
        const auto seen = observed(c.call);
        EXPECT_EQ(seen.ref.identity, c.identity);
        EXPECT_EQ(may_mark(seen), c.may_mark) << c.identity;
    }
}

TEST(MayMark, WritingCallsAndOpensForWritingMayMarkReadsDoNot) {
    const struct {
        platform::WatchedCall call;
        bool may_mark;
    } cases[] = {
        {watched("renameat2", agent_folder + "/inbox/a.msg", agent_folder + "/claimed/a.msg"), true},
        {watched("unlinkat", agent_folder + "/inbox/a.msg"), true},
        {watched("openat", agent_folder + "/inbox/a.msg", "", 01 | 0100), true},      // O_WRONLY | O_CREAT
        {watched("openat", agent_folder + "/inbox/a.msg", "", 0), false},             // O_RDONLY
        {watched("openat", agent_folder + "/store.db", "", 02), true},                // O_RDWR
        {watched("open", agent_folder + "/log", "", 01000), true},                    // O_TRUNC
        {watched("openat", agent_folder + "/inbox", "", 0200000 | 02000000), false},  // O_DIRECTORY | O_CLOEXEC
        {watched("pwrite64", agent_folder + "/store.db-wal"), true},
        {watched("newfstatat", agent_folder + "/inbox/a.msg"), false},
        {watched("getdents64", agent_folder + "/inbox"), false},
        {watched("access", agent_folder + "/stop"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_mark(observed(c.call)), c.may_mark) << call_identity(c.call, names);
}

TEST(InsideRoot, IsThePathRelativeToTheRootOnlyInsideIt) {
    const struct {
        std::string_view path, root;
        std::optional<std::string> inside;
    } cases[] = {
        {"/tmp/s/a/b", "/tmp/s", "a/b"},
        {"/tmp/s", "/tmp/s", ""},
        {"/tmp/s-other/a", "/tmp/s", std::nullopt},  // begins like the root, lies outside it
        {"/tmp", "/tmp/s", std::nullopt},
        {"/tmp/s/a", "", std::nullopt},  // no root: nothing is inside it
    };
    for (const auto& c : cases) EXPECT_EQ(inside_root(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

// A claim shows where its mark is made when a hold can come between its check
// and its mark: a marking call other than a send, or a check and a mark sent as
// two requests; not one request carried out by the process that serves it.
TEST(ClaimSeen, AMarkOtherThanASendOrTwoRequestsShowTheClaim) {
    const auto call = [](const char* identity, CallMaker maker = CallMaker::Command) {
        ObservedCall made;
        made.ref.identity = identity;
        made.maker = maker;
        return made;
    };
    const auto request = call("sendto <agent>/daemon.sock");
    const auto reply = call("sendto <agent>/daemon.sock", CallMaker::Started);
    const struct {
        const char* what;
        std::vector<ObservedCall> claim;
        bool seen;
    } cases[] = {
        {"a rename", {call("getdents64 inbox"), call("rename inbox/#.msg -> claimed/#.msg")}, true},
        {"a daemon's write", {request, call("pwrite64 store.db-wal", CallMaker::Started)}, true},
        {"a peek, then a take", {call("connect <agent>/daemon.sock"), request, request}, true},
        {"one request and the daemon's replies", {request, call("accept4 <agent>/daemon.sock"), reply, reply}, false},
        {"reads only", {call("getdents64 inbox"), call("openat inbox/#.msg")}, false},
        {"no call at all", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(claim_seen(c.claim), c.seen) << c.what;
}

// The Windows watch gives a path under the root as the root in its own form
// followed by '/'-separated names, and names and flags its calls as Linux's:
// a schedule made there reads as one made on Linux, and marks the same way.
TEST(CallIdentity, IsTheSameForACallSeenOnWindows) {
    const RunNames windows{"Z:\\tmp\\sandbox-x1y2", names.agent, names.session_id, names.body};
    const std::string agent = windows.root + "/.dorv/quarnhold/" + names.agent;
    auto exclusive_lock = watched("fcntl", agent + "/store.db-shm", "", 6);
    exclusive_lock.record_lock = {platform::RecordLock::Type::Write, platform::RecordLock::Base::Start, 0, 1};
    const struct {
        platform::WatchedCall call;
        const char* identity;
        bool may_mark;
    } cases[] = {
        {watched("rename", agent + "/inbox/1765000000555-4242-0.msg", agent + "/claimed/1765000000555-4242-0.msg.hook"),
         "rename .dorv/quarnhold/<agent>/inbox/#-#-0.msg -> .dorv/quarnhold/<agent>/claimed/#-#-0.msg.hook", true},
        // Opened for DELETE, to be renamed through the handle: no write, no create.
        {watched("openat", agent + "/inbox/1765000000555-4242-0.msg"), "openat .dorv/quarnhold/<agent>/inbox/#-#-0.msg",
         false},
        // Written and replaced: GENERIC_WRITE with FILE_OVERWRITE_IF.
        {watched("openat", agent + "/info.json", "", 01 | 0100 | 01000), "openat .dorv/quarnhold/<agent>/info.json",
         true},
        // An open that deletes on close is the deletion.
        {watched("unlinkat", agent + "/inbox/1-2-0.msg"), "unlinkat .dorv/quarnhold/<agent>/inbox/1-2-0.msg", true},
        {watched("getdents64", agent + "/inbox"), "getdents64 .dorv/quarnhold/<agent>/inbox", false},
        {watched("newfstatat", windows.root), "newfstatat .", false},
        // NtLockFile, exclusive and failing at once.
        {exclusive_lock, "fcntl F_SETLK F_WRLCK 0+1 .dorv/quarnhold/<agent>/store.db-shm", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call_identity(c.call, windows), c.identity) << c.call.path;
        EXPECT_EQ(may_mark(observed(c.call, windows)), c.may_mark) << c.identity;
    }
}

TEST(CallIdentity, IsTheSameInAnotherRun) {
    const RunNames other{"/tmp/sandbox-q9", "stream_hook_race_17_1765000999000000001", "s-9",
                         "RACE_TOKEN_body_17_1765000999000000002"};
    const auto first = watched("openat", names.root + "/.dorv/quarnhold/" + names.agent + "/inbox/1765-1.msg");
    const auto second = watched("openat", other.root + "/.dorv/quarnhold/" + other.agent + "/inbox/9990-1.msg");
    EXPECT_EQ(call_identity(first, names), call_identity(second, other));
}

TEST(CallHoldRun, TellsEachKindOfRunFromItsHolds) {
    const CallRef mark{"unlink inbox/#.msg", 2};
    const CallRef look{"openat inbox", 1};
    struct Case {
        std::optional<CallRef> listener, hook;
        CallHoldRun run;
        bool at_a_call;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, ListenerFirstRecording{}, false},
        {CallRef::before_any(), std::nullopt, HookFirstRecording{}, false},
        {mark, std::nullopt, ListenerHeldAt{mark}, true},
        {CallRef::before_any(), look, HookHeldAt{look}, true},
        {std::nullopt, look, HookHeldAt{look}, true},
        {mark, look, BothHeldAt{mark, look}, true},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto run = call_hold_run(CallHolds{cases[k].listener, cases[k].hook, std::chrono::microseconds(1)});
        EXPECT_EQ(run, cases[k].run) << k;
        EXPECT_EQ(holds_at_a_call(run), cases[k].at_a_call) << k;
    }
}

}  // namespace
}  // namespace race_check
