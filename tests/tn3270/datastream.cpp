// The 3270 interpreter as byte scripts: each case's records are fed whole,
// byte by byte and cut at every point, and must leave the same screen.
#include "ibmsession.h"

#include "config/aplcharset.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "platform/macroman.h"
#include "platform/memory.h"
#include "platform/qd.h"
#include "terminal/screen.h"
#include "transfer/ft3270.h"
#include "transfer/transfer.h"

#include <climits>
#include <cstring>

namespace {

// Feeds 3270 records to a session built by make and compares what they leave in the buffer, on the
// status line, in the capture file and in the bytes sent back. Tables of cases drive the larger
// tests: make builds the session, record feeds it, row, fields and buf show the screen, and
// takesent takes the pending output. Tests that build several sessions free each with ibm_free
// before the next make. Hooks, translation tables and settings are globals shared between tests,
// so a test that changes them sets them back or clears them when it is done.
struct Row {
    uint32_t row;
    std::string text;
};

// The optional fields differ in what leaving them out means. A null fields pointer skips the
// attribute check, while "" insists that the screen has no attributes; a null sent is still
// checked and demands that nothing was sent.
struct Case {
    const char* what;
    uint16_t model;
    bool extended;
    std::vector<std::string> records;
    std::vector<Row> rows; // visible text of these rows
    const char* fields;    // every FA, "address:internal form"
    int32_t cursor;        // -1: not checked
    const char* sent;      // what the session sent, hex; nullptr: nothing
};

std::string repeatchar(char c, size_t n)
{
    return std::string(n, c);
}

// The table is a local static, so hx and eb first run when a test asks for the cases and not
// during program start. Callers share the one copy by reference.
const std::vector<Case>& cases()
{
    // Buffer addresses in these scripts are mostly two bytes of six bits each: C1 50 is 1 * 64 +
    // 16 = 80, row 1 column 0, and 5D F6 is 29 * 64 + 54 = 1910, ten cells before the end of a 24
    // x 80 screen. When the top two bits are 00 the address has 14 bits, so 00 51 is 81. Addresses
    // past the end wrap: 4095 - 2 * 1920 = 255, row 3 column 15.
    static const std::vector<Case> table = {
        {"EW with a protected heading, an input field and the cursor in it",
         0,
         false,
         {hx("F5 C3 11 40 40 1D 60") + eb("HELLO") + hx("11 C1 50 1D 40 13")},
         {{0, " HELLO"}, {1, ""}},
         "0:02 80:00",
         81,
         nullptr},
        {"12-bit SBA 7F 7F is 4095, reduced to 255 on 24 x 80",
         0,
         false,
         {hx("F5 C3 11 7F 7F") + eb("A")},
         {{3, repeatchar(' ', 15) + "A"}},
         "",
         -1,
         nullptr},
        {"SBA 80 00 addresses 0; 14-bit 00 51 is 81",
         0,
         false,
         {hx("F5 C3 11 00 51") + eb("X") + hx("11 80 00") + eb("Y")},
         {{0, "Y"}, {1, " X"}},
         "",
         -1,
         nullptr},
        {"RA to its own address fills the whole buffer",
         0,
         false,
         {hx("F5 C3 3C 40 40") + eb("A")},
         {{0, repeatchar('A', 80)}, {23, repeatchar('A', 80)}},
         "",
         -1,
         nullptr},
        {"RA wraps from the last cell to its stop",
         0,
         false,
         {hx("F5 C3 11 5D F6 3C 40 4A") + eb("B")},
         {{0, repeatchar('B', 10)}, {23, repeatchar(' ', 70) + repeatchar('B', 10)}},
         "",
         -1,
         nullptr},
        {"RA with a stop past the buffer wraps, never writes past the cells",
         0,
         false,
         {hx("F5 C3 11 5D F6 3C 3F FF") + eb("C")},
         {{23, repeatchar(' ', 70) + repeatchar('C', 10)}},
         "",
         -1,
         nullptr},
        {"PT after data on an unformatted screen nulls to the end and goes to 0",
         0,
         false,
         {hx("F5 C3") + eb("AB") + hx("11 C1 50") + eb("ZZ") + hx("11 40 40") + eb("X") + hx("05") + eb("C")},
         {{0, "C"}, {1, ""}},
         "",
         -1,
         nullptr},
        {"PT moves to the first data cell of the next unprotected field",
         0,
         false,
         {hx("F5 C3 1D 60") + eb("P") + hx("1D 40") + eb("Q") + hx("11 40 40 05") + eb("R")},
         {{0, " P R"}},
         "0:02 2:00",
         -1,
         nullptr},
        {"EUA on an unformatted screen changes nothing",
         0,
         false,
         {hx("F5 C3") + eb("ABC") + hx("11 40 40 12 40 C3")},
         {{0, "ABC"}},
         "",
         -1,
         nullptr},
        {"EUA nulls unprotected cells only, and wraps",
         0,
         false,
         {hx("F5 C3 1D 60") + eb("KEEP") + hx("1D 40") + eb("GONE") + hx("1D 60") + eb("STAY") +
          hx("11 40 40 12 40 40")},
         {{0, " KEEP      STAY"}},
         "0:02 5:00 10:02",
         -1,
         nullptr},
        {"an unknown command discards its record to the end",
         0,
         false,
         {hx("F5 C3") + eb("A"), hx("99 F1 C3") + eb("B")},
         {{0, "A"}},
         "",
         -1,
         nullptr},
        {"a read command ends the record: later bytes are not written",
         0,
         false,
         {hx("F5 C3") + eb("A"), hx("F6 F1 C3") + eb("B")},
         {{0, "A"}},
         "",
         -1,
         "60 40 40 C1 FF EF"},
        {"SF wraps from the last cell to the first",
         0,
         false,
         {hx("F5 C3 11 5D FF 1D 60") + eb("W")},
         {{0, "W"}},
         "1919:02",
         -1,
         nullptr},
        {"SFE with FA, colour and highlighting; MF away from an FA does nothing",
         0,
         true,
         {hx("F5 C3 29 03 C0 60 42 F2 41 F2") + eb("R") + hx("2C 01 42 F4") + eb("S")},
         {{0, " RS"}},
         "0:02",
         -1,
         nullptr},
        {"MF at an FA replaces it and moves past it",
         0,
         true,
         {hx("F5 C3 1D 60 11 40 40 2C 01 C0 40") + eb("M")},
         {{0, " M"}},
         "0:00",
         -1,
         nullptr},
        {"non-display fields never show",
         0,
         false,
         {hx("F5 C3 1D 4C") + eb("SECRET") + hx("1D 60") + eb("SHOWN")},
         {{0, "        SHOWN"}},
         "0:0C 7:02",
         -1,
         nullptr},
        {"EWA on a 43 x 80 model uses 43 rows; EW goes back to 24",
         3,
         false,
         {hx("7E C3 11 0D 6F") + eb("Z")},
         {{42, repeatchar(' ', 79) + "Z"}},
         "",
         -1,
         nullptr},
        {"a write that is only WCC and SBA sets where Read Buffer starts",
         0,
         false,
         {hx("F5 C3") + eb("AB"), hx("F1 C3 11 40 41"), hx("F6")},
         {{0, "AB"}},
         "",
         -1,
         "60 40 40 C2 FF EF"},
        {"WSF Read Partition Query on 24 x 80 without extended attributes",
         0,
         false,
         {hx("F3 00 05 01 FF 02")},
         {},
         "",
         -1,
         "88 00 2E 81 81 01 00 00 50 00 18 00 00 01 00 48 00 01 00 48 06 0C 07 80 00 00 00 00 13 02 00 01 "
         "00 50 00 18 00 00 01 00 48 00 01 00 48 06 0C "
         "00 1C 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 18 0B 02 00 00 06 00 0C 00 06 00 0C FF EF"},
        {"a Query List of codes the terminal lacks is answered with the Null reply",
         0,
         true,
         {hx("F3 00 07 01 FF 03 00 99")},
         {},
         "",
         -1,
         "88 00 04 81 FF FF FF EF"},
        {"a Query List picks replies in its own order",
         0,
         true,
         {hx("F3 00 08 01 FF 03 00 88 87")},
         {},
         "",
         -1,
         "88 00 07 81 88 00 01 02 00 0D 81 87 04 00 F0 F1 F1 F2 F2 F4 F4 FF EF"},
        {"a length-0 structured field runs to the end of the record",
         0,
         true,
         {hx("F3 00 00 01 FF 03 00 88")},
         {},
         "",
         -1,
         "88 00 07 81 88 00 01 02 FF EF"},
        {"two structured fields in one WSF are both carried out",
         0,
         true,
         {hx("F3 00 04 09 00 00 08 40 00 F5 C3") + eb("IN")},
         {{0, "IN"}},
         "",
         -1,
         nullptr},
        {"a structured field of length 2 is refused and its record dropped",
         0,
         true,
         {hx("F3 00 02 40 00 F5 C3") + eb("NO")},
         {{0, ""}},
         "",
         -1,
         nullptr},
        {"Outbound 3270DS carries a write",
         0,
         false,
         {hx("F3 00 0A 40 00 F5 C3 1D 60") + eb("DS")},
         {{0, " DS"}},
         "0:02",
         -1,
         nullptr},
        {"Erase/Reset with 0x80 on a 43 x 80 model switches to 43 rows and clears",
         3,
         false,
         {hx("F5 C3") + eb("OLD"), hx("F3 00 04 03 80"), hx("F1 C3 11 0D 6F") + eb("N")},
         {{0, ""}, {42, repeatchar(' ', 79) + "N"}},
         "",
         -1,
         nullptr},
        {"Erase/Reset goes on to the next structured field of its WSF",
         0,
         false,
         {hx("F5 C3") + eb("OLD"), hx("F3 00 04 03 00 00 09 40 00 F1 C3") + eb("NEW")},
         {{0, "NEW"}},
         "",
         -1,
         nullptr},
    };
    return table;
}

// Compares the session with the case's expectations and leaves freeing it to the caller. It also
// empties the pending output through takesent, so it is meant to run once, after the last record.
void check(IbmSession& t, const Case& c, const std::string& how)
{
    // One case runs many times with different cuts, so a failure has to name both the case and the
    // cut to be reproducible.
    SCOPED_TRACE(std::string(c.what) + " (" + how + ")");
    for (const Row& r : c.rows)
        EXPECT_EQ(t.row(r.row), r.text) << "row " << r.row;
    if (c.fields) {
        EXPECT_EQ(t.fields(), c.fields);
    }
    // The test for a negative value has to come before the cast, because -1 as uint32_t would be
    // 4294967295 and match no cursor.
    if (c.cursor >= 0) {
        EXPECT_EQ(t.buf().cursor, uint32_t(c.cursor));
    }
    // Both sides go through hexdump, so the spacing used in the case's hex text does not matter.
    // The replies end in FF EF, the telnet end-of-record mark, which is therefore part of what is
    // compared.
    EXPECT_EQ(hexdump(t.takesent()), c.sent ? hexdump(hx(c.sent)) : "");
}

// The passes are not compared with each other but with the same Case. A wrong expectation
// therefore fails already in the whole pass, while a failure in the cut passes alone points at
// state that was lost between two pieces of input.
TEST_F(IbmSession, RecordsGiveTheSameScreenHoweverTheyAreCut)
{
    for (const Case& c : cases()) {
        make(c.model, c.extended);
        for (const std::string& r : c.records)
            record(r);
        check(*this, c, "whole");
        ibm_free(s);

        make(c.model, c.extended);
        for (const std::string& r : c.records)
            record(r, SIZE_MAX);
        check(*this, c, "byte by byte");
        ibm_free(s);

        // Cuts one record at a time and feeds the others whole, so a failure belongs to a single
        // split. A record of n bytes has n - 1 inner cuts: F1 C3 11 40 41 is tried at 1 to 4, and
        // a lone F6 has none.
        for (size_t k = 0; k < c.records.size(); k++) {
            for (size_t cut = 1; cut < c.records[k].size(); cut++) {
                // The session is rebuilt for every cut, since the records change the screen, the
                // cursor and the reply state that the next round would start from.
                make(c.model, c.extended);
                for (size_t j = 0; j < c.records.size(); j++)
                    record(c.records[j], j == k ? cut : 0);
                check(*this, c, "record " + std::to_string(k) + " cut at " + std::to_string(cut));
                ibm_free(s);
            }
        }
    }
}

TEST_F(IbmSession, ExtendedAttributesLandInTheCells)
{
    make(0, true);
    // The SFE fills cell 0, R cell 1, S cell 2 and the GE character G cell 3. The closing MF then
    // finds cell 4, which holds no attribute, and must leave the cells before it alone.
    record(hx("F5 C3 29 03 C0 60 42 F2 41 F2") + eb("R") + hx("28 42 F1 28 41 F4") + eb("S") + hx("08") + eb("G") +
           hx("2C 01 42 F4"));
    IbmScreenBuffer& b = buf();
    EXPECT_EQ(b.chars[0], 0x02);
    // The word holds the attribute in its low byte and the colour from bit 8 up. The colour is the
    // local number and not the host's digit: host F2 is stored as 2, but host F1 is stored as 4 in
    // the SA cells below.
    EXPECT_EQ(b.attrs[0], 0x02 | kCaReverse | (2 << 8)) << "the SFE word: FA, reverse, red";
    EXPECT_EQ(b.attrs[1], 0) << "a character before any SA has no attribute of its own";
    EXPECT_EQ(b.attrs[2], kCaUnderscore | (4 << 8)) << "SA blue, underscore";
    EXPECT_EQ(b.attrs[3], kCaUnderscore | (4 << 8) | kCaGe) << "GE adds bit 15";
    EXPECT_EQ(ibmcellattr(b, 1, 1), 0x02 | kCaReverse | (2 << 8)) << "the field's colour and highlighting";
    // The cell's underscore replaces the field's reverse and does not join it, which is why
    // kCaReverse is missing here. The 0x02 still comes from the field's attribute at cell 0.
    EXPECT_EQ(ibmcellattr(b, 2, 1), 0x02 | kCaUnderscore | (4 << 8)) << "the cell's own win";
    // SA lasts for one write.
    record(hx("F1 C3 11 40 45") + eb("T"));
    EXPECT_EQ(b.attrs[5], 0);
}

// A character of the graphic-escape set (after GE, in an RA, or under SA
// character set APL) is kept as the APL font's own code with bit 15, drawn
// as its APL symbol, and read back as GE and its code; a GE code the set
// has no character for shows as the substitute.
TEST_F(IbmSession, GeCharactersAreKeptAsAplCodesAndReadBackAsGeCodes)
{
    struct Tables {
        // Member initialisers run before the constructor's body, so these hold the earlier table
        // pointers when the body installs the APL ones. The destructor puts them back when the
        // test ends, for the tests that follow.
        const uint8_t *out = translateoutputibmGE, *in = translateinputibmGE, *marks = translateinputGEtrue;
        Tables()
        {
            translateoutputibmGE = aplgeoutput;
            translateinputibmGE = aplgeinput;
            translateinputGEtrue = aplgetrue;
        }
        ~Tables() { translateoutputibmGE = out, translateinputibmGE = in, translateinputGEtrue = marks; }
    } tables;
    // Hides the Case of the large table inside this test. The ge flag matters as much as the code:
    // local 'a' with bit 15 is alpha, and without it a plain letter.
    struct Case {
        const char* what;
        bool extended;
        std::string record;
        uint32_t at, count; // the cells the character fills
        uint8_t local;
        bool ge;
        uint32_t unicode;  // as the APL font draws it, or the text font without bit 15
        const char* reads; // in a Read Buffer, nullptr: not checked
    };
    // In the RA cases the stop address is not filled: 3C 40 C4 from cell 0 stops at 4 and fills
    // cells 0 to 3, hence a count of 4. One GE in front of the repeated character counts for the
    // whole run. SA 43 F1 selects the APL set until SA 43 00 goes back, as the last case shows
    // with the same code B2 twice.
    const Case cases[] = {
        {"GE alpha", true, hx("F5C3 114040 08B0"), 0, 1, 'a', true, 0x237A, "08 B0"},
        {"GE rho without extended attributes", false, hx("F5C3 1D40 08B3"), 1, 1, 'r', true, 0x2374, "08 B3"},
        {"GE quad repeated by RA", true, hx("F5C3 3C40C4 0890"), 0, 4, 'l', true, 0x2395, "08 90 08 90 08 90 08 90"},
        {"SA character set APL: iota without GE", true, hx("F5C3 2843F1 B2"), 0, 1, 'i', true, 0x2373, nullptr},
        {"RA under SA character set APL", true, hx("F5C3 2843F1 3C40C3 BA"), 0, 3, 'g', true, 0x2207, nullptr},
        {"an underscored letter", true, hx("F5C3 0841"), 0, 1, 'A', true, 'A', "08 41"},
        {"left arrow", true, hx("F5C3 089F"), 0, 1, '[', true, 0x2190, "08 9F"},
        {"lamp, a code without a key", true, hx("F5C3 08DF"), 0, 1, 0x95, true, 0x235D, "08 DF"},
        {"a GE code without a character", true, hx("F5C3 085A"), 0, 1, 0xD0, true, 0x2013, nullptr},
        {"GE lasts for one character", true, hx("F5C3 08B0 C1"), 1, 1, 'A', false, 'A', nullptr},
        {"SA back to the host's set: the yen sign", true, hx("F5C3 2843F1 B2 284300 B2"), 1, 1, 0xB4, false, 0xA5,
         nullptr},
    };
    const int16_t aplfontcharset = registercharset(aplfontunicode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GE is an order of two bytes, so the byte by byte run makes the interpreter remember 08
        // until its code arrives.
        for (size_t cut : {size_t(0), SIZE_MAX}) {
            make(0, c.extended);
            record(c.record, cut);
            IbmScreenBuffer& b = buf();
            for (uint32_t i = c.at; i < c.at + c.count; i++) {
                EXPECT_EQ(b.chars[i], c.local) << "cell " << i;
                EXPECT_EQ((b.attrs[i] & kCaGe) != 0, c.ge) << "cell " << i;
                // Bit 15 decides which font's table turns the code into Unicode, so the check
                // follows the same choice as the drawing. Local 0xB4 without the bit is the yen
                // sign of Mac OS Roman.
                const uint32_t drawn = c.ge ? charsetunicode(aplfontcharset, b.chars[i])
                                            : macromantounicode(b.chars[i]);
                EXPECT_EQ(drawn, c.unicode) << "cell " << i;
            }
            // Looks at the cell just behind the run, which catches a repeat that also fills its
            // stop address.
            EXPECT_NE(b.chars[c.at + c.count], c.local) << "one cell too many";
            if (c.reads) {
                // Output still pending is thrown away first, so the search below sees the Read
                // Buffer reply alone.
                takesent();
                record(hx("F2"));
                // A search is enough here because the reply also carries the AID, the cursor
                // address and the other cells of the screen.
                EXPECT_NE(hexdump(takesent()).find(c.reads), std::string::npos) << c.reads;
            }
            ibm_free(s);
        }
    }
}

TEST_F(IbmSession, FieldColoursDefaultByProtectionAndIntensity)
{
    // The host byte has 0x20 set for a protected field and 0x08 for an intensified one, so 0xE8 is
    // both and 0x40 neither. The base picks one of two sets of default colours: a protected field
    // of normal intensity, 0x60, is 4 with base 1 and 1 with base 0.
    struct {
        uint8_t host;
        uint16_t base, colour;
    } table[] = {
        {0x40, 1, 0}, {0xC8, 1, 2}, {0xC8, 0, 7}, {0x60, 1, 4}, {0x60, 0, 1}, {0xE8, 1, 7}, {0xE8, 0, 7},
    };
    make(0, true);
    for (const auto& c : table) {
        // Command F5 erases first, so one session can serve the whole table: the attribute lands
        // in cell 0 and x in cell 1, with no colour of its own to hide the field's default.
        record(hx("F5 C3 1D") + std::string(1, char(c.host)) + eb("x"));
        // Shifting by 8 and masking with 7 takes the colour out of the word and drops the
        // highlighting and the GE bit above it.
        EXPECT_EQ((ibmcellattr(buf(), 1, c.base) >> 8) & 7, c.colour) << std::hex << int(c.host) << " base " << c.base;
    }
}

TEST_F(IbmSession, SetReplyModeKeepsTheRequestedTypes)
{
    // Types count in mode 02 and are ignored after mode 00, so 00 41 gives 0. A type of 00 in the
    // list also leaves the mode at 0.
    struct {
        const char* modes;
        uint16_t mode;
    } table[] = {{"02 41 42", 0x07E2}, {"00 41", 0}, {"01", 1}, {"02 45 43", 0xB802}, {"02 41 00", 0}};
    // One session takes the requests in turn, so each has to replace the mode before it. Bits of
    // 0x07E2 left over from the first would spoil the plain 1 that the third expects.
    make(0, true);
    for (const auto& c : table) {
        std::string body = hx("09 00") + hx(c.modes);
        // The length of a structured field counts its own two bytes. For 02 41 42 the body is five
        // bytes, so the length is 7 and the record reads F3 00 07 09 00 02 41 42.
        std::string r = hx("F3 00") + std::string(1, char(body.size() + 2)) + body;
        record(r);
        EXPECT_EQ(buf().replymode, c.mode) << c.modes;
    }
    record(hx("F1 40"));
    EXPECT_EQ(buf().replymode, 0) << "WCC 0x40 resets to field mode";
}

TEST_F(IbmSession, TheWccRestoresTheKeyboardAndResetsModifiedTags)
{
    make();
    s->term.statusflags |= kStatusKeyLock;
    // WCC C1 asks for the modified tags to be reset but not for the keyboard. The tag of the field
    // that follows in the same record must survive, so the reset has to happen before the orders
    // are carried out.
    record(hx("F5 C1 1D C1") + eb("M"));
    EXPECT_TRUE(s->term.statusflags & kStatusKeyLock) << "no restore bit: still locked";
    EXPECT_EQ(buf().chars[0], 0x01) << "MDT set by the host";
    // C3 is C1 with the restore bit 0x02 added. F1 does not erase, so the field at cell 0 is still
    // there to have its tag reset, from 0x01 to 0x00.
    record(hx("F1 C3"));
    EXPECT_FALSE(s->term.statusflags & kStatusKeyLock);
    EXPECT_EQ(buf().chars[0], 0x00) << "WCC reset MDT";
    EXPECT_EQ(buf().aid, kAidNone);
}

TEST_F(IbmSession, EraseAllUnprotectedClearsInputAndHomesTheCursor)
{
    make();
    // The attributes land in cells 0, 4, 8 and 10, with LBL in 1 to 3, IN1 in 5 to 7, X in 9 and
    // IN2 in 11 to 13. Both input fields start out modified, as C1 is stored as 01.
    record(hx("F5 C3 1D 60") + eb("LBL") + hx("1D C1") + eb("IN1") + hx("1D 60") + eb("X") + hx("1D C1") + eb("IN2"));
    record(hx("6F"));
    EXPECT_EQ(row(0), " LBL     X");
    // The input fields are still there with their attributes at 4 and 10, but went from 01 to 00,
    // so the command clears the modified tags together with the data.
    EXPECT_EQ(fields(), "0:02 4:00 8:02 10:00");
    EXPECT_EQ(buf().cursor, 5u) << "the first data cell of the first unprotected field";
}

TEST_F(IbmSession, HostileBytesNeverLeaveTheBuffer)
{
    // Every byte value after every command, under the sanitizers.
    const uint8_t commands[] = {0x01, 0x05, 0x0D, 0x11, 0x6F, 0xF1, 0xF3, 0xF5, 0x7E};
    // Model 4 takes its size from the last two arguments, and the largest request gives the orders
    // the widest range of cells to go wrong in.
    make(4, true, 255, 255);
    EXPECT_LE(buf().cells, kIbmMaxCells) << "a custom size is held to the 14-bit range";
    for (uint8_t c : commands) {
        std::string r(1, char(c));
        // With three rounds of the byte values, the second and third start from whatever state,
        // field or position the one before left behind.
        for (int i = 0; i < 3; i++)
            for (int v = 0; v < 256; v++)
                r.push_back(char(v));
        // The session is kept from command to command, so each script also runs on the screen,
        // attributes and reply mode left by the scripts before it.
        record(r);
        record(r, SIZE_MAX);
        EXPECT_LT(buf().cursor, buf().cells);
    }
}

TEST_F(IbmSession, CustomSizesAreBounded)
{
    // Sizes below 24 x 80 are raised to it and larger ones are capped. At 255 columns 64 rows make
    // 16320 cells, while 65 would make 16575, more than the 16384 a 14-bit address can reach.
    struct {
        uint16_t rows, cols;
        uint16_t wantrows, wantcols;
    } table[] = {{20, 70, 24, 80}, {30, 100, 30, 100}, {255, 255, 64, 255}, {300, 300, 64, 255}};
    for (const auto& c : table) {
        make(4, false, c.rows, c.cols);
        EXPECT_EQ(buf().rows, c.wantrows) << c.rows << "x" << c.cols;
        EXPECT_EQ(buf().cols, c.wantcols) << c.rows << "x" << c.cols;
        ibm_free(s);
    }
}

// Host file transfers with none set up here: a DFT request gets the
// answer that ends the host's side, an FT3270 announcement leaves the screen
// as it was; both say why on the status line.  Each record is fed whole and
// byte by byte.
TEST_F(IbmSession, HostFileTransfersAreRefusedCleanlyWhenNoneIsSetUp)
{
    // No IND$FILE: the DFT hook taken away for this test, put back at its end.
    struct NoDftHook {
        // Holds the hook that was installed before the constructor sets it to nullptr. The
        // destructor writes it back, so later tests find the DFT hook they expect.
        IbmDftProc was = ibm_dfthook;
        NoDftHook() { ibm_dfthook = nullptr; }
        ~NoDftHook() { ibm_dfthook = was; }
    } nodfthook;
    // The hook is a plain function pointer, and a lambda converts to one only if it captures
    // nothing. The list and the flag are therefore static, and have to be set anew for each run of
    // the loop.
    static std::vector<int> modes;
    static bool take = false;
    struct Case {
        const char* what;
        std::string record;
        uint16_t autoreceive;
        IbmFt3270Proc hook;
        bool hooktakes;
        const char* sent;   // hex, nullptr: nothing
        const char* notice; // on the status line, nullptr: none
        const char* row0;   // the first row afterwards
    };
    // The hook's result decides the outcome: nullptr means the transfer is taken, and a string is
    // the reason that goes on the status line.
    const IbmFt3270Proc hook = [](SessionRecord*, uint8_t mode) -> const char* {
        modes.push_back(mode);
        return take ? nullptr : "the engine's own reason";
    };
    const std::string screen = hx("F5C3") + eb("KEEP");
    // The announcement is a write with two SBAs, two ESC bytes and the mode, here 14. With a
    // single 1B, as in the last case, the same start is ordinary data: 1B shows as 0xD0 in cell 0,
    // A and B follow, and the P of KEEP stays in cell 3.
    const std::string ft = hx("F1C3 114040 114040 1B1B 14") + eb("XYZ");
    // The error replies repeat the first byte of the request type after D0, so open, get and data
    // are answered with 00, 46 and 47, each followed by 08. Close gets 41 09 instead. The length
    // of the open counts everything in the field: 2 + 1 + 2 + 30 = 35, or 0x23.
    const Case cases[] = {
        {"DFT open", hx("F3 0023 D0 0012") + std::string(30, '\x40'), 1, nullptr, false,
         "88 00 09 D0 00 08 69 04 01 00 FF EF", "refused", "KEEP"},
        {"DFT get", hx("F3 0005 D0 4611"), 1, nullptr, false, "88 00 09 D0 46 08 69 04 01 00 FF EF", nullptr, "KEEP"},
        {"DFT data", hx("F3 000A D0 4704 C080 61 0005"), 1, nullptr, false, "88 00 09 D0 47 08 69 04 01 00 FF EF",
         nullptr, "KEEP"},
        {"DFT close", hx("F3 0005 D0 4112"), 1, nullptr, false, "88 00 05 D0 41 09 FF EF", nullptr, "KEEP"},
        {"DFT set cursor: no answer", hx("F3 0005 D0 4511"), 1, nullptr, false, nullptr, nullptr, "KEEP"},
        {"FT3270 with automatic receive off", ft, 0, hook, true, nullptr, "automatic receive is off", "KEEP"},
        {"FT3270 with no engine", ft, 1, nullptr, false, nullptr, "off in Global settings", "KEEP"},
        {"FT3270 the engine declines", ft, 1, hook, false, nullptr, "the engine's own reason", "KEEP"},
        {"FT3270 the engine takes it", ft, 1, hook, true, nullptr, nullptr, "KEEP"},
        {"two SBAs and one ESC are a screen", hx("F1C3 114040 114040 1B") + eb("AB"), 1, hook, true, nullptr, nullptr,
         "\xD0"
         "ABP"},
    };
    for (const Case& c : cases) {
        for (size_t cut : {size_t(0), SIZE_MAX}) {
            SCOPED_TRACE(std::string(c.what) + (cut ? " (byte by byte)" : " (whole)"));
            make();
            s->settings.ZAutoReceive = c.autoreceive;
            ibm_ft3270hook = c.hook;
            take = c.hooktakes;
            modes.clear();
            record(screen);
            takesent();
            // Clears the status line after the setup, so a notice found below comes from the
            // tested record and not from an earlier message.
            std::memset(s->term.line25.line25text, 0, sizeof s->term.line25.line25text);
            record(c.record, cut);
            // The hook is global, so it is taken out as soon as the record is done and before the
            // checks.
            ibm_ft3270hook = nullptr;
            EXPECT_EQ(hexdump(takesent()), c.sent ? hexdump(hx(c.sent)) : "");
            const std::string line = s->term.line25.line25text;
            // Without an expected notice the line may hold other text, as long as it does not
            // speak of a refusal.
            if (c.notice)
                EXPECT_NE(line.find(c.notice), std::string::npos) << line;
            else
                EXPECT_EQ(line.find("refused"), std::string::npos) << line;
            EXPECT_EQ(row(0), c.row0);
            // The hook is asked once for an announcement that passes the automatic receive check,
            // even when it then declines. Feeding the record byte by byte must not make it a
            // second call.
            const bool announced = c.record == ft && c.autoreceive && c.hook;
            EXPECT_EQ(modes, announced ? std::vector<int>{0x14} : std::vector<int>{});
            ibm_free(s);
        }
    }
}

// A host's FT3270 start with the real engine: each refusal names its own
// cause on the status line, and only the engine's own refusal is answered.
TEST_F(IbmSession, ARefusedFt3270StartSaysWhy)
{
    struct Restore {
        // The initialisers keep the hook and the setting as they were before the first case. The
        // destructor also lifts the memory override, which would otherwise starve the tests that
        // come later.
        IbmFt3270Proc hook = ibm_ft3270hook;
        uint16_t setting = globalsettings.ft3270hoststart;
        ~Restore()
        {
            ibm_ft3270hook = hook;
            globalsettings.ft3270hoststart = setting;
            setfreememoverride(0);
        }
    } restore;
    struct Case {
        const char* what;
        uint16_t autoreceive, setting;
        bool engine;        // the FT3270 engine as the hook, else none
        bool memory;        // the transfer's buffers can be had
        const char* notice; // on the status line; nullptr: none, the transfer runs
        const char* sent;   // hex; nullptr: nothing
    };
    // The refusal has 7E where the accepted start repeats the host's mode, 14. The cases that fail
    // before the engine is asked send nothing at all.
    const char* refusal = "E8 00 00 FD 7E 00 0D FF EF";
    // The causes are tested in a fixed order, and the fourth case shows it: with no engine and the
    // setting off, the message names the setting, which is what the person can change.
    const Case cases[] = {
        {"automatic receive off", 0, 1, true, true, "refused: automatic receive is off", nullptr},
        {"the Global setting off", 1, 0, true, true, "FT3270 is off in Global settings", nullptr},
        {"no engine", 1, 1, false, true, "refused: this session has no FT3270 engine", nullptr},
        {"no engine and the setting off", 1, 0, false, true, "FT3270 is off in Global settings", nullptr},
        {"no memory", 1, 1, true, false, "refused: there is no memory for it", refusal},
        {"nothing in the way", 1, 1, true, true, nullptr, "E8 00 00 FD 14 00 0D FF EF"},
    };
    const std::string ft = hx("F1C3 114040 114040 1B1B 14") + eb("XYZ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        s->settings.ZAutoReceive = c.autoreceive;
        globalsettings.ft3270hoststart = c.setting;
        ibm_ft3270hook = c.engine ? ft_check : nullptr;
        // The shortage has to be in force when the announcement arrives, because the engine asks
        // for its buffers then. It is lifted right after that record, so the checks and the
        // cleaning up run with real memory.
        setfreememoverride(c.memory ? 0 : 1);
        record(hx("F5C3") + eb("KEEP"));
        takesent();
        std::memset(s->term.line25.line25text, 0, sizeof s->term.line25.line25text);
        record(ft);
        setfreememoverride(0);
        EXPECT_EQ(hexdump(takesent()), c.sent ? hexdump(hx(c.sent)) : "");
        const std::string line = s->term.line25.line25text;
        if (c.notice)
            EXPECT_NE(line.find(c.notice), std::string::npos) << line;
        else
            EXPECT_EQ(line, "");
        // A null notice marks the case where the transfer starts, so the engine must be running
        // there and idle after each refusal.
        EXPECT_EQ(ft3270running(s) != 0, c.notice == nullptr);
        EXPECT_EQ(row(0), "KEEP");
        // The two calls below take no session, so this one is made current first. They come before
        // ibm_free, so that the accepted transfer is ended and its memory given back while its
        // session still exists.
        getcontext(s);
        ft3270done();
        ftrecovermem();
        ibm_free(s);
    }
}

// A DFT field past the transfer's limit never reaches the transfer: its
// request gets the error reply and the status line says why; one at the
// limit still goes to the hook whole.
TEST_F(IbmSession, AnOverlongFileTransferRecordIsAnsweredNotDropped)
{
    // Static so that the hook, a lambda without captures, can write to it. It stays 0 when the
    // hook is not called, which is how a refused field is told from one handed over.
    static size_t handed = 0;
    struct CountingHook {
        IbmDftProc was = ibm_dfthook;
        CountingHook()
        {
            handed = 0;
            // Installed in the constructor and undone in the destructor, this hook sends no answer
            // of its own, so a reply in the output comes from the session and not from a transfer.
            ibm_dfthook = [](SessionRecord*, const uint8_t*, size_t n) { handed = n; };
        }
        ~CountingHook() { ibm_dfthook = was; }
    } hook;
    struct Case {
        const char* what;
        const char* head; // the request after the identifier
        size_t body;      // bytes after the identifier
        const char* sent; // hex
        size_t handed;
    };
    // The sizes sit on both sides of the limit: kIbmDftMax bytes still go to the hook, one more
    // does not. The count handed over equals body, so the hook is given the field without its
    // length and without the identifier D0.
    const Case cases[] = {
        {"data at the limit", "4704", kIbmDftMax, "", kIbmDftMax},
        {"data past the limit", "4704", kIbmDftMax + 1, "88 00 09 D0 47 08 69 04 01 00 FF EF", 0},
        {"open past the limit", "0012", kIbmDftMax + 300, "88 00 09 D0 00 08 69 04 01 00 FF EF", 0},
        {"get past the limit", "4611", kIbmDftMax * 2, "88 00 09 D0 46 08 69 04 01 00 FF EF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        record(hx("F5C3") + eb("KEEP"));
        takesent();
        handed = 0;
        std::memset(s->term.line25.line25text, 0, sizeof s->term.line25.line25text);
        // Length 0: the field runs to the end of the record.
        record(hx("F3 0000 D0") + hx(c.head) + std::string(c.body - 2, '\x40'), 4096);
        EXPECT_EQ(hexdump(takesent()), hexdump(hx(c.sent)));
        EXPECT_EQ(handed, c.handed);
        const std::string line = s->term.line25.line25text;
        // The notice and the hook exclude each other: the message has to appear exactly when
        // nothing was handed over.
        EXPECT_EQ(line.find("longer than 64 KB") != std::string::npos, c.handed == 0) << line;
        EXPECT_EQ(row(0), "KEEP");
        // The next record is read afresh.
        record(hx("F1C3 1140C4") + eb("NEXT"));
        EXPECT_EQ(row(0), "KEEPNEXT");
        ibm_free(s);
    }
}

} // namespace

namespace {

std::string fileof(FILE* f)
{
    // A stream that was written to has to be flushed or repositioned before it is read. Rewinding
    // also makes the result the whole capture from its first byte.
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[512];
    size_t n;
    // Appends by count and not as a C string, so zero bytes in a raw capture are kept.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

} // namespace

// What the capture holds of a host's screen and a person's Enter: with the
// data-stream trace the commands, orders and text as they came; with the raw
// capture each chunk after its length; with a capture of screen lines the
// screen as it was sent, without its non-display field; with none, nothing.
TEST_F(IbmSession, TheCaptureTakesTheTraceTheRawRecordsOrTheScreenSent)
{
    // NAME fills cells 1 to 4 behind the attribute at 0, and the input field starts at 5. 40 4B is
    // 11, where the non-display attribute goes, with SECRET in 12 to 17 and the next attribute at
    // 18. 40 C6 then puts the cursor at 6, the first input cell.
    const std::string screen = hx("F5 C3 1D 60") + eb("NAME") + hx("1D 40 11 40 4B 1D 4C") + eb("SECRET") +
        hx("1D 60 11 40 C6 13");
    struct Case {
        const char* what;
        bool tracing, raw, lines;
        // Pieces of text the file must contain and must not contain. An empty holds has a stronger
        // meaning: the file has to be empty.
        std::vector<std::string> holds, lacks;
    };
    const Case cases[] = {
        {"the trace",
         true,
         false,
         true,
         {"\r\r<EW_EF 0 $c3><SF 0 $60>NAME<SF 5 $40><SBA 11><SF 11 $4c>SECRET<SF 18 $60><SBA 6><IC 6><END>",
          "\r\r<RM 6 $7d>", " NAME\n"},
         {}},
        {"the raw capture",
         false,
         true,
         false,
         {"\r\rCmdLength " + std::to_string(screen.size()) + ":\r" + screen + "\r"},
         {"<EW", "NAME\n"}},
        {"screen lines", false, false, true, {" NAME\n"}, {"SECRET", "<EW", "CmdLength"}},
        {"no capture", false, false, false, {}, {"NAME", "<EW", "CmdLength"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        ASSERT_EQ(emsetsize(24, 80), 0);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        // The file is open in each case, so what gets written depends on the three flags below and
        // not on a missing file.
        s->tw.capturefp = f;
        s->settings.capturefile = c.lines ? 1 : 0;
        s->term.rawcapture = c.raw ? 1 : 0;
        s->macros.tracing = c.tracing ? 1 : 0;
        record(screen);
        EXPECT_EQ(row(0), " NAME");
        // Enter is pressed after the screen is complete, since the capture of lines records the
        // screen as it is sent. In the trace it shows as a Read Modified from cursor 6 with AID
        // 7D.
        ibmproc_token({'P', 'E'});
        const std::string got = fileof(f);
        for (const std::string& want : c.holds)
            EXPECT_NE(got.find(want), std::string::npos) << want << "\nin:\n" << got;
        // The underscore is needed because not is an operator word in C++ and cannot name a
        // variable.
        for (const std::string& not_ : c.lacks)
            EXPECT_EQ(got.find(not_), std::string::npos) << not_ << "\nin:\n" << got;
        if (c.holds.empty()) {
            EXPECT_EQ(got, "");
        }
        // The session has to let go of the file before fclose, or ibm_free could still find a
        // capture pointing at a closed stream.
        s->tw.capturefp = nullptr;
        s->settings.capturefile = 0;
        s->term.rawcapture = 0;
        s->macros.tracing = 0;
        std::fclose(f);
        ibm_free(s);
    }
}

// The trace of each order and structured field, written as the host's
// bytes come: SFE and MF with the field attribute as the host codes it, SA
// with its pair, WSF with its length and identifier, the fields that are
// answered with what they asked, and the skipped fields with their bytes.
// The inbound records of a read show their orders too.
TEST_F(IbmSession, TheTraceWritesEveryOrderAndStructuredField)
{
    struct Case {
        const char* what;
        bool extended;
        std::vector<std::string> records; // the last one is traced
        const char* holds;
    };
    // The length shown for a WSF leaves out the field's own two length bytes, so 0005 is traced as
    // 3. A length of 0 is traced as 2147483647, standing for the rest of the record, and a length
    // too short to be valid is shown as it came. An SFE without an attribute pair is traced with
    // $40, the attribute it gets by default.
    const Case cases[] = {
        {"SFE", true, {hx("F5C3 2902 C060 42F2") + eb("AB")}, "\r\r<EW_EF 0 $c3><SFE 0 $60>AB<END>"},
        {"SFE without an attribute pair", true, {hx("F5C3 2901 42F4")}, "<SFE 0 $40><END>"},
        {"MF on a field", true, {hx("F5C3 1DE0"), hx("F1C3 114040 2C01 C0C8")}, "<SBA 0><MF 0 $c8><END>"},
        {"MF where no field is",
         true,
         {hx("F5C3 1DE0"), hx("F1C3 1140C5 2C01 C0C8")},
         "<SBA 5><MF 5 -- no field there><END>"},
        {"SA", true, {hx("F5C3 2842F2") + eb("R") + hx("284100")}, "<SA $42/$f2>R<SA $41/$00><END>"},
        {"Query", false, {hx("F3 0005 01FF02")}, "\r\r<WSF 3 $01><SFQUERY $02>[SFQUERYREPLY  $00 $2e $81 $81"},
        {"Query List of a code not known",
         false,
         {hx("F3 0007 01FF03 00 99")},
         "\r\r<WSF 5 $01><SFQUERY $03> $00 $99[SFQUERYREPLY  NULL $00 $04 $81 $ff]<END>"},
        {"Read Partition of a type not known",
         false,
         {hx("F3 0006 01FF77 12")},
         "<SFQUERY $77 unknown parameter -- Unsupported> $12<END>"},
        {"Set Reply Mode", true, {hx("F3 0007 0900 02 41 42")}, "\r\r<WSF 5 $09><SFSETREPLY $7e2><END>"},
        {"Erase/Reset", false, {hx("F3 0004 03 00")}, "\r\r<WSF 2 $03><SFERESET $00><END>"},
        {"Outbound 3270DS", false, {hx("F3 0008 4000 F1C3") + eb("HI")}, "\r\r<WSF 6 $40>\r\r<W_EF 0 $c3>HI<END>"},
        {"Outbound 3270DS of another command",
         false,
         {hx("F3 0006 4000 F2 01")},
         "\r\r<WSF 4 $40><Unsupported Command $f2> $01<END>"},
        {"Load Programmed Symbols",
         false,
         {hx("F3 0005 06 01 02")},
         "\r\r<WSF 3 $06><SFLPSYM -- Unsupported> $01 $02<END>"},
        {"a field not known", false, {hx("F3 0005 77 01 02")}, "\r\r<WSF 3 $77>\r\r<Unsupported SF $77  $01 $02><END>"},
        {"two fields, the last to the record's end",
         false,
         {hx("F3 0004 03 00 0000 41 05")},
         "\r\r<WSF 2 $03><SFERESET $00>\r\r<WSF 2147483647 $41><SFPRINT -- Unsupported> $05<END>"},
        {"a length too short", false, {hx("F3 0002 01")}, "\r\r<WSF 2 -- too short>"},
        {"Read Modified", false, {hx("F5C3 1DC1") + eb("AB") + hx("1D60"), hx("F6")}, "\r\r<RM 0 $60>[SBA 1]<RM END>"},
        {"Read Buffer", false, {hx("F5C3 1D60") + eb("A"), hx("F2")}, "\r\r<RB 0 $60>\r<SF 0 $60><RB END>"},
        {"Read Buffer in character mode",
         true,
         {hx("F5C3 2902C06042F1") + eb("A") + hx("2842F2") + eb("B"), hx("F3 0007 0900 02 41 42"), hx("F2")},
         "\r\r<RB 0 $60>[SFE 0 0 $60 ForeColor $f1 ][SA ForeColor $f2][SA ForeColor $00]<RB END>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(0, c.extended);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        s->tw.capturefp = f;
        s->settings.capturefile = 1;
        // The records before the last build the screen or set the reply mode while tracing is
        // still off, so they add no orders to the trace. Writing i + 1 < size also holds for an
        // empty list, where size - 1 would wrap.
        for (size_t i = 0; i + 1 < c.records.size(); i++)
            record(c.records[i]);
        // Drops replies to the setup records, so the traced record starts with no output pending.
        takesent();
        s->macros.tracing = 1;
        record(c.records.back());
        const std::string got = fileof(f);
        // The expected text is a part of the capture and not the whole: for the Query only the
        // start of the long reply is given.
        EXPECT_NE(got.find(c.holds), std::string::npos) << c.holds << "\nin:\n" << got;
        s->macros.tracing = 0;
        s->tw.capturefp = nullptr;
        s->settings.capturefile = 0;
        std::fclose(f);
        ibm_free(s);
    }
}
