#include "product/standin/message_table.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace standin {
namespace {

using Bodies = std::vector<std::string>;

TEST(MessageTable, TakeAllGivesEachMessageToOneCallerOldestFirst) {
    MessageTable table;
    EXPECT_EQ(table.put("first"), 1u);
    EXPECT_EQ(table.put("second"), 2u);
    EXPECT_EQ(table.take_all(), (Bodies{"first", "second"}));
    EXPECT_EQ(table.take_all(), Bodies{});
    (void)table.put("third");
    EXPECT_EQ(table.take_all_racy(RacyWindow{std::chrono::microseconds(0), {}}), Bodies{"third"});
    EXPECT_EQ(table.take_all(), Bodies{});
}

TEST(MessageTable, PeekTakesNothingAndTakeIsUnconditional) {
    MessageTable table;
    (void)table.put("a");
    (void)table.put("b");
    using Seen = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(table.peek(), (Seen{{1, "a"}, {2, "b"}}));
    table.take(1);
    table.take(1);   // taken already: no harm
    table.take(99);  // no such message
    EXPECT_EQ(table.peek(), (Seen{{2, "b"}}));
    EXPECT_EQ(table.take_all(), Bodies{"b"});
}

// Two racy claims whose windows overlap both see the message untaken and
// both keep it: the fault the daemon's racy claim plays.
TEST(MessageTable, OverlappingRacyClaimsBothKeepTheMessage) {
    MessageTable table;
    (void)table.put("body");
    const RacyWindow window{std::chrono::milliseconds(200), {}};
    Bodies first;
    std::thread other([&] { first = table.take_all_racy(window); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Bodies second = table.take_all_racy(window);
    other.join();
    EXPECT_EQ(first, Bodies{"body"});
    EXPECT_EQ(second, Bodies{"body"});
}

}  // namespace
}  // namespace standin
