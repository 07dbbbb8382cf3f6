/*
 * Checks reading, setting, removing and listing environment variables, and the splitting of one
 * raw entry into name and value. Most tests change real variables of the process through a
 * ScopedEnvironment and read them back through the platform functions. A variable set to the empty
 * string and one that is absent must stay distinguishable.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "scoped_environment.hpp"

namespace {

TEST(Environment, SetReadAndRemove) {
    ScopedEnvironment environment;
    environment.set("SHR_ENVIRONMENT_TEST", "value ä");
    EXPECT_EQ(platform::get_environment("SHR_ENVIRONMENT_TEST"), "value ä");
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), "value ä");
    environment.set("SHR_ENVIRONMENT_TEST", "");
    // Empty but present: this must differ from the nullopt that the removed variable gives below.
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), "");
    environment.remove("SHR_ENVIRONMENT_TEST");
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), std::nullopt);
}

// The byte FF cannot occur in UTF-8, so the variable exists but has no value that could be handed
// out as text.
TEST(Environment, AValueThatIsNotUtf8IsAbsentAsText) {
    ScopedEnvironment environment;
    environment.set("SHR_ENVIRONMENT_TEST", "bad \xFF");
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), std::nullopt);
}

// An equals sign ends the name in an entry, so a name cannot contain one. The error must carry the
// refused name and a non-zero system code.
TEST(Environment, ANameTheOsRefusesIsAnErrorNamingTheCall) {
    const auto status = platform::set_environment("SHR=REFUSED", "x");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().call.find("SHR=REFUSED"), std::string::npos) << status.error().describe();
    EXPECT_NE(status.error().code, 0) << status.error().describe();
}

TEST(Environment, EntriesHoldEachVariableOnceWithItsValue) {
    ScopedEnvironment environment;
    environment.set("SHR_ENVIRONMENT_TEST", "a=b ä");
    environment.remove("SHR_ENVIRONMENT_GONE");
    const auto entries = platform::environment_entries();
    // Counts matches instead of looking for one, so a variable listed twice would show up as 2.
    const auto named = [&](const std::string& name) {
        return std::count_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == name; });
    };
    EXPECT_EQ(named("SHR_ENVIRONMENT_TEST"), 1);
    EXPECT_EQ(named("SHR_ENVIRONMENT_GONE"), 0);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& entry) { return entry.first == "SHR_ENVIRONMENT_TEST"; });
    // Must stop the test here, as the next line dereferences the iterator.
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->second, "a=b ä");
    // Windows keeps hidden entries such as "=C:=C:\work" for the current directory of each drive.
    // They are not variables and must not be listed.
    for (const auto& [name, value] : entries) EXPECT_FALSE(name.empty() || name.front() == '=') << name;
}

// Only the first equals sign after the name splits, so "NAME=a=b" gives the value "a=b". An entry
// without a name or without an equals sign gives nothing, while "NAME=" is a variable with an
// empty value.
TEST(Environment, AnEntrySplitsAtTheFirstEqualsSignAfterItsName) {
    struct Case {
        const char* entry;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"NAME=value", std::pair<std::string, std::string>{"NAME", "value"}},
        {"NAME=", std::pair<std::string, std::string>{"NAME", ""}},
        {"NAME=a=b", std::pair<std::string, std::string>{"NAME", "a=b"}},
        {"=C:=C:\\work", std::nullopt},
        {"=", std::nullopt},
        {"NOVALUE", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::split_environment_entry(c.entry), c.expected) << c.entry;
}

}  // namespace
