// The ZMODEM frame layer: CRC, ZDLE escaping, hex and binary headers and data
// subpackets built and read back, against bytes lrzsz's rz really sends.
#include "xferfixture.h"

#include <algorithm>
#include <vector>

namespace {

using ZFrames = XferTest;

TEST(ZCrc, Crc16XmodemCheckValue)
{
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
    EXPECT_EQ(crc16(nullptr, 0), 0);
}

// The CRC of runs of every length up to a few times its eight-byte step,
// from a running value and continued across a split, against the CRC taken a
// bit at a time.
TEST(ZCrc, RunsOfEveryLengthMatchBitwise)
{
    auto bitwise = [](const uint8_t* p, size_t n, uint16_t crc) {
        for (size_t i = 0; i < n; i++) {
            crc = uint16_t(crc ^ (p[i] << 8));
            for (int k = 0; k < 8; k++)
                crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
        return crc;
    };
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 97 + 13);
    for (uint16_t start : {uint16_t(0), uint16_t(0xFFFF), uint16_t(0x1D0F)})
        for (size_t n = 0; n <= data.size(); n++) {
            uint16_t want = bitwise(data.data(), n, start);
            EXPECT_EQ(crc16(data.data(), n, start), want) << "length " << n << " from " << start;
            size_t half = n / 3;
            EXPECT_EQ(crc16(data.data() + half, n - half, crc16(data.data(), half, start)), want)
                << "length " << n << " split at " << half;
        }
}

// How one byte goes on the wire: with and without escaping of every control
// character, and after an at sign (the "@ CR" that would start a telnet escape).
TEST(ZEscape, EachByteClass)
{
    struct Case {
        uint8_t c;
        uint8_t ctlesc;
        uint8_t previous;
        std::string wire;
    } cases[] = {
        {'A', 0, 0, "A"},         {0x20, 0, 0, " "},          {0xFF, 0, 0, "\xff"},     {0x18, 0, 0, "\x18X"},
        {0x10, 0, 0, "\x18P"},    {0x11, 0, 0, "\x18Q"},      {0x13, 0, 0, "\x18S"},    {0x90, 0, 0, "\x18\xd0"},
        {0x91, 0, 0, "\x18\xd1"}, {0x93, 0, 0, "\x18\xd3"},   {0x0D, 0, 'x', "\r"},     {0x0D, 0, '@', "\x18M"},
        {0x0D, 0, 0xC0, "\x18M"}, {0x8D, 0, '@', "\x18\xcd"}, {0x0D, 1, 'x', "\x18M"},  {0x01, 0, 0, "\x01"},
        {0x01, 1, 0, "\x18\x41"}, {0x98, 0, 0, "\x98"},       {0x98, 1, 0, "\x18\xd8"}, {0x7F, 1, 0, "\x7f"},
    };
    uint8_t buffer[8];
    for (const Case& k : cases) {
        TxBuffer = buffer;
        TxSize = sizeof buffer;
        TxPtr = 0;
        Zctlesc = k.ctlesc;
        lastsent = k.previous;
        zsendline(k.c);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), TxPtr), k.wire)
            << "byte " << int(k.c) << " ctlesc " << int(k.ctlesc) << " after " << int(k.previous);
    }
    TxBuffer = nullptr;
    TxSize = TxPtr = 0;
    Zctlesc = 0;
}

// A subpacket is its bytes escaped one by one by the rule above, whole runs
// of plain bytes or not: the escapes at its edges, a CR after an at sign
// inside a run and after the byte sent before it, with and without escaping
// of every control character, and for every frame end.
TEST(ZEscape, SubpacketIsItsBytesEscapedOneByOne)
{
    std::vector<uint8_t> data;
    uint32_t x = 7;
    for (int i = 0; i < 3000; i++) {
        x = x * 1103515245 + 12345;
        data.push_back(uint8_t(x >> 16));
    }
    const std::string edges[] = {"\r",   "@\r",  "x@\r\x8d", "\xc0\r", "\x18\x18", "\x11", "@",
                                 "\x13", "\x01", "abc@",     "\x8d",   "\x98",     "\xff"};
    for (const std::string& e : edges) {
        data.insert(data.begin(), e.begin(), e.end());
        data.insert(data.begin() + 1500, e.begin(), e.end());
        data.insert(data.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> one(2 * data.size() + 16), wire(2 * data.size() + 16);
    for (uint8_t esc : {0, 1})
        for (uint8_t before : {uint8_t('@'), uint8_t('x')})
            for (uint8_t end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW})
                for (size_t length : {size_t(0), size_t(1), size_t(2), size_t(1024), data.size()}) {
                    Zctlesc = esc;
                    TxBuffer = one.data();
                    TxSize = one.size();
                    TxPtr = 0;
                    lastsent = before;
                    uint16_t crc = 0;
                    for (size_t i = 0; i < length; i++) {
                        zsendline(data[i]);
                        crc = crc16update(crc, data[i]);
                    }
                    crc = crc16update(crc, end);
                    one[TxPtr++] = ZDLE;
                    one[TxPtr++] = end;
                    lastsent = end;
                    zsendline(uint8_t(crc >> 8));
                    zsendline(uint8_t(crc));
                    if (end == ZCRCW)
                        one[TxPtr++] = 0x11;
                    const std::string expected(reinterpret_cast<char*>(one.data()), TxPtr);
                    const uint8_t lastexpected = TxPtr ? one[TxPtr - 1] : 0;
                    TxBuffer = nullptr;
                    TxSize = TxPtr = 0;
                    lastsent = before;
                    const size_t n = zdatasubpacket(wire.data(), data.data(), length, end);
                    ASSERT_EQ(std::string(reinterpret_cast<char*>(wire.data()), n), expected)
                        << "escape all " << int(esc) << ", after " << int(before) << ", end " << int(end) << ", length "
                        << length;
                    EXPECT_EQ(lastsent, lastexpected);
                }
    Zctlesc = 0;
    lastsent = 0;
}

// rz's first words on a pty, as lrzsz 0.12 writes them.
const std::string kRzInit = "rz waiting to receive.**\x18"
                            "B0100000023be50\r\x8a\x11";

TEST(ZHeaders, HexHeaderMatchesRz)
{
    uint8_t out[32];
    const uint8_t h[4] = {0, 0, 0, 0x23};
    size_t n = zhexheader(out, ZRINIT, h);
    // Ours ends CR LF XON; rz sets bit 7 of its LF.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
              std::string("**\x18"
                          "B0100000023be50\r\n\x11"));
    const uint8_t z[4] = {0, 0, 0, 0};
    n = zhexheader(out, ZACK, z);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n).back(), '\n') << "no XON after ZACK";
    n = zhexheader(out, ZFIN, z);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n).back(), '\n') << "no XON after ZFIN";
}

TEST_F(ZFrames, ReadsTheZrinitRzSends)
{
    feed(kRzInit);
    uint8_t type = 99, h[4] = {};
    EXPECT_EQ(GetHeader(&type, h), 0);
    EXPECT_EQ(type, ZRINIT);
    EXPECT_EQ(h[ZF0], CANFDX | CANOVIO | CANFC32);
    EXPECT_EQ(h[ZP0] | h[ZP1] << 8, 0);
    EXPECT_EQ(xferavail(), 1u) << "the XON after the header stays for the next reader";
}

// Headers and subpackets we build come back whole, for every byte value, with
// and without escaping of all control characters.
TEST_F(ZFrames, RoundTripsHeadersAndSubpackets)
{
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; i++)
        all[size_t(i)] = uint8_t(i);
    std::vector<uint8_t> wire(1024);
    for (uint8_t esc : {0, 1}) {
        Zctlesc = esc;
        const uint8_t pos[4] = {0x18, 0x11, 0x0D, 0xFF};
        size_t n = zbinheader(wire.data(), ZDATA, pos);
        n += zdatasubpacket(wire.data() + n, all.data(), all.size(), ZCRCW);
        feed(str(wire.data(), n));
        uint8_t type = 0, h[4] = {};
        ASSERT_EQ(GetHeader(&type, h), 0) << "escape all " << int(esc);
        EXPECT_EQ(type, ZDATA);
        EXPECT_EQ(rclhdr(h), rclhdr(pos));
        uint8_t data[300];
        size_t got = 0;
        uint8_t end = 0;
        ASSERT_EQ(ReceiveData(data, 256, &got, &end), 0);
        EXPECT_EQ(end, ZCRCW);
        ASSERT_EQ(got, 256u);
        EXPECT_EQ(std::vector<uint8_t>(data, data + got), all);
        if (!esc) {
            // (The XON after a ZCRCW subpacket is meant for the receiver's line.)
            for (size_t i = 0; i + 1 < n; i++) {
                ASSERT_TRUE(wire[i] != 0x10 && wire[i] != 0x11 && wire[i] != 0x13 && wire[i] != 0x90 &&
                            wire[i] != 0x91 && wire[i] != 0x93)
                    << "flow-control byte on the wire at " << i;
            }
        }
    }
    Zctlesc = 0;
}

// What the reader refuses, skips or survives.
TEST_F(ZFrames, HeaderReaderCases)
{
    const uint8_t z[4] = {1, 2, 3, 4};
    uint8_t out[64];
    std::string good = str(out, zhexheader(out, ZRPOS, z));
    const uint8_t lettered[4] = {0xAB, 0xCD, 0xEF, 0x0A};
    std::string upper = str(out, zhexheader(out, ZRPOS, lettered));
    for (size_t i = 4; i < upper.size(); i++)
        if (upper[i] >= 'a' && upper[i] <= 'f')
            upper[i] = char(upper[i] - 32);
    std::string crcbad = good;
    crcbad[17] = crcbad[17] == '0' ? '1' : '0';
    // A ZBIN32 header (its own form letter) before a good one is noise.
    std::string bin32 = std::string("*\x18"
                                    "C\x09\x01\x02\x03\x04\xaa\xbb\xcc\xdd") +
        good;
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result;
    } cases[] = {
        {"a good hex header", good, 0},
        {"upper-case hex digits", upper, kZError},
        {"a wrong CRC", crcbad, kZError},
        {"a 32-bit CRC header first", bin32, 0},
        {"3800 bytes of noise", std::string(3800, 'x') + good, kZError},
        {"noise under the budget", std::string(3000, 'x') + good, 0},
        {"nothing at all", "", kZTimeout},
    };
    for (const Case& k : cases) {
        s->transferbuffer.read = s->transferbuffer.end = s->transferbuffer.start;
        feed(k.bytes);
        uint8_t type = 0, h[4] = {};
        EXPECT_EQ(GetHeader(&type, h), k.result) << k.what;
        if (k.result == 0) {
            EXPECT_EQ(type, ZRPOS) << k.what;
            EXPECT_EQ(rclhdr(h), 0x04030201u) << k.what;
        }
    }
}

TEST_F(ZFrames, SubpacketLimitsAndFlowControl)
{
    std::vector<uint8_t> data(100, 'a');
    uint8_t wire[512], buf[128];
    size_t got;
    uint8_t end;
    size_t n = zdatasubpacket(wire, data.data(), 100, ZCRCG);
    feed(str(wire, n));
    EXPECT_EQ(ReceiveData(buf, 100, &got, &end), 0) << "exactly the maximum";
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(end, ZCRCG);
    feed(str(wire, n));
    EXPECT_EQ(ReceiveData(buf, 99, &got, &end), kZError) << "one byte more than the maximum";
    s->transferbuffer.read = s->transferbuffer.end = s->transferbuffer.start;

    // An XON between ZDLE and the escaped byte, and XOFF among data, are dropped.
    const uint8_t one[2] = {0x18, 'z'};
    n = zdatasubpacket(wire, one, 2, ZCRCE);
    std::string w = str(wire, n);
    ASSERT_EQ(w.substr(0, 2), "\x18X");
    w.insert(1, "\x11");
    w.insert(0, "\x13");
    feed(w);
    EXPECT_EQ(ReceiveData(buf, 100, &got, &end), 0);
    EXPECT_EQ(str(buf, got), "\x18z");
    EXPECT_EQ(end, ZCRCE);

    // A damaged CRC.
    n = zdatasubpacket(wire, data.data(), 10, ZCRCW);
    wire[3] ^= 1;
    feed(str(wire, n));
    EXPECT_EQ(ReceiveData(buf, 100, &got, &end), kZError);
}

// The line hands a subpacket over in pieces: split after any byte (a ZDLE
// at the end of one read and the byte it escapes at the start of the next),
// or a byte at a time, it decodes the same and its CRC holds.
TEST_F(ZFrames, SubpacketSplitAnywhere)
{
    static std::string rest;
    static size_t step;
    xferpollproc = [](uint32_t) {
        size_t k = std::min(step, rest.size());
        zmftsave(reinterpret_cast<const uint8_t*>(rest.data()), k);
        rest.erase(0, k);
    };
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; i++)
        all[size_t(i)] = uint8_t(255 - i);
    std::vector<uint8_t> wire(600);
    for (uint8_t esc : {0, 1}) {
        Zctlesc = esc;
        const std::string w = str(wire.data(), zdatasubpacket(wire.data(), all.data(), all.size(), ZCRCQ));
        for (size_t split = 0; split <= w.size(); split++) {
            step = split == w.size() ? 1 : w.size();
            feed(w.substr(0, split == w.size() ? 0 : split));
            rest = w.substr(split == w.size() ? 0 : split);
            uint8_t data[300];
            size_t got = 0;
            uint8_t end = 0;
            ASSERT_EQ(ReceiveData(data, 256, &got, &end), 0) << "split at " << split << ", escape all " << int(esc);
            EXPECT_EQ(end, ZCRCQ);
            ASSERT_EQ(std::vector<uint8_t>(data, data + got), all) << "split at " << split;
            EXPECT_EQ(xferavail(), 0u);
        }
    }
    xferpollproc = nopoll;
    Zctlesc = 0;
}

TEST_F(ZFrames, FiveCansCancelFourDoNot)
{
    CancelPoint point;
    feed(std::string("\x18\x18\x18\x18") + "*");
    uint8_t c;
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(RBZM(&c, 1), 0);
    EXPECT_EQ(RBZMabort, 0) << "a byte that is not CAN resets the count";
    feed(std::string(5, '\x18'));
    int32_t code = 0;
    try {
        for (int i = 0; i < 5; i++)
            RBZM(&c, 1);
    } catch (const TransferCancel& t) {
        code = t.code;
    }
    EXPECT_EQ(code, kXferPeerCancelled);
}

// What the host sent last, before it went quiet: a shell's prompt (the
// sender's program has left the line) or a sender's own frames.
TEST_F(ZFrames, AShellsPromptIsToldFromASendersLastFrame)
{
    uint8_t h[4] = {0, 8, 0, 0};
    uint8_t hex[32], bin[32], sub[64];
    const std::string zrpos = str(hex, zhexheader(hex, ZRPOS, h));
    const std::string zdata = str(bin, zbinheader(bin, ZDATA, h));
    const uint8_t text[] = "line one\nuser@host:~$ ";
    const std::string subpacket = str(sub, zdatasubpacket(sub, text, sizeof text - 1, ZCRCG));
    const struct {
        std::string tail;
        bool prompt;
        const char* shown; // the lines given back for the screen
    } cases[] = {
        {zdata + "data\r\n[1]+  Stopped   sz big\r\nuser@host:~$ ", true,
         "\r\n[1]+  Stopped   sz big\r\nuser@host:~$ "},
        {zdata + "\x01\x02\r\n# ", true, "\r\n# "},
        {zdata + "\r\n\x1b]0;title\x07\x1b[01;32mme@box\x1b[00m:\x1b[01;34m~\x1b[00m$ ", true, nullptr},
        {"\r\n\x1b[?2004hbash-5.2% ", true, nullptr},
        {zdata + subpacket, false, nullptr},              // a text file's data, still framed
        {zrpos, false, nullptr},                          // a hex header: its line end and XON
        {zdata + "more data$ ", false, nullptr},          // no line end before it
        {zdata + "\r\nplain output\r\n", false, nullptr}, // text, but no prompt waiting
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tail));
        xferlinestart();
        feed(c.tail);
        std::string shown;
        EXPECT_EQ(xferpromptback(&shown), c.prompt);
        if (c.shown) {
            EXPECT_EQ(shown, c.shown);
        }
    }
}

// A literal with its embedded NULs and the one that ends it.
template <size_t N>
std::string bytes(const char (&text)[N])
{
    return std::string(text, N);
}

TEST(ZFileInfoParse, FieldsOfTheOffer)
{
    struct Case {
        std::string data;
        const char* name;
        uint32_t length;
        bool haslength;
        uint32_t modtime;
        bool hastime;
    } cases[] = {
        {bytes("a.txt\0"
               "1234 13761060040 100644 0 1 1234"),
         "a.txt", 1234, true, 013761060040u, true},
        {bytes("b\0"
               "77"),
         "b", 77, true, 0, false},
        {std::string("c\0", 2), "c", 0, false, 0, false},
        {std::string("noend"), "noend", 0, false, 0, false},
    };
    for (const Case& k : cases) {
        ZFileInfo f = zparsefileinfo(reinterpret_cast<const uint8_t*>(k.data.data()), k.data.size());
        EXPECT_EQ(f.name, k.name);
        EXPECT_EQ(f.haslength, k.haslength) << k.name;
        EXPECT_EQ(f.length, k.length) << k.name;
        EXPECT_EQ(f.hastime, k.hastime) << k.name;
        EXPECT_EQ(f.modtime, k.modtime) << k.name;
    }
}

} // namespace
