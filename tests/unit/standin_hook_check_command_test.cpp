// hook-check in the test's process: it claims the messages of the agent whose
// info.json names the session that both its input and the session variable give.
#include <gtest/gtest.h>

#include "product/standin/commands.hpp"
#include "tests/unit/standin_command_fixture.hpp"

namespace standin {
namespace {

// Each test starts with one message waiting for the agent whose info.json names sess_agent. A
// count of 0 afterwards means that it was claimed, and 1 that it was left.
class HookCheckCommand : public StandinCommandTest {
protected:
    HookCheckCommand() {
        // The base constructor has already pointed DORV_HOME at the scratch folder, which
        // set_up_agent relies on to find the agents' root.
        agent = set_up_agent("agent");
        write_atomically(agent.info(), R"({"session_id":"sess_agent","agent":"agent","pid":1})");
        // Another agent's folder, without a session yet, is passed over.
        set_up_agent("early");
        deposit(agent, "the body");
    }

    std::size_t waiting() { return peek_all(agent).size(); }

    AgentPaths agent;
};

TEST_F(HookCheckCommand, ClaimsAndPrintsTheMessagesOfItsSession) {
    environment.set(product::session_variable, "sess_agent");
    // Must exist before the command runs, since it supplies the standard input and catches both
    // outputs.
    StandardStreams streams(R"({"session_id":"sess_agent"})");
    EXPECT_EQ(run_hook_check(Fault::None), 0);
    // The body was deposited without a newline; the command adds it.
    EXPECT_EQ(streams.out(), "the body\n");
    EXPECT_EQ(streams.err(), "");
    EXPECT_EQ(waiting(), 0U);
}

TEST_F(HookCheckCommand, UnderTheDuplicateFaultPrintsAndLeavesTheMessage) {
    environment.set(product::session_variable, "sess_agent");
    StandardStreams streams(R"({"session_id":"sess_agent"})");
    EXPECT_EQ(run_hook_check(Fault::Duplicate), 0);
    EXPECT_EQ(streams.out(), "the body\n");
    // The message is still waiting although it was printed, so a later reader can deliver it a
    // second time.
    EXPECT_EQ(waiting(), 1U);
}

TEST_F(HookCheckCommand, ClaimsNothingWhenTheSessionIsNotOneItCanTrust) {
    const struct {
        const char* variable;  // null: unset
        const char* input;
        const char* err;
    } cases[] = {
        {"sess_other", R"({"session_id":"sess_agent"})",
         "hook-check: session of the input and of QUARN_SESSION_ID differ\n"},
        {nullptr, R"({"session_id":"sess_agent"})",
         "hook-check: session of the input and of QUARN_SESSION_ID differ\n"},
        {"sess_nobody", R"({"session_id":"sess_nobody"})", ""},  // no agent has it
    };
    // The cases share the one deposited message, so the count after the loop shows that none of
    // them claimed it. An unset variable is reported like a differing one, while a session that
    // matches but belongs to no agent passes in silence.
    for (const auto& c : cases) {
        if (c.variable != nullptr) {
            environment.set(product::session_variable, c.variable);
        } else {
            environment.remove(product::session_variable);
        }
        StandardStreams streams(c.input);
        EXPECT_EQ(run_hook_check(Fault::None), 0);
        EXPECT_EQ(streams.out(), "");
        EXPECT_EQ(streams.err(), c.err) << c.input;
    }
    EXPECT_EQ(waiting(), 1U);
}

TEST_F(HookCheckCommand, SaysWhatIsWrongWithInputThatIsNotJson) {
    environment.set(product::session_variable, "sess_agent");
    StandardStreams streams("not json");
    EXPECT_EQ(run_hook_check(Fault::None), 0);
    // What follows the prefix is left open, so the test does not depend on how the parse error is
    // worded.
    EXPECT_TRUE(streams.err().starts_with("hook-check: bad input: ")) << streams.err();
    EXPECT_EQ(waiting(), 1U);
}

TEST_F(HookCheckCommand, UnderHookExitEndsWithThreeAndClaimsNothing) {
    // Variable and input agree here, so the fault alone keeps the message from being claimed.
    environment.set(product::session_variable, "sess_agent");
    StandardStreams streams(R"({"session_id":"sess_agent"})");
    EXPECT_EQ(run_hook_check(Fault::HookExit), 3);
    EXPECT_EQ(streams.out(), "");
    EXPECT_EQ(waiting(), 1U);
}

}  // namespace
}  // namespace standin
