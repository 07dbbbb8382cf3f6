/*
 * Checks a message store kept in folders: deposit puts a body into an agent's inbox, and claim_all
 * takes all that is waiting and returns it oldest first. A claimed body is not handed out again,
 * whoever asks next. The agent's folders must exist before a deposit.
 */
#include "product/standin/store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_folder.hpp"

namespace standin {
namespace {

using Bodies = std::vector<std::string>;

// An agent's folder as the listener sets it up.
AgentPaths set_up_agent(const shr_test::ScratchFolder& folder) {
    const AgentPaths agent = agent_paths(folder.path(), "agent");
    fs::create_directories(agent.inbox());
    fs::create_directories(agent.claimed());
    return agent;
}

TEST(StandinStore, EachMessageGoesToTheFirstClaimerOnlyOldestFirst) {
    shr_test::ScratchFolder folder;
    const AgentPaths agent = set_up_agent(folder);
    deposit(agent, "first");
    deposit(agent, "second");
    // This claim takes both bodies, so "hook" finds nothing until a third arrives.
    EXPECT_EQ(claim_all(agent, "listener"), (Bodies{"first", "second"}));
    EXPECT_EQ(claim_all(agent, "hook"), Bodies{});
    deposit(agent, "third");
    EXPECT_EQ(claim_all(agent, "hook"), Bodies{"third"});
    EXPECT_EQ(claim_all(agent, "listener"), Bodies{});
    EXPECT_TRUE(fs::is_empty(agent.inbox()));
}

TEST(StandinStore, ADepositWithoutTheListenersFolderFails) {
    shr_test::ScratchFolder folder;
    EXPECT_THROW(deposit(agent_paths(folder.path(), "nobody"), "body"), std::runtime_error);
}

}  // namespace
}  // namespace standin
