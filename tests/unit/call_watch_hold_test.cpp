// The call watch on either OS, with a child that claims a file by a rename
// through the standard library: the rename is held at its entry, and goes
// on, once, when the handler returns.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/call_watch/call_watch.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/watched_child.hpp"

namespace platform {
namespace {

const std::string claims_child = SHR_SUPPORT_DIR "/file_claims_child";
// Far past any start; only a watch that never delivers the call waits it out.
constexpr auto arrival_bound = std::chrono::seconds(60);

// Opens once. A held debugged child cannot end, nor can its watch, until
// its call goes on: the test opens the gate before anything ends, however
// it ends (see Opened).
class Gate {
public:
    void open() {
        std::call_once(opened_, [this] { promise_.set_value(); });
    }
    void wait() const { opening_.wait(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> opening_ = promise_.get_future().share();
    std::once_flag opened_;
};

struct Opened {
    Gate& gate;
    ~Opened() { gate.open(); }
};

TEST(CallWatchHold, AHeldRenameWaitsUntilTheHandlerReturnsAndThenRenamesOnce) {
    const Status available = CallWatch::available();
    ASSERT_TRUE(available.ok()) << available.error().describe();
    const shr_test::ScratchFolder scratch;
    const std::string root = std::filesystem::canonical(scratch.path()).string();
    const std::string from = root + "/from", to = root + "/to";

    Gate release;
    std::promise<WatchedCall> held;
    std::mutex lock;
    int renames = 0;
    auto watch = std::make_shared<CallWatch>(root, [&](const WatchedCall& call) {
        if (!call.name.starts_with("rename") || call.path != from) return;
        {
            std::lock_guard guard(lock);
            if (++renames == 1) held.set_value(call);
        }
        release.wait();
    });
    auto child = shr_test::start_watched(claims_child, {"rename", root}, watch);
    ASSERT_TRUE(child.ok()) << child.error().describe();
    const Opened opened_at_the_latest_here{release};

    auto arriving = held.get_future();
    ASSERT_EQ(arriving.wait_for(arrival_bound), std::future_status::ready) << "the rename never reached the watch";
    const WatchedCall call = arriving.get();
    EXPECT_EQ(call.second_path, to);
    EXPECT_FALSE(call.by_started_process);
    // Held at its entry: nothing renamed yet, and the child still runs.
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "from"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "to"));
    auto running = child.value().try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running.value().has_value());
    release.open();

    const auto [output, code] = shr_test::finish(child.value());
    EXPECT_EQ(code, 0) << output.err;
    EXPECT_TRUE(output.out.starts_with("renamed")) << output.out;
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "from"));
    EXPECT_EQ(shr_test::read_bytes(scratch.path() / "to"), "claim");
    std::lock_guard guard(lock);
    EXPECT_EQ(renames, 1);
}

// The child's threads are watched, and so is what it starts (through the
// system's shell, itself a started process), told apart by who made the call.
TEST(CallWatchHold, WatchesTheChildsThreadsAndTheProcessesItStarts) {
    const Status available = CallWatch::available();
    ASSERT_TRUE(available.ok()) << available.error().describe();
    const shr_test::ScratchFolder scratch;
    const std::string root = std::filesystem::canonical(scratch.path()).string();
    std::mutex lock;
    std::vector<WatchedCall> writes;
    auto watch = std::make_shared<CallWatch>(root, [&](const WatchedCall& call) {
        constexpr std::uint64_t o_wronly = 01;  // Linux's, in which both watches give an open's intent
        if (call.name != "openat" || (call.flags & o_wronly) == 0) return;
        std::lock_guard guard(lock);
        writes.push_back(call);
    });
    {
        auto child = shr_test::start_watched(claims_child, {"tree", root}, watch);
        ASSERT_TRUE(child.ok()) << child.error().describe();
        const auto [output, code] = shr_test::finish(child.value());
        ASSERT_EQ(code, 0) << output.err;
    }
    watch.reset();  // every event served
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].path, root + "/from-thread");
    EXPECT_FALSE(writes[0].by_started_process);
    EXPECT_EQ(writes[1].path, root + "/from-grandchild");
    EXPECT_TRUE(writes[1].by_started_process);
    EXPECT_NE(writes[0].thread_id, writes[1].thread_id);
}

}  // namespace
}  // namespace platform
