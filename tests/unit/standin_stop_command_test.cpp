// stop in the test's process: it asks the listener to stop and returns once
// the listener's process has gone, or gives up.
#include <gtest/gtest.h>

#include "platform/process/child.hpp"
#include "platform/process/own_process.hpp"
#include "product/standin/commands.hpp"
#include "tests/unit/standin_command_fixture.hpp"

namespace standin {
namespace {

using StopCommand = StandinCommandTest;

// The id of a process that has exited and been reaped.
std::uint32_t ended_process_id() {
    platform::ChildRequest request{SHR_STANDIN, {}, {}};
    request.stdout_mode = platform::StdioMode::Null;
    request.stderr_mode = platform::StdioMode::Null;
    auto child = platform::Child::start(request);
    EXPECT_TRUE(child.ok());
    if (!child) return 0;
    EXPECT_TRUE(child.value().wait().ok());
    return child.value().id();
}

TEST_F(StopCommand, AsksTheListenerToStopAndSucceedsOnceItHasGone) {
    const auto agent = set_up_agent("agent");
    write_atomically(agent.listener_pid(), std::to_string(ended_process_id()));
    EXPECT_EQ(run_stop("agent", Fault::None), 0);
    EXPECT_EQ(read_text(agent.stop_request()), "stop");
}

TEST_F(StopCommand, FailsForAListenerThatGoesOnOrCannotBeFound) {
    const auto running = set_up_agent("running");
    write_atomically(running.listener_pid(), std::to_string(platform::current_process_id()));
    EXPECT_EQ(run_stop("running", Fault::None), 1);  // after its second of waiting
    EXPECT_TRUE(std::filesystem::exists(running.stop_request()));

    const auto unnamed = set_up_agent("unnamed");  // no listener.pid
    EXPECT_EQ(run_stop("unnamed", Fault::None), 1);
    EXPECT_TRUE(std::filesystem::exists(unnamed.stop_request()));

    EXPECT_EQ(run_stop("nobody", Fault::None), 1);  // no agent folder: nothing is written
    EXPECT_FALSE(std::filesystem::exists(agent_paths(*agents_root(), "nobody").folder));
}

}  // namespace
}  // namespace standin
