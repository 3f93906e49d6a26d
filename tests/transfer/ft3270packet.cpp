// FT3270 packets: the escapes both ways, 7-bit packing, the checksum, the
// header characters, whole packets, and the host's names made local leaves.
#include "support/hex.h"
#include "transfer/ft3270.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies by range, so NULs and bytes above 0x7F pass through. A literal holding a NUL still needs
// an explicit length when its std::string is made.
std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string text(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

TEST(Ft3270Packet, EscapesWhatATerminalLineMightActOn)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"~", "~~"},
        {"\x02", "~@"},
        {"\x07", "~A"},
        {"\r", "~B"},
        {"\x11", "~C"},
        {"\x13", "~D"},
        {"\x7f", "~E"},
        {std::string(1, '\xff'), "~F"},
        {"plain\x1b\n", "plain\x1b\n"},
        {"a~\rb", "a~~~Bb"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        const std::vector<uint8_t> in = bytes(c.in);
        // Each special byte becomes two, a tilde and a letter, and the tilde itself is doubled.
        // "a~\rb" gives a, ~~, ~B, b.
        ftescape(in.data(), in.size(), out);
        EXPECT_EQ(text(out), c.out) << tohex(in);
    }
}

// The host's letters are not those ftescape writes: ~C is sent for 0x11 but read as 0x7f. The two
// functions are therefore not inverses, and a round trip through both is no valid test.
TEST(Ft3270Packet, ReadsTheHostsEscapesByTheirLowFourBits)
{
    struct Case {
        std::string in;
        bool ok;
        std::string out;
    };
    // '~' itself has 14 as its low four bits, a value that is otherwise refused, so a doubled
    // tilde must be recognised before the bits are looked up.
    const Case cases[] = {
        {"~~", true, "~"},
        {"~H", true, "\x11"},
        {"~C", true, "\x7f"},
        {"~@~A~B~D", true, "\x02\x11\x13\xff"},
        {"~E~F~G~I~J~K", true, "\x02\x07\x0d\x13\x7f\xff"},
        {"~P", true, "\x02"}, // only the low four bits count
        {"x~~y", true, "x~y"},
        {"~L", false, ""}, // 12 to 15 mean nothing
        {"~O", false, ""},
        {"ab~", false, ""}, // an escape cut off at the end
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        const std::vector<uint8_t> in = bytes(c.in);
        EXPECT_EQ(ftunescape(in.data(), in.size(), out, 100), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(text(out), c.out) << c.in;
        }
    }
    // Never more than the area holds.
    std::vector<uint8_t> out;
    const std::vector<uint8_t> four = bytes("abcd");
    // The limit counts decoded bytes and is inclusive: four bytes fail with room for 3 and pass
    // with room for 4.
    EXPECT_FALSE(ftunescape(four.data(), four.size(), out, 3));
    EXPECT_TRUE(ftunescape(four.data(), four.size(), out, 4));
}

TEST(Ft3270Packet, PacksSevenBytesIntoEightAndBack)
{
    struct Case {
        std::string in, packed;
    };
    // Each group of up to seven bytes is sent as their low seven bits, then one byte collecting
    // the high bits, bit 0 for the first. For 80 01 7f only the first has its high bit set, giving
    // 00 01 7f and then 01. A short last group still gets its own high-bit byte.
    const Case cases[] = {
        {"", ""},
        {"41", "4100"},
        {"ffffffffffffff", "7f7f7f7f7f7f7f7f"},
        {"80017f", "00017f01"},
        {"0102030405060788", "01020304050607000801"},
        {"ff00ff00ff00ff00ff", "7f007f007f007f55007f02"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> in = unhex(c.in);
        std::vector<uint8_t> packed;
        ftpack7(in.data(), in.size(), packed);
        EXPECT_EQ(tohex(packed), c.packed) << c.in;
        std::vector<uint8_t> back;
        EXPECT_TRUE(ftunpack7(packed.data(), packed.size(), back, 64));
        EXPECT_EQ(back, in) << c.in;
    }
    std::vector<uint8_t> back;
    // Sixteen packed bytes are two full groups of eight and unpack to 14, so room for 13 is one
    // too few.
    const std::vector<uint8_t> sixteen(16, 0x20);
    EXPECT_FALSE(ftunpack7(sixteen.data(), sixteen.size(), back, 13));
    EXPECT_TRUE(ftunpack7(sixteen.data(), sixteen.size(), back, 14));
}

TEST(Ft3270Packet, SumsWordsInOnesComplementAsRfc1071)
{
    struct Case {
        std::string payload;
        uint16_t sum;
    };
    const Case cases[] = {
        {"", 0x0000},         {"0001f203f4f5f6f7", 0xddf2}, // the worked example of RFC 1071
        {"41", 0x4100},                                     // an odd length ends with the NUL
        {"ffff0001", 0x0001},                               // the carry comes back round
        {"ffffffff", 0xffff},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> p = unhex(c.payload);
        // ftsum returns the plain sum, and the packet header carries its complement. For ffff0001
        // the total 0x10000 folds its carry back in and gives 1.
        EXPECT_EQ(ftsum(p.data(), p.size()), c.sum) << c.payload;
    }
}

TEST(Ft3270Packet, HeaderCharactersCarryANibbleEach)
{
    struct Case {
        uint16_t value;
        std::string chars;
    };
    // The highest nibble comes first and each is added to 0x40: in 0x00a5 the a is 10, which makes
    // 0x4A, 'J'.
    const Case cases[] = {{0x0000, "@@@@"}, {0x1234, "ABCD"}, {0xffff, "OOOO"}, {0x00a5, "@@JE"}};
    for (const Case& c : cases) {
        uint8_t out[4];
        ftnibbles(c.value, out);
        // ftnibbles writes four characters with no NUL after them, so the string is built from a
        // range.
        EXPECT_EQ(std::string(out, out + 4), c.chars);
        EXPECT_EQ(ftnibblevalue(out), c.value);
    }
    // The mark and any other high bits are not part of the value.
    const uint8_t marked[4] = {0x60 | 1, 0x40 | 2, 0x70 | 3, 0xC4};
    EXPECT_EQ(ftnibblevalue(marked), 0x1234);
}

TEST(Ft3270Packet, EncodesAndDecodesWholePackets)
{
    struct Case {
        std::string data;
        bool pack, mark;
        std::string wire; // header characters and payload
    };
    // The wire form is four characters of length, four of the complemented checksum, then the
    // payload. Both cover the payload as sent, so 0x0D counts as two bytes once escaped. The mark
    // adds 0x20 to the first character, turning '@' into '`'.
    const Case cases[] = {
        // '}' alone, plain: payload "}", sum 0x7d00, complement 0x82ff.
        {"7d", false, false, "@@@AHBOO}"},
        // 0x0D escaped: "~B" sums to 0x7e42, sent as 0x81bd.
        {"0d", false, false, "@@@BHAKM~B"},
        // packed and marked: "}" becomes "}\0", "~@" after escaping.
        {"7d", true, true, std::string("`@@BHBOO}\0", 10)},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = unhex(c.data);
        const std::vector<uint8_t> wire = ftencode(data.data(), data.size(), c.pack, c.mark);
        EXPECT_EQ(text(wire), c.wire) << c.data;
    }
    // What the host sends decodes; a changed length, checksum or payload does not.
    const std::vector<uint8_t> host = bytes("@@@DB@EE~Hab");
    std::vector<uint8_t> out;
    ASSERT_EQ(ftdecode(host.data(), host.data() + 8, 4, false, out, 100), kFtDecoded);
    EXPECT_EQ(text(out),
              "\x11"
              "ab");
    std::vector<uint8_t> bad = host;
    bad[3] = 'E';
    EXPECT_EQ(ftdecode(bad.data(), bad.data() + 8, 4, false, out, 100), kFtBadLength);
    bad = host;
    bad[7] = 'D';
    EXPECT_EQ(ftdecode(bad.data(), bad.data() + 8, 4, false, out, 100), kFtBadChecksum);
    const std::vector<uint8_t> empty = bytes("@@@@OOOO");
    // The header is valid, length 0 and the complement of sum 0, so this is neither a length nor a
    // checksum error but a packet with nothing in it.
    EXPECT_EQ(ftdecode(empty.data(), empty.data() + 8, 0, false, out, 100), kFtNoData);
    // An output too small gives the same result: the payload decodes to three bytes and only two
    // are allowed.
    EXPECT_EQ(ftdecode(host.data(), host.data() + 8, 4, false, out, 2), kFtNoData);
}

TEST(Ft3270Packet, HostNamesBecomeOneLeafOfTheDownloadFolder)
{
    struct Case {
        std::string host;
        bool ok;
        std::string local;
    };
    // Every slash becomes a colon, so the result has no path separator and cannot leave the
    // folder. That does not help with "." and "..", which contain no slash and are refused
    // outright.
    const Case cases[] = {
        {"REPORT.TXT", true, "REPORT.TXT"},
        {"../../etc/passwd", true, "..:..:etc:passwd"},
        {"/abs", true, ":abs"},
        {"a\x01"
         "b\x7f",
         true, "a_b_"},
        {"tab\there", true, "tab_here"},
        {std::string("caf\x8e"), true, "caf\xc3\xa9"}, // Mac Roman e acute
        {"", false, ""},
        {".", false, ""},
        {"..", false, ""},
        {std::string(201, 'x'), false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        const std::vector<uint8_t> in = bytes(c.host);
        // A null table means the host's bytes are used without translation. The expected names are
        // UTF-8, so 0x8e comes out as two bytes.
        EXPECT_EQ(ftlocalname(in.data(), in.size(), nullptr, out), c.ok) << c.host;
        if (c.ok) {
            EXPECT_EQ(out, c.local) << c.host;
        }
    }
    // The name ends at its NUL, and passes the host-to-local table.
    uint8_t table[256];
    // The table raises a to z to capitals and leaves the rest, so "A.B" shows that it was applied.
    // The 'x' after the NUL must not appear, although the length passed includes it.
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
    const uint8_t named[] = {'a', '.', 'b', 0, 'x'};
    std::string out;
    EXPECT_TRUE(ftlocalname(named, sizeof named, table, out));
    EXPECT_EQ(out, "A.B");
}

} // namespace
