/*
 * Checks that a unique name is its prefix, the process id and a system clock reading in
 * nanoseconds, joined by underscores. The same clock is read before and after both calls, and each
 * stamp must fall between those readings.
 */
#include "race_check/scenario/unique_name.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "platform/process/own_process.hpp"

namespace race_check {
namespace {

using ::testing::StartsWith;

TEST(UniqueName, IsPrefixProcessIdAndNanosecondsSinceTheEpoch) {
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto before = now();
    const std::string first = unique_name("stream_hook_race");
    const std::string second = unique_name("body");
    const auto after = now();

    std::smatch parts;
    // The prefix group admits underscores but no digits, so it cannot swallow part of either
    // number.
    const std::regex form(R"(([a-z_]+)_([1-9][0-9]*)_([1-9][0-9]*))");
    for (const std::string* name : {&first, &second}) {
        ASSERT_TRUE(std::regex_match(*name, parts, form)) << *name;
        EXPECT_EQ(parts[2].str(), std::to_string(platform::current_process_id()));
        const long long nanoseconds = std::stoll(parts[3].str());
        EXPECT_GE(nanoseconds, before);
        EXPECT_LE(nanoseconds, after);
    }
    EXPECT_THAT(first, StartsWith("stream_hook_race_"));
    EXPECT_THAT(second, StartsWith("body_"));
    // Equal stamps are accepted, since two quick calls can read the same clock tick.
    EXPECT_LE(std::stoll(first.substr(first.rfind('_') + 1)), std::stoll(second.substr(second.rfind('_') + 1)));
}

}  // namespace
}  // namespace race_check
