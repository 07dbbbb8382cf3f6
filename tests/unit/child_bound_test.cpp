#include "race_check/child_bound.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "tests/unit/raised_text.hpp"
#include "tests/unit/scoped_environment.hpp"

namespace race_check {
namespace {

using ::testing::StartsWith;

TEST(ChildBound, ComesFromTheVariableInWholeSecondsOfAtLeastOne) {
    ScopedEnvironment environment;
    environment.remove(child_timeout_variable);
    EXPECT_EQ(child_bound_from_environment(), std::chrono::seconds(120));
    for (const auto& [text, seconds] : {std::pair{"5", 5}, {"1", 1}, {"0300", 300}, {"+7", 7}, {"1000000", 1000000}}) {
        environment.set(child_timeout_variable, text);
        EXPECT_EQ(child_bound_from_environment(), std::chrono::seconds(seconds)) << text;
    }
    for (const char* text : {"0", "", "abc", "-1", "1.5", " 5", "5s", "1000001", "99999999999999999999"}) {
        environment.set(child_timeout_variable, text);
        const std::string message = raised_text([] { (void)child_bound_from_environment(); });
        EXPECT_THAT(message, StartsWith("CHECK_CHILD_TIMEOUT must be a whole number of seconds")) << text;
        EXPECT_THAT(message, ::testing::HasSubstr("\"" + std::string(text) + "\"")) << text;
    }
}

}  // namespace
}  // namespace race_check
