// The call watch on Linux, with a child that makes a known sequence of calls.
#include "platform/call_watch/call_watch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/scratch_folder.hpp"

namespace platform {
namespace {

// Runs a helper program under a CallWatch and compares what the handler is told with the calls the
// helper is known to make. The fixture's start() attaches the watch to the child, and finish()
// drains its output and waits for its exit, after which the recorded calls are complete. The
// handler runs while the test's own thread is busy elsewhere, so recorded calls sit behind a mutex
// and the holding test talks to its handler through promises. Each watch takes a single child, so
// a test makes a new one for every start that should succeed.
const std::string child_program = SHR_SUPPORT_DIR "/watched_calls_child";

// The count is a running total, so the difference between two neighbours tells how many calls
// outside the root came between them.
struct Seen {
    WatchedCall call;
    std::uint64_t outside_before = 0;  // calls_outside_root() when the handler got the call
};

// A watch over `root` that records every call it is handed.
struct RecordingWatch {
    // The handler uses `this` and `watch`, which is set only once make_shared returns, so no child
    // may be started with the watch before construction ends. The mutex member makes the struct
    // immovable, which keeps the captured pointer valid.
    explicit RecordingWatch(const std::string& root)
        : watch(std::make_shared<CallWatch>(root, [this](const WatchedCall& call) {
              std::lock_guard guard(lock);
              seen.push_back({call, watch->calls_outside_root()});
          })) {}

    // Returns a copy made under the lock, so a caller can walk it even if the handler is still
    // appending.
    std::vector<Seen> calls() {
        std::lock_guard guard(lock);
        return seen;
    }

    std::mutex lock;
    std::vector<Seen> seen;
    // Declared last, so this reference is dropped before the list and the mutex that the handler
    // uses.
    std::shared_ptr<CallWatch> watch;
};

class CallWatchTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a machine without the watch
    // reports a failure, not a skip.
    void SetUp() override {
        const Status available = CallWatch::available();
        ASSERT_TRUE(available.ok()) << available.error().describe();
    }

    // The scratch folder as /proc shows it (the temporary folder may be reached through a link).
    std::string root() const { return std::filesystem::canonical(scratch.path()).string(); }

    Result<Child> start(const std::vector<std::string>& arguments, const std::shared_ptr<CallWatch>& watch) {
        ChildRequest request{child_program, arguments, {}};
        request.stdin_mode = StdioMode::Null;
        request.stdout_mode = StdioMode::Pipe;
        request.stderr_mode = StdioMode::Pipe;
        request.call_watch = watch;
        return Child::start(request);
    }

    // The child's output once it has exited, and its exit code.
    std::pair<std::string, int> finish(Child& child) {
        auto out = child.take_stdout();
        auto err = child.take_stderr();
        // Both pipes are drained before the wait; a child blocked on a full pipe would never exit.
        auto collected = read_both(*out, *err);
        EXPECT_TRUE(collected.ok());
        auto code = child.wait();
        EXPECT_TRUE(code.ok());
        // No exit code the tests expect is negative, so -2 cannot pass for a real result.
        return {collected.ok() ? collected.value().out : "", code.ok() ? code.value() : -2};
    }

    shr_test::ScratchFolder scratch;
};

TEST_F(CallWatchTest, PassesTheCallsUnderTheRootInOrderWithResolvedPaths) {
    const std::string r = root();
    // Shares the root's name as a prefix, but lies outside it.
    const std::string outside = r + "-outside";
    std::filesystem::create_directory(outside);
    // The folder is a sibling of the scratch folder, which therefore does not remove it; the
    // destructor also covers an early return from a failed ASSERT.
    struct RemoveOutside {
        std::string path;
        ~RemoveOutside() { std::filesystem::remove_all(path); }
    } remove_outside{outside};

    RecordingWatch recording(r);
    {
        auto child = start({"sequence", r, outside}, recording.watch);
        ASSERT_TRUE(child.ok()) << child.error().describe();
        EXPECT_EQ(finish(child.value()).second, 0);
    }

    struct Expected {
        std::string name, path, second_path;
        std::uint64_t flags;
        // Calls answered at once since the previous call under the root:
        // only the open outside it. The write to standard output and fcntl
        // F_GETFD never leave the kernel.
        std::uint64_t outside_since_previous = 0;
    };
    // The file is opened as d/f but renamed while open, so the later flock and fcntl on its
    // descriptor report d/g. For symlinkat the first path is the link's text "g", resolved against
    // the folder descriptor. The child's chdir and close calls have no entry.
    const std::vector<Expected> expected{
        {"mkdirat", r + "/d", "", 0},  // relative to the working folder
        {"openat", r + "/d/f", "", O_CREAT | O_WRONLY | O_CLOEXEC},
        {"write", r + "/d/f", "", 0},  // the descriptor's path
        {"renameat2", r + "/d/f", r + "/d/g", 0},
        {"newfstatat", r + "/d/g", "", 0},  // "../<root's name>/d/g"
        {"flock", r + "/d/g", "", LOCK_EX},
        {"fcntl", r + "/d/g", "", F_SETLK},
        {"openat", r + "/d", "", O_RDONLY | O_DIRECTORY | O_CLOEXEC},
        {"linkat", r + "/d/g", r + "/d/h", 0},  // both relative to a folder descriptor
        {"symlinkat", r + "/d/g", r + "/d/s", 0},
        {"unlinkat", r + "/d/h", "", 0, 1},
        {"unlinkat", r + "/d/s", "", 0},
        {"unlinkat", r + "/d/g", "", 0},
        {"unlinkat", r + "/d", "", AT_REMOVEDIR},
    };
    const auto seen = recording.calls();
    // Stops on a missing or extra call, which also keeps seen[i] in range below.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + ": " + expected[i].name + " " + expected[i].path);
        EXPECT_EQ(seen[i].call.name, expected[i].name);
        EXPECT_EQ(seen[i].call.path, expected[i].path);
        EXPECT_EQ(seen[i].call.second_path, expected[i].second_path);
        EXPECT_EQ(seen[i].call.flags, expected[i].flags);
        // The first call has no predecessor, and its count may include files opened while the
        // program was starting.
        if (i > 0) {
            EXPECT_EQ(seen[i].outside_before - seen[i - 1].outside_before, expected[i].outside_since_previous);
        }
    }
}

TEST_F(CallWatchTest, AHeldCallWaitsUntilTheHandlerReturns) {
    const std::string r = root();
    std::promise<WatchedCall> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto watch = std::make_shared<CallWatch>(r, [&](const WatchedCall& call) {
        // Other calls under the root pass at once. The promise can be set only once, so just the
        // one path may reach it.
        if (call.path != r + "/first") return;
        held.set_value(call);
        released.wait();
    });
    auto child = start({"hold", r}, watch);
    ASSERT_TRUE(child.ok()) << child.error().describe();
    // Blocks until the handler has the call; from here until release.set_value() the child stays
    // stopped inside openat.
    const WatchedCall call = held.get_future().get();

    // The calling thread is inside openat, which has not created the file.
    const std::string in_call = shr_test::read_bytes("/proc/" + std::to_string(call.thread_id) + "/syscall");
    // The file begins with the number of the system call the thread is in, followed by a space and
    // the arguments.
    EXPECT_EQ(in_call.substr(0, in_call.find(' ')), std::to_string(SYS_openat));
    EXPECT_FALSE(std::filesystem::exists(r + "/first"));
    auto running = child.value().try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running.value().has_value());
    // Must come before finish(), which would otherwise wait for output from a child that is still
    // held.
    release.set_value();

    const auto [out, code] = finish(child.value());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "passed\n");
    EXPECT_TRUE(std::filesystem::exists(r + "/first"));
}

TEST_F(CallWatchTest, WatchesTheChildsThreadsAndTheProcessesItStarts) {
    const std::string r = root();
    RecordingWatch recording(r);
    std::string out;
    {
        auto child = start({"tree", r}, recording.watch);
        ASSERT_TRUE(child.ok()) << child.error().describe();
        int code = 0;
        std::tie(out, code) = finish(child.value());
        ASSERT_EQ(code, 0) << out;
        const std::string expected_ids = "thread ";
        ASSERT_TRUE(out.starts_with(expected_ids)) << out;
        const auto seen = recording.calls();
        ASSERT_EQ(seen.size(), 2U);
        const auto thread_id = std::stoul(out.substr(7));
        const auto grandchild_id = std::stoul(out.substr(out.find("grandchild ") + 11));
        EXPECT_NE(thread_id, child.value().id());
        EXPECT_EQ(seen[0].call.name, "openat");
        EXPECT_EQ(seen[0].call.path, r + "/from-thread");
        EXPECT_EQ(seen[0].call.thread_id, thread_id);
        EXPECT_FALSE(seen[0].call.by_started_process);
        EXPECT_EQ(seen[1].call.name, "mkdirat");
        EXPECT_EQ(seen[1].call.path, r + "/from-grandchild");
        EXPECT_EQ(seen[1].call.thread_id, grandchild_id);
        EXPECT_TRUE(seen[1].call.by_started_process);
    }
}

TEST_F(CallWatchTest, NamesSocketCallsByTheirPathInTheRootOrTheirLoopbackPeer) {
    const std::string r = root();
    std::filesystem::create_directory(r + "/d");
    const std::string outside = r + "-outside";
    std::filesystem::create_directory(outside);
    struct RemoveOutside {
        std::string path;
        ~RemoveOutside() { std::filesystem::remove_all(path); }
    } remove_outside{outside};

    RecordingWatch recording(r);
    std::string out;
    {
        auto child = start({"sockets", r, outside}, recording.watch);
        ASSERT_TRUE(child.ok()) << child.error().describe();
        int code = 0;
        std::tie(out, code) = finish(child.value());
        ASSERT_EQ(code, 0) << out;
    }
    unsigned port = 0, client_port = 0, udp_port = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "tcp %u %u\nudp %u", &port, &client_port, &udp_port), 3) << out;
    const std::string tcp = "127.0.0.1:" + std::to_string(port);
    const std::string udp = "127.0.0.1:" + std::to_string(udp_port);
    const std::string sock = r + "/d/sock";
    const std::vector<std::tuple<std::string, std::string, std::string>> expected{
        {"bind", sock, ""},                                // relative to the working folder of the time
        {"connect", sock, ""},                             // relative to another working folder
        {"accept4", sock, ""},       {"write", sock, ""},  // the client: the peer it connected to
        {"write", sock, ""},   // the accepted socket: the path the listening one was bound to
        {"sendto", sock, ""},  // no destination: the socket's peer
        {"sendmsg", sock, ""},       {"bind", "", "127.0.0.1:0"},
        {"connect", "", tcp},        {"accept", "", tcp},  // the listening socket's own address
        {"write", "", tcp},          {"write", "", "127.0.0.1:" + std::to_string(client_port)},
        {"bind", "", "127.0.0.1:0"}, {"sendto", "", udp},
        {"sendmmsg", "", udp},
    };
    const auto seen = recording.calls();
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, path, peer] = expected[i];
        SCOPED_TRACE("call " + std::to_string(i) + ": " + name + " " + path + peer);
        EXPECT_EQ(seen[i].call.name, name);
        EXPECT_EQ(seen[i].call.path, path);
        EXPECT_EQ(seen[i].call.peer, peer);
        EXPECT_FALSE(seen[i].call.by_started_process);
    }
    // Answered at once: the unnamed pair's write and the bind outside the root.
    EXPECT_EQ(seen[7].outside_before - seen[6].outside_before, 2U);
}

TEST_F(CallWatchTest, AProgramThatCannotRunFailsTheStartNamingExecve) {
    auto watch = std::make_shared<CallWatch>(root(), [](const WatchedCall&) {});
    // Without arguments the helper exits with 64 at once; the code is ignored, as only the use of
    // the watch matters.
    auto child = start({}, watch);  // a valid start, for the watch's single child
    ASSERT_TRUE(child.ok()) << child.error().describe();
    (void)finish(child.value());

    ChildRequest missing{root() + "/no-such-program", {}, {}};
    // A fresh watch, so that the failure comes from execve and not from a watch that already had
    // its child.
    missing.call_watch = std::make_shared<CallWatch>(root(), [](const WatchedCall&) {});
    auto failed = Child::start(missing);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().call, "execve " + root() + "/no-such-program");
    EXPECT_EQ(failed.error().code, ENOENT);

    // One child per watch.
    auto second = start({}, watch);
    // The first child has already exited, yet its watch still refuses another.
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().call, "adopt");
}

}  // namespace
}  // namespace platform
