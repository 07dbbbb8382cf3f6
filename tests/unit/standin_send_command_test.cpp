// send in the test's process: the line on standard input reaches the inbox,
// unless a fault drops or refuses it.
#include <gtest/gtest.h>

#include "product/standin/commands.hpp"
#include "tests/unit/standin_command_fixture.hpp"

namespace standin {
namespace {

using SendCommand = StandinCommandTest;

// Each row gets its own agent folder, named after the fault's number, so a message from one row
// cannot be counted in the next. A lost message exits 0 with nothing on either stream, just as a
// delivered one does: only the inbox tells them apart.
TEST_F(SendCommand, PutsTheFirstLineOfItsInputInTheInboxOrWhatItsFaultSays) {
    const struct {
        Fault fault;
        int status;
        const char* err;
        std::vector<std::string> waiting;
    } cases[] = {
        {Fault::None, 0, "", {"hello"}},
        {Fault::Lost, 0, "", {}},
        {Fault::SendFails, 1, "boom\n", {}},
    };
    for (const auto& c : cases) {
        const auto agent = set_up_agent("agent-" + std::to_string(static_cast<int>(c.fault)));
        // The second line is there to be ignored: the body must be "hello" alone, without its
        // newline.
        StandardStreams streams("hello\nsecond line\n");
        EXPECT_EQ(run_send("quarn-standin", agent.folder.filename().string(), c.fault), c.status);
        EXPECT_EQ(streams.err(), c.err);
        EXPECT_EQ(streams.out(), "");
        std::vector<std::string> waiting;
        for (auto& [file, body] : peek_all(agent)) waiting.push_back(body);
        EXPECT_EQ(waiting, c.waiting) << static_cast<int>(c.fault);
    }
}

// With no agent folder set up, the failure arrives as an exception and not as an exit status.
TEST_F(SendCommand, WithoutTheListenersFolderFails) {
    StandardStreams streams("hello\n");
    EXPECT_THROW(run_send("quarn-standin", "nobody", Fault::None), std::runtime_error);
}

}  // namespace
}  // namespace standin
