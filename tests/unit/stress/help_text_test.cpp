#include "stress/help_text.hpp"

#include <gtest/gtest.h>

#include "stress/option_table.hpp"

namespace stress {
namespace {

// Each option has its line, "  -n, --runs N" or "      --gap MIN..MAX".
TEST(StressHelpText, HasALineForEveryOption) {
    const std::string help = stress_help_text();
    ASSERT_FALSE(stress_option_table().empty());
    for (const auto& option : stress_option_table()) {
        const std::string start = option.short_name.empty()
                                      ? "\n      " + std::string(option.long_name)
                                      : "\n  " + std::string(option.short_name) + ", " + std::string(option.long_name);
        const auto at = help.find(start);
        ASSERT_NE(at, std::string::npos) << option.long_name;
        const char after = help[at + start.size()];
        EXPECT_TRUE(after == ' ' || after == '\n') << option.long_name;
    }
}

// The strongest strategy works on both OSes the program is built for.
TEST(StressHelpText, NamesTheSystemsWhereCallsAreHeld) {
    EXPECT_NE(stress_help_text().find(
                  "in\n                                   turn while the other claims (Linux, Windows)\n"),
              std::string::npos);
}

}  // namespace
}  // namespace stress
