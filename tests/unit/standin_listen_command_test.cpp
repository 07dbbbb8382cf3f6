// The listener in a thread of the test's process: it writes its agent's
// info.json, prints what it claims and returns once asked to stop.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/process/own_process.hpp"
#include "product/standin/commands.hpp"
#include "tests/unit/standin_command_fixture.hpp"

namespace standin {
namespace {

using namespace std::chrono_literals;
using ListenCommand = StandinCommandTest;

// Waits (bounded) for `ready`; false when it never came.
template <typename Ready>
bool eventually(Ready ready) {
    // With at least 1 ms of sleep between tries, this gives up after no less than ten seconds.
    for (int i = 0; i < 10000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST_F(ListenCommand, DeliversEachMessageOnceAndStopsWhenAsked) {
    const struct {
        Fault fault;
        const char* out;
    } cases[] = {
        {Fault::None, "the body\n"},
        {Fault::Crlf, "the body\r\n"},
        {Fault::BadUtf8, "garbled \xff\xfe line\nthe body\n"},
    };
    for (const auto& c : cases) {
        // A name of its own gives each round a fresh folder, so an info.json from the round before
        // cannot pass for this listener's.
        const std::string name = "agent-" + std::to_string(static_cast<int>(c.fault));
        const auto agent = agent_paths(*agents_root(), name);
        // Declared before the future on purpose: the future from std::async waits for its thread
        // when destroyed, and it is destroyed first, so the listener never outlives the swapped
        // streams.
        StandardStreams streams("");
        auto listening =
            std::async(std::launch::async, [&] { return run_listen("quarn-standin", name, 1ms, c.fault); });
        // The file is the sign that the listener is up, and the steps below count on that.
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(agent.info()); }));
        const auto info = nlohmann::json::parse(read_text(agent.info()));
        EXPECT_EQ(info["session_id"], "sess_" + name);
        EXPECT_EQ(info["pid"], platform::current_process_id());
        deposit(agent, "the body");
        // An EXPECT, so that after a failure the stop request is still written; without it the
        // listener would not end and the test would hang.
        EXPECT_TRUE(eventually([&] { return peek_all(agent).empty(); }));
        write_atomically(agent.stop_request(), "stop");
        // Waits for the listener's thread to end, so its output is complete and no longer being
        // written when it is compared below.
        EXPECT_EQ(listening.get(), 0);
        EXPECT_EQ(streams.out(), c.out) << static_cast<int>(c.fault);
    }
}

TEST_F(ListenCommand, UnderInfoNoSessionWritesANumericSession) {
    const auto agent = agent_paths(*agents_root(), "agent");
    StandardStreams streams("");
    auto listening =
        std::async(std::launch::async, [&] { return run_listen("quarn-standin", "agent", 1ms, Fault::InfoNoSession); });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(agent.info()); }));
    // The session is a number where the ordinary file has a string, and the pid is absent.
    EXPECT_EQ(read_text(agent.info()), R"({"session_id":42})");
    write_atomically(agent.stop_request(), "stop");
    EXPECT_EQ(listening.get(), 0);
}

}  // namespace
}  // namespace standin
