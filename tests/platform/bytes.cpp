/*
 * Checks the big-endian byte reader against fixed bytes, and the writer by reading back what it
 * wrote. A reader walks a span with a cursor, and its first failed read leaves it failed, so
 * callers can read several fields and ask br_ok once at the end. Reads at a fixed offset answer a
 * default instead, and a sub-span is a reader with its own end and its own state.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

TEST(ByteReader, ReadsBigEndianFieldsInOrder)
{
    const uint8_t d[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x03, 'a', 'b', 'c'};
    ByteReader r = br_make(d, sizeof d);
    EXPECT_EQ(br_u8(r), 0x01);
    EXPECT_EQ(br_u16(r), 0x0203);
    EXPECT_EQ(br_u24(r), 0x040506u);
    EXPECT_EQ(br_u32(r), 0x0708090Au);
    EXPECT_EQ(br_pstring(r), "abc");
    EXPECT_TRUE(br_ok(r));
    EXPECT_EQ(br_left(r), 0u);
}

// A read that does not fit fails the reader for good, consumes nothing and answers zeros.
TEST(ByteReader, ShortReadsFailStickily)
{
    struct Case {
        const char* what;
        std::string bytes;
        int reads; // how many u16 reads succeed before the failing one
    } cases[] = {
        {"empty", "", 0},
        {"one byte", std::string("\x01", 1), 0},
        {"three bytes", std::string("\x01\x02\x03", 3), 1},
    };
    for (const Case& c : cases) {
        ByteReader r = br_make(c.bytes);
        for (int i = 0; i < c.reads; i++)
            br_u16(r);
        EXPECT_TRUE(br_ok(r)) << c.what;
        // The position is kept to show that the failed read did not move it. With three bytes, one
        // u16 takes two and the next finds only one.
        size_t pos = br_pos(r);
        EXPECT_EQ(br_u16(r), 0) << c.what;
        EXPECT_FALSE(br_ok(r)) << c.what;
        EXPECT_EQ(br_pos(r), pos) << c.what;
        EXPECT_EQ(br_u8(r), 0) << c.what; // even a read that would fit
        EXPECT_EQ(br_left(r), 0u) << c.what;
    }
}

TEST(ByteReader, LengthPrefixedStringsAreBoundedBySpan)
{
    // The lengths are explicit because a byte may be zero. The first literal is split since
    // "\x05ab" would be read as one long hex escape.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::string value;
    } cases[] = {
        {"pstring longer than data",
         std::string("\x05"
                     "ab",
                     3),
         false, ""},
        {"pstring length byte only", std::string("\x01", 1), false, ""},
        {"pstring empty", std::string("\x00", 1), true, ""},
    };
    for (const Case& c : cases) {
        ByteReader r = br_make(c.bytes);
        EXPECT_EQ(br_pstring(r), c.value) << c.what;
        EXPECT_EQ(br_ok(r), c.ok) << c.what;
    }
    std::string ssh;
    bw_string32(ssh, "hello");
    ByteReader r = br_make(ssh);
    // The cap is on the string's length: 5 bytes of "hello" against 4. The failure sticks, so the
    // next read needs a fresh reader.
    EXPECT_EQ(br_string32(r, 4), "");
    EXPECT_FALSE(br_ok(r)) << "over the cap";
    r = br_make(ssh);
    EXPECT_EQ(br_string32(r), "hello");
    EXPECT_TRUE(br_ok(r));
    std::string huge("\xFF\xFF\xFF\xFF"
                     "x",
                     5);
    r = br_make(huge);
    EXPECT_EQ(br_string32(r), "");
    EXPECT_FALSE(br_ok(r)) << "length past the span";
}

TEST(ByteReader, FixedOffsetReadsAnswerDefaultOutOfRange)
{
    const uint8_t d[] = {0xAB, 0xCD, 0xEF};
    ByteReader r = br_make(d, sizeof d);
    EXPECT_EQ(br_u16at(r, 1), 0xCDEF);
    // A u16 at offset 2 needs bytes 2 and 3, and the span ends after byte 2. Such a miss does not
    // spoil the fixed-offset reads that follow.
    EXPECT_EQ(br_u16at(r, 2, 7), 7);
    EXPECT_EQ(br_u32at(r, 0, 9), 9u);
    // At this offset, adding the field's size would wrap round to 0 and seem to fit.
    EXPECT_EQ(br_u8at(r, SIZE_MAX, 1), 1);
    EXPECT_EQ(br_u24at(r, 0), 0xABCDEFu);
    br_seek(r, 4);
    EXPECT_FALSE(br_ok(r));
}

TEST(ByteReader, SubSpansEndAtTheirOwnLength)
{
    const uint8_t d[] = {0x00, 0x11, 0x22, 0x33, 0x44};
    ByteReader r = br_make(d, sizeof d);
    br_u8(r);
    ByteReader sub = br_sub(r, 1, 3); // from the span's start, wherever r's cursor is
    EXPECT_EQ(br_u16(sub), 0x1122);
    EXPECT_EQ(br_u16(sub), 0) << "the fourth byte lies outside";
    EXPECT_FALSE(br_ok(sub));
    EXPECT_EQ(br_pos(r), 1u);
    // An empty part may begin right at the end (5 + 0) but not beyond it (6 + 0). In the last case
    // 1 + SIZE_MAX wraps to 0, so a plain sum would let it through.
    struct {
        size_t at, len;
        bool ok;
    } cases[] = {{0, 5, true}, {5, 0, true}, {4, 2, false}, {6, 0, false}, {1, SIZE_MAX, false}};
    for (const auto& c : cases)
        EXPECT_EQ(br_ok(br_sub(r, c.at, c.len)), c.ok) << c.at << "+" << c.len;
    br_seek(r, 9);
    EXPECT_FALSE(br_ok(br_sub(r, 0, 1))) << "a failed reader gives failed parts";
}

TEST(ByteWriter, RoundTripsThroughTheReader)
{
    std::string s;
    bw_u8(s, 0x12);
    bw_u16(s, 0x3456);
    bw_u24(s, 0x789ABC);
    bw_u32(s, 0xDEF01234);
    // The length is a single byte, so 300 characters are cut to 255. That nothing is left at the
    // end shows the other 45 were not written.
    bw_pstring(s, std::string(300, 'x'));
    ByteReader r = br_make(s);
    EXPECT_EQ(br_u8(r), 0x12);
    EXPECT_EQ(br_u16(r), 0x3456);
    EXPECT_EQ(br_u24(r), 0x789ABCu);
    EXPECT_EQ(br_u32(r), 0xDEF01234u);
    EXPECT_EQ(br_pstring(r).size(), 255u);
    EXPECT_TRUE(br_ok(r));
    EXPECT_EQ(br_left(r), 0u);
}
