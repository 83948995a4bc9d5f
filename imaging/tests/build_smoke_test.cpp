/*
 * A trivial check that passes once the test program builds and starts.
 */
#include <gtest/gtest.h>
TEST(BuildSmoke, Runs) { EXPECT_EQ(1 + 1, 2); }
