/*
 * Checks how Handle blocks resize and append, what a null handle yields, and that a locked block
 * keeps its address while one that must move is refused.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

TEST(Handles, ResizeKeepsBytesAndZeroFillsGrowth)
{
    Handle h = newhandlefrom("abc", 3);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(sethandlesize(h, 5), noErr);
    EXPECT_EQ(gethandlesize(h), 5u);
    // memcmp looks past the first NUL, so both bytes added by growing from 3 to 5 are checked.
    EXPECT_EQ(std::memcmp(hptr(h), "abc\0\0", 5), 0);
    ASSERT_EQ(sethandlesize(h, 2), noErr);
    EXPECT_EQ(std::memcmp(hptr(h), "ab", 2), 0);
    ASSERT_EQ(ptrandhand("xy", h, 2), noErr);
    // The append starts at the current size, 2, overwriting where "c" once stood.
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

TEST(Handles, LockedHandleNeverMoves)
{
    Handle h = newhandlefrom("abcdef", 6);
    ASSERT_NE(h, nullptr);
    hlock(h);
    const uint8_t* at = hptr(h);
    // A megabyte cannot fit in the room of a 6-byte block, so growth would need a move.
    const std::vector<uint8_t> more(1 << 20, 'x');
    EXPECT_EQ(sethandlesize(h, more.size()), memFullErr);
    EXPECT_EQ(ptrandhand(more.data(), h, more.size()), memFullErr);
    EXPECT_EQ(gethandlesize(h), 6u) << "a refused resize changes nothing";
    EXPECT_EQ(hptr(h), at);
    // Shrinking, and growing back into the room it had, keep it in place.
    ASSERT_EQ(sethandlesize(h, 2), noErr);
    ASSERT_EQ(sethandlesize(h, 6), noErr);
    ASSERT_EQ(ptrandhand("", h, 0), noErr);
    EXPECT_EQ(hptr(h), at);
    // Shrinking to 2 dropped "cdef"; regrowth zero-fills those four bytes even in place.
    EXPECT_EQ(std::memcmp(hptr(h), "ab\0\0\0\0", 6), 0);
    hunlock(h);
    ASSERT_EQ(sethandlesize(h, 1 << 20), noErr) << "unlocked, it may move";
    EXPECT_EQ(gethandlesize(h), size_t(1) << 20);
    disposehandle(h);
}
