// On Windows no call can be watched, and a start that asks for a watch fails.
#include <gtest/gtest.h>

#include <memory>

#include "platform/call_watch/call_watch.hpp"

namespace platform {
namespace {

TEST(CallWatch, IsNotAvailableOnWindows) {
    const Status available = CallWatch::available();
    ASSERT_FALSE(available.ok());
    EXPECT_EQ(available.error().describe(), "watch calls: calls cannot be watched on Windows");

    ChildRequest request{"C:/Windows/System32/cmd.exe", {"/c", "exit"}, {}};
    request.call_watch = std::make_shared<CallWatch>("C:/", [](const WatchedCall&) {});
    auto started = Child::start(request);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().describe(), "watch calls: calls cannot be watched on Windows");
}

}  // namespace
}  // namespace platform
