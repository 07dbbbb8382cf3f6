// The sweep of a run's leftovers by the mark they carry.
#include "platform/process/descendants.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/process/own_process.hpp"
#include "tests/unit/scripted_child.hpp"

namespace platform {
namespace {

TEST(EndDescendantsCarrying, LeavesOthersAlone) {
    own_all_descendants();
    ScriptedChild leaver("leave-holder");
    const BoundedRun run = run_within(leaver, std::chrono::minutes(2));
    const auto holder = static_cast<std::uint32_t>(std::stoul(run.output.out));
    ScriptedChild other("hang");  // a live record: never swept
    end_descendants_carrying("HOME=/no/such/mark");
    end_descendants_carrying(other.mark());
    EXPECT_TRUE(process_running(holder));
    EXPECT_TRUE(process_running(other.child().id()));
    end_descendants_carrying(leaver.mark());
    EXPECT_FALSE(process_running(holder));
}

}  // namespace
}  // namespace platform
