// The built-in EBCDIC tables: the round trip of every graphic, the emulator's
// own choices for controls, and loaded tables that could make attributes.
#include "ibmsession.h"
#include "config/codepage.h"

namespace {

// Compares the built-in ebctoasc and asctoebc tables in both directions, first by walking the 256
// host codes and then by pinning single codes where the two directions differ. The last test swaps
// the globals translateoutput and ibmnull, runs a record through a session and sets both back, as
// the session code reads them at run time.
TEST(CodePage, EveryLocalGraphicRoundTrips)
{
    int trips = 0;
    for (int e = 0; e < 256; e++) {
        uint8_t a = ebctoasc[e];
        EXPECT_GE(a, 0x20) << "EBCDIC " << e << " would show as a field attribute";
        // Several host codes share some of these, so they cannot map back to one: 0x00 and 0x11
        // both go out as 0xFF, which comes in as 0x00.
        if (a == 0xFF || a == 0xD0 || a == 0x20 || a == 0xA0 || a == 0xAD || a == 0xC9)
            continue;
        EXPECT_EQ(asctoebc[a], e) << "EBCDIC " << e << " shown as " << int(a);
        trips++;
    }
    EXPECT_EQ(trips, 175) << "graphics shared by code page 037 and Mac OS Roman";
}

TEST(CodePage, ChosenCodes)
{
    struct {
        bool out;
        uint8_t from, to;
    } table[] = {
        {true, 0x00, 0xFF},  {true, 0x11, 0xFF},  {true, 0x3C, 0xFF},  {true, 0x40, 0x20},  {true, 0x15, 0x20},
        {true, 0x1C, 0xAD},  {true, 0x1E, 0xC9},  {true, 0x3B, 0xA0},  {true, 0x05, 0xD0},  {true, 0x3F, 0xD0},
        {true, 0x6A, 0xD0},  {true, 0x9F, 0xDB},  {true, 0xC1, 'A'},   {true, 0x81, 'a'},   {true, 0xF0, '0'},
        {false, 0x07, 0x3F}, {false, 0x09, 0x05}, {false, 0x0E, 0x1C}, {false, 0x1A, 0x1E}, {false, 0x7F, 0x40},
        {false, 0xA0, 0x3B}, {false, 0xAD, 0x1C}, {false, 0xC9, 0x1E}, {false, 0xDB, 0x9F}, {false, 0xFF, 0x00},
        {false, 0x01, 0x00}, {false, 'A', 0xC1},  {false, ' ', 0x40},  {false, 0xD0, 0x40},
    };
    for (const auto& c : table)
        EXPECT_EQ((c.out ? ebctoasc : asctoebc)[c.from], c.to) << (c.out ? "out " : "in ") << int(c.from);
}

TEST_F(IbmSession, ALoadedTableNeverMakesAFieldAttribute)
{
    static uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(i); // identity: every host control would land below 0x20
    make();
    // With this table data byte 02 would be stored as 0x02, the cell value of a protected field
    // attribute, unless the session guards against it.
    translateoutput = table;
    ibmnull = 0x00;
    record(hx("F5 C3 01 02 1F") + eb("OK"));
    EXPECT_EQ(fields(), "") << "no FA from data bytes";
    EXPECT_GE(buf().nullcell, 0x20);
    translateoutput = ebctoasc;
    ibmnull = 0xFF;
}

} // namespace
