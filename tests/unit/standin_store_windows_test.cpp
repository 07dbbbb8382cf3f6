// The store against another claimant's open handle, as Windows has it: a
// rename (MoveFileExW) opens the file for DELETE and then renames it through
// that handle, so a rival claimant caught in between, or held there, keeps
// the message open with DELETE access while we claim it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/internal/windows_handle.hpp"
#include "product/standin/store.hpp"
#include "tests/support/scratch_folder.hpp"

namespace standin {
namespace {

TEST(StandinStoreWindows, AMessageARivalHoldsOpenForItsRenameIsClaimedAndRead) {
    shr_test::ScratchFolder folder;
    const AgentPaths agent = agent_paths(folder.path(), "agent");
    fs::create_directories(agent.inbox());
    fs::create_directories(agent.claimed());
    deposit(agent, "body");
    const auto message = fs::directory_iterator(agent.inbox())->path();
    // What the rival's MoveFileExW holds before it renames: DELETE access, every sharing.
    const platform::windows::OwnedHandle rival(CreateFileW(message.wstring().c_str(), DELETE | SYNCHRONIZE,
                                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(rival.get(), INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(claim_all(agent, "hook"), std::vector<std::string>{"body"});
    EXPECT_TRUE(fs::is_empty(agent.inbox()));
}

}  // namespace
}  // namespace standin
