// A one-test GoogleTest program: the reference for the cost of a listing.
#include <gtest/gtest.h>

TEST(Reference, Trivial) { EXPECT_TRUE(true); }
