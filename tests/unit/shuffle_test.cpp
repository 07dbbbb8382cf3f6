#include "runner/shuffle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check_entry.hpp"

namespace {

using runner::CheckEntry;

std::vector<std::string> shuffled(std::uint64_t seed, const std::vector<std::string>& names) {
    std::vector<CheckEntry> checks;
    for (const auto& name : names) checks.push_back(entry(name));
    runner::shuffle_checks(seed, checks);
    std::vector<std::string> order;
    for (const auto& check : checks) order.push_back(check.descriptor.name);
    return order;
}

// The expected orders were computed by a separate Python script that
// implements SipHash-1-3, the names hash and the swap loop from the algorithm
// (the same script reproduces the published SipHash-2-4 reference vectors).
TEST(ShuffleChecks, OrderFollowsTheSeedAndTheNames) {
    const std::vector<std::string> names = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    using Names = std::vector<std::string>;
    EXPECT_EQ(shuffled(0, names), (Names{"echo", "foxtrot", "bravo", "delta", "hotel", "alpha", "charlie", "golf"}));
    EXPECT_EQ(shuffled(1, names), (Names{"delta", "foxtrot", "golf", "alpha", "echo", "hotel", "charlie", "bravo"}));
    EXPECT_EQ(shuffled(42, names), (Names{"bravo", "foxtrot", "echo", "delta", "alpha", "golf", "hotel", "charlie"}));
    EXPECT_EQ(shuffled(UINT64_MAX, names),
              (Names{"foxtrot", "alpha", "hotel", "echo", "charlie", "golf", "bravo", "delta"}));

    EXPECT_EQ(shuffled(7, {"stream_and_hook_check_deliver_exactly_once"}),
              Names{"stream_and_hook_check_deliver_exactly_once"});
    EXPECT_TRUE(shuffled(7, {}).empty());
}

}  // namespace
