/*
 * Pins the lengths of the name lists and a few positions in them, because a compiled terminfo
 * entry stores its values by index, so one missing name would shift those after it.
 */
#include "runner/terminal/terminfo_names.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TerminfoNames, AreTheStandardListsInOrder) {
    EXPECT_EQ(runner::BOOLEAN_NAMES.size(), 44u);
    EXPECT_EQ(runner::NUMBER_NAMES.size(), 39u);
    EXPECT_EQ(runner::STRING_NAMES.size(), 414u);
    EXPECT_EQ(runner::BOOLEAN_NAMES[1], "am");
    EXPECT_EQ(runner::NUMBER_NAMES[13], "colors");
    EXPECT_EQ(runner::STRING_NAMES[39], "sgr0");
    EXPECT_EQ(runner::STRING_NAMES[131], "sgr");
    EXPECT_EQ(runner::STRING_NAMES[297], "op");
    EXPECT_EQ(runner::STRING_NAMES[359], "setaf");
    EXPECT_EQ(runner::STRING_NAMES[360], "setab");
}

}  // namespace
