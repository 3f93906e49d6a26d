#include "platform/memory.h"

#include <gtest/gtest.h>

TEST(Handles, ResizeKeepsBytesAndZeroFillsGrowth)
{
    Handle h = newhandlefrom("abc", 3);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(sethandlesize(h, 5), noErr);
    EXPECT_EQ(gethandlesize(h), 5u);
    EXPECT_EQ(std::memcmp(hptr(h), "abc\0\0", 5), 0);
    ASSERT_EQ(sethandlesize(h, 2), noErr);
    EXPECT_EQ(std::memcmp(hptr(h), "ab", 2), 0);
    ASSERT_EQ(ptrandhand("xy", h, 2), noErr);
    EXPECT_EQ(std::memcmp(hptr(h), "abxy", 4), 0);
    disposehandle(h);
}

TEST(Handles, NullHandleIsRefused)
{
    EXPECT_EQ(sethandlesize(nullptr, 4), nilHandleErr);
    EXPECT_EQ(gethandlesize(nullptr), 0u);
    EXPECT_EQ(hptr(nullptr), nullptr);
    EXPECT_EQ(handtohand(nullptr), nullptr);
}
