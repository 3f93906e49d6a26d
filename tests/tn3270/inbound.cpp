// Inbound records: Read Modified, Read Modified All, Read Buffer, addresses,
// query replies by model, and the send queue that never drops a byte.
#include "ibmsession.h"

#include "terminal/line25.h"

namespace {

// A screen with one modified unprotected field at 80 holding "AB" and nulls,
// the cursor at 83.
std::string abfield()
{
    // Each address byte carries six bits: C1 50 is 1 * 64 + 16 = 80 and C1 53 is 83. The FA C1
    // already has its MDT bit (01) set, so a read finds the field modified without a key being
    // typed.
    return hx("F5 C3 11 C1 50 1D C1") + eb("AB") + hx("11 C1 53 13");
}

TEST_F(IbmSession, ReadModifiedByAid)
{
    // Traced for Enter: AID 7D, cursor 83 as C1 D3, SBA (11) with address 81 as C1 D1, the cell
    // after the FA, then A and B, then telnet's end of record FF EF. The nulls behind B are left
    // out.
    struct {
        const char* what;
        uint8_t aid;
        bool all;
        const char* sent;
    } table[] = {
        {"Enter: cursor and the modified field", 0x7D, false, "7D C1 D3 11 C1 D1 C1 C2 FF EF"},
        {"PA2 is a short read", 0x6E, false, "6E FF EF"},
        {"Clear is a short read", 0x6D, false, "6D FF EF"},
        {"Read Modified All after PA2 sends the fields", 0x6E, true, "6E C1 D3 11 C1 D1 C1 C2 FF EF"},
        {"cursor select sends the field's address only", 0x7E, false, "7E C1 D3 11 C1 D1 FF EF"},
    };
    make();
    record(abfield());
    for (const auto& c : table) {
        // The AID is planted rather than typed, so the read is tested apart from the keyboard. One
        // screen serves every row because these reads leave the MDT set.
        buf().aid = c.aid;
        ibmreadmod(s, buf(), c.all);
        EXPECT_EQ(hexdump(takesent()), hexdump(hx(c.sent))) << c.what;
    }
}

TEST_F(IbmSession, ReadModifiedFieldRules)
{
    // In the first two rows A is in cell 1 and B in cell 4, which makes cells 2 and 3 the embedded
    // nulls. In the wrapping row the FA is at 1918, X in 1919 and Y in 0, so the address sent is
    // 5D 7F = 29 * 64 + 63.
    struct {
        const char* what;
        std::string screen;
        bool nullsareblanks;
        const char* sent;
    } table[] = {
        {"embedded nulls become blanks, trailing nulls are dropped",
         hx("F5 C3 1D C1") + eb("A") + hx("11 40 44") + eb("B"), true, "60 40 40 11 40 C1 C1 40 40 C2 FF EF"},
        {"embedded nulls are left out when nulls are not blanks",
         hx("F5 C3 1D C1") + eb("A") + hx("11 40 44") + eb("B"), false, "60 40 40 11 40 C1 C1 C2 FF EF"},
        {"a field that wraps from the last row is one run from its first cell",
         hx("F5 C3 11 5D FE 1D C1") + eb("XY") + hx("1D 60"), true, "60 40 40 11 5D 7F E7 E8 FF EF"},
        {"unmodified fields are not sent", hx("F5 C3 1D 40") + eb("NO") + hx("1D C1") + eb("YES"), true,
         "60 40 40 11 40 C4 E8 C5 E2 FF EF"},
        {"an unformatted screen is sent without nulls", hx("F5 C3") + eb("A") + hx("11 40 45") + eb("B"), true,
         "60 40 40 C1 C2 FF EF"},
    };
    make();
    for (const auto& c : table) {
        s->settings.nullsareblanks = c.nullsareblanks;
        record(c.screen);
        // Drops whatever the write may have sent, so the comparison sees only the answer to F6,
        // Read Modified.
        takesent();
        record(hx("F6"));
        EXPECT_EQ(hexdump(takesent()), hexdump(hx(c.sent))) << c.what;
    }
}

TEST_F(IbmSession, ReadBufferReportsFieldsAndAttributes)
{
    make(0, true);
    record(hx("F5 C3 1D 60") + eb("A"));
    // 1918 is the 1920 cells less the FA and the A. Read Buffer reports nulls as 00 where Read
    // Modified leaves them out.
    std::string want = hx("60 40 40 1D 60 C1") + std::string(1918, '\0') + hx("FF EF");
    record(hx("F2"));
    EXPECT_EQ(hexdump(takesent()), hexdump(want)) << "field mode: SF and the FA's code";

    // Character mode asking for every type: SFE for FAs, SA where a cell's attribute changes.
    record(hx("F3 00 08 09 00 02 41 42 45"));
    // The WCC is 03 and not C3 because bit 40 is the 3270 reset, which puts the reply mode back to
    // field mode. The SA 28 00 00 before N resets all types, yet it is reported as 28 42 00, since
    // only the colour differs between G and N.
    record(hx("F5 03 29 02 C0 60 42 F2 28 42 F4") + eb("G") + hx("28 00 00") + eb("N"));
    record(hx("F2"));
    want = hx("60 40 40 29 02 C0 60 42 F2 28 42 F4 C7 28 42 00 D5") + std::string(1917, '\0') + hx("FF EF");
    EXPECT_EQ(hexdump(takesent()), hexdump(want));
    record(hx("F6"));
    EXPECT_EQ(hexdump(takesent()), hexdump(hx("60 40 40 FF EF"))) << "no modified field";
}

TEST_F(IbmSession, AddressesCodeTwelveOrFourteenBits)
{
    struct {
        uint32_t address;
        const char* code;
    } twelve[] = {{0, "40 40"}, {81, "C1 D1"}, {83, "C1 D3"}, {1919, "5D 7F"}, {63, "40 7F"}, {64, "C1 40"}};
    make();
    for (const auto& c : twelve) {
        ibmputaddr(buf(), c.address);
        EXPECT_EQ(hexdump(std::string(buf().sendq.begin(), buf().sendq.end())), c.code) << c.address;
        buf().sendq.clear();
    }
    ibm_free(s);
    make(4, false, 64, 80);
    // Twelve bits reach 4095, so only a screen above 4096 cells makes the address go out as plain
    // binary: 5119 is 13 FF, with the FF doubled for telnet.
    ASSERT_GT(buf().cells, 4096u);
    ibmputaddr(buf(), 0x00FF);
    EXPECT_EQ(hexdump(std::string(buf().sendq.begin(), buf().sendq.end())), "00 FF FF") << "the low 0xFF is doubled";
    buf().sendq.clear();
    ibmputaddr(buf(), 5119);
    EXPECT_EQ(hexdump(std::string(buf().sendq.begin(), buf().sendq.end())), "13 FF FF");
    buf().sendq.clear();
}

TEST_F(IbmSession, QueryRepliesCarryTheModelSize)
{
    // The buffer size is rows times columns: 0D EC is 3564 = 27 * 132. The last row asks for 20 by
    // 70 and is answered with 24 by 80.
    struct {
        uint16_t model, rows, cols;
        const char* area;     // buffer size, alternate width, alternate height in Usable Area
        const char* implicit; // alternate width and height in Implicit Partition
    } table[] = {
        {0, 24, 80, "07 80 00 50 00 18", "00 50 00 18"},  {1, 32, 80, "0A 00 00 50 00 20", "00 50 00 20"},
        {2, 27, 132, "0D EC 00 84 00 1B", "00 84 00 1B"}, {3, 43, 80, "0D 70 00 50 00 2B", "00 50 00 2B"},
        {4, 30, 100, "0B B8 00 64 00 1E", "00 64 00 1E"}, {4, 20, 70, "07 80 00 50 00 18", "00 50 00 18"},
    };
    for (const auto& c : table) {
        make(c.model, true, c.rows, c.cols);
        record(hx("F3 00 05 01 FF 02"));
        const std::string r = takesent();
        const std::string a = hx(c.area), ip = hx(c.implicit);
        // Usable Area follows Color (28 bytes) and Highlighting (13) after the AID.
        const size_t ua = 1 + 28 + 13;
        ASSERT_GT(r.size(), ua + 46) << c.model;
        EXPECT_EQ(hexdump(r.substr(ua, 4)), "00 2E 81 81");
        EXPECT_EQ(hexdump(r.substr(ua + 21, 2) + r.substr(ua + 31, 4)), hexdump(a)) << c.model << " " << c.rows;
        const size_t at = r.find(hx("00 1C 81 A6"));
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(hexdump(r.substr(at + 13, 4)), hexdump(ip));
        // Every reply of the set, in order, and one record.
        std::string codes;
        // Steps from reply to reply by the two-byte length at the head of each, which counts
        // itself. The reply's code is its fourth byte, after the length and 81. The bound keeps
        // the closing FF EF out of the walk.
        for (size_t p = 1; p + 4 <= r.size() - 2;) {
            size_t len = size_t(uint8_t(r[p])) << 8 | uint8_t(r[p + 1]);
            codes += hexdump(r.substr(p + 3, 1)) + " ";
            p += len;
        }
        EXPECT_EQ(codes, "86 87 81 88 85 80 A6 95 ");
        EXPECT_EQ(hexdump(r.substr(r.size() - 2)), "FF EF");
        ibm_free(s);
    }
}

TEST_F(IbmSession, ARecordTheTransportCannotTakeStaysQueued)
{
    make();
    record(abfield());
    // Calling ibmreadmod directly bypasses the attention key that would lock the keyboard, so the
    // lock is set by hand.
    s->term.statusflags |= kStatusKeyLock;
    room = 3;
    buf().aid = kAidEnter;
    ibmreadmod(s, buf(), false);
    EXPECT_EQ(hexdump(takesent()), "7D C1 D3");
    // The record is ten bytes long and the transport took three, so sending must go on at the
    // fourth byte without repeating or losing one.
    EXPECT_EQ(buf().sendq.size(), 7u) << "the rest waits";
    EXPECT_NE(std::string(s->term.line25.line25text).find("wait"), std::string::npos) << s->term.line25.line25text;
    // The host's restore cannot unlock the keyboard before the record has gone.
    record(hx("F1 C2"));
    EXPECT_TRUE(s->term.statusflags & kStatusKeyLock);
    room = SIZE_MAX;
    // Draining the queue also carries out the keyboard restore that F1 C2 asked for while bytes
    // were still waiting.
    EXPECT_TRUE(ibmsendpending(s, buf()));
    EXPECT_EQ(hexdump(takesent()), "11 C1 D1 C1 C2 FF EF");
    EXPECT_FALSE(s->term.statusflags & kStatusKeyLock);
}

} // namespace
