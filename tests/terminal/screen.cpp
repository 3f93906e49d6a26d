// The screen model's primitives where no host sequence reaches them, and the
// interpreter under random input (run under the sanitizers, this is where an
// overrun or a runaway count shows).
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the screen model both by calling its primitives directly and by feeding it the bytes a host
// would send. The fixture gives each test its own session record, makes it current through emdp,
// and sizes it to 24 by 80 before the interpreter is initialised. Input goes through push into
// vt100str; the checks then read the screen buffer together with the cursor state (xpos, ypos,
// charp, attrp), which must agree. A scroll hands row storage from one row to another, so row
// addresses are looked up with emrowchars and emrowattrs after the input, not worked out from the
// row number.
struct ScreenTest : ::testing::Test {
    std::unique_ptr<SessionRecord> rec = std::make_unique<SessionRecord>();

    // The record becomes current first, because emsetsize and vtinit take no session argument. If
    // the size is refused, the ASSERT ends SetUp and the test body is skipped, but TearDown still
    // runs.
    void SetUp() override
    {
        emdp = rec.get();
        rec->term.input.str = vt100str;
        vtmode = 0;
        wrapped = 0;
        wrap_around = 1;
        translateoutput = nullptr;
        setcolormask();
        ASSERT_EQ(emsetsize(24, 80), 0);
        vtinit(1);
    }

    // Frees the screen while the record still exists, then clears emdp so that nothing points at
    // the record once the fixture destroys it.
    void TearDown() override
    {
        ascii_free(rec.get());
        emdp = nullptr;
    }

    // The length comes from strlen, so a NUL byte cannot be sent this way; input stops at the
    // first one.
    void push(const char* s) { vt100str(reinterpret_cast<const uint8_t*>(s), std::strlen(s)); }
};

TEST_F(ScreenTest, RefusedSizesKeepTheOldScreen)
{
    push("keep");
    // Both the address and the text are compared after each refusal, so a size has to be turned
    // down before the old storage is released or cleared.
    uint8_t* const before = rec->term.screen.screenchars;
    // Rows fail at 0 and at 257, columns at 0 and 1. 256 rows pass elsewhere with 100 columns
    // (25,600 cells), but with 126 columns they make 32,256 cells and are refused.
    struct {
        uint16_t rows, cols;
    } const refused[] = {{0, 80}, {257, 80}, {256, 126}, {24, 1}, {24, 0}, {1000, 1000}};
    for (const auto& r : refused) {
        EXPECT_EQ(emsetsize(r.rows, r.cols), -1) << r.rows << "x" << r.cols;
        EXPECT_EQ(rec->term.screen.screenchars, before);
        EXPECT_EQ(rec->term.screen.screenrows, 24);
        EXPECT_EQ(linelength, 80);
        EXPECT_EQ(std::memcmp(before, "keep", 4), 0);
    }
    // One row of two columns is accepted, the counterpart to the refused single column.
    EXPECT_EQ(emsetsize(1, 2), 0);
    EXPECT_EQ(rec->term.screen.screencells, 2);
}

TEST_F(ScreenTest, FreeNullsThePointersAndIsSafeTwice)
{
    ascii_free(rec.get());
    EXPECT_EQ(rec->term.screen.screenchars, nullptr);
    EXPECT_EQ(rec->term.screen.screenattrs, nullptr);
    EXPECT_EQ(rec->term.screen.tabstops, nullptr);
    EXPECT_EQ(charp, nullptr);
    // The second call meets the null pointers left by the first, and the third has no session at
    // all; both must simply return.
    ascii_free(rec.get());
    ascii_free(nullptr);
    // Data for a session without a screen is dropped, not written anywhere.
    push("text\x1b[2J");
}

TEST_F(ScreenTest, FreeingAnotherSessionLeavesTheCurrentCursor)
{
    auto other = std::make_unique<SessionRecord>();
    SessionRecord* const mine = emdp;
    // emsetsize works on the current session, so emdp is switched for a moment to give the other
    // record a screen.
    emdp = other.get();
    ASSERT_EQ(emsetsize(5, 10), 0);
    emdp = mine;
    // Sizing again after switching back makes charp belong to this session's screen, so the
    // comparison below is meaningful.
    ASSERT_EQ(emsetsize(24, 80), 0);
    uint8_t* const cursor = charp;
    ascii_free(other.get());
    EXPECT_EQ(charp, cursor);
    EXPECT_EQ(other->term.screen.screenchars, nullptr);
}

TEST_F(ScreenTest, RowFlagShiftsMoveOneRowAndStayInside)
{
    ScreenBuffer& s = rec->term.screen;
    // With 256 rows, flags 0 and 255 sit at the two ends, where a shift that goes one row too far
    // would show.
    ASSERT_EQ(emsetsize(256, 100), 0);
    s.rowchanged[0] = 1;
    s.rowchanged[255] = 1;
    s.rowblank[1] = 1;
    // Each flag moves to the row above: changed goes from 255 to 254, blank from 1 to 0. Row 0's
    // old flags drop out, and the row opened at the bottom is unchanged and blank.
    emshiftup();
    EXPECT_EQ(s.rowchanged[254], 1);
    EXPECT_EQ(s.rowchanged[255], 0);
    EXPECT_EQ(s.rowblank[255], 1);
    EXPECT_EQ(s.rowblank[0], 1);
    // The reverse: changed returns from 254 to 255, blank from 0 to 1, and row 0 opens as
    // unchanged and blank.
    emshiftdown();
    EXPECT_EQ(s.rowchanged[255], 1);
    EXPECT_EQ(s.rowchanged[0], 0);
    EXPECT_EQ(s.rowblank[0], 1);
    EXPECT_EQ(s.rowblank[1], 1);
}

TEST_F(ScreenTest, EraseOfAKnownBlankRowWithoutColoursDoesNothing)
{
    push("abc\r");
    ScreenBuffer& s = rec->term.screen;
    // The flag is set by hand while "abc" is still in the cells, so a skipped erase can be told
    // from one that ran.
    s.rowblank[0] = 1;
    modflg = 0;
    s.rowchanged[0] = 0;
    clr_eol();
    EXPECT_EQ(emrowchars(s, 0)[0], 'a');
    EXPECT_EQ(modflg, 0u);
    // Text written since the row was painted blank is erased all the same.
    push("xyz\r\x1b[K");
    EXPECT_EQ(emrowchars(s, 0)[0], ' ');
    push("abc\r");
    // Cleared after the text went in, so the mark checked at the end comes from the erase alone.
    modflg = 0;
    s.rowchanged[0] = 0;
    rec->term.ansicolor = 1;
    clr_eol();
    EXPECT_EQ(emrowchars(s, 0)[0], ' ');
    EXPECT_EQ(s.rowchanged[0], 1);
}

TEST_F(ScreenTest, ScrollSlotIsUsedWhenInstalled)
{
    // A static can be used in the lambda without a capture. It outlives the test, so it is zeroed
    // for repeated runs.
    static int calls;
    calls = 0;
    rec->term.draw.scrollup = [] {
        calls++;
        // The replacement still does the real scroll; without it the rows would not move and the
        // last check would fail.
        scrollup_qd();
    };
    // "top" is written on row 23, the last one. Each of the two line feeds scrolls once, taking it
    // to row 22 and then 21.
    push("\x1b[24;1Htop\n\n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(std::memcmp(emrowchars(rec->term.screen, 21), "top", 3), 0);
}

TEST_F(ScreenTest, GlyphsMapBackToTheHostsCodes)
{
    // With this set selected, glyph 0xC4 came from the host's '['. 'a' is the same in both
    // directions, and after ESC ( B 0xC4 maps to itself.
    push("\x1b(K");
    EXPECT_EQ(vtcharsetbackmap(0xC4), '[');
    EXPECT_EQ(vtcharsetbackmap(0xDF), '~');
    EXPECT_EQ(vtcharsetbackmap('a'), 'a');
    push("\x1b(B");
    EXPECT_EQ(vtcharsetbackmap(0xC4), 0xC4);
    // Graphics glyphs on the screen go back to the DEC Special Graphics characters.
    rec->term.vtfont = 1;
    // The first three letters are drawn as graphics and the last q as plain text. Mapping back
    // must restore the three and leave the fourth alone.
    push("\x1b(0lqk\x1b(Bq");
    vt100backmap();
    EXPECT_EQ(std::memcmp(emrowchars(rec->term.screen, 0), "lqkq", 4), 0);
}

// Row r of the current screen without its trailing blanks (or unset cells).
std::string screenrow(int r)
{
    const uint8_t* p = emrowchars(emdp->term.screen, r);
    std::string t(reinterpret_cast<const char*>(p), linelength);
    // The explicit length 2 keeps the NUL in the set of characters to trim; a plain literal would
    // end before it.
    const size_t end = t.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : t.substr(0, end + 1);
}

// Every way rows move (line feeds at the bottom, a region's, reverse index,
// insert, delete, scroll up and down); each screen is read row by row, then
// in one block, and the cursor still writes where it stands.
TEST_F(ScreenTest, MovedRowsReadInScreenOrder)
{
    struct Case {
        const char* name;
        const char* input;
        // Rows count from 0, while cursor addresses in the input count from 1. In "many
        // screenfuls", 30 lines start on row 23, so 29 line feeds leave line n on row n - 7: 7 on
        // row 0, 30 on row 23.
        std::vector<std::pair<int, const char*>> rows;
    } const cases[] = {
        {"line feeds at the bottom", "\x1b[24;1Ha\r\nb\r\nc", {{21, "a"}, {22, "b"}, {23, "c"}}},
        {"many screenfuls",
         "\x1b[24;1H1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n"
         "15\r\n16\r\n17\r\n18\r\n19\r\n20\r\n21\r\n22\r\n23\r\n24\r\n25\r\n26\r\n27\r\n28\r\n29\r\n30",
         {{0, "7"}, {1, "8"}, {22, "29"}, {23, "30"}}},
        {"a region's line feeds",
         "\x1b[1;1Htop\x1b[24;1Hbottom\x1b[5;10r\x1b[10;1Hx\r\ny\r\nz",
         {{0, "top"}, {6, ""}, {7, "x"}, {8, "y"}, {9, "z"}, {10, ""}, {23, "bottom"}}},
        {"reverse index at the region top",
         "\x1b[5;10r\x1b[5;1Hq\x1bM\rp\x1b[10;1Hlast\x1bM\x1bM\x1bM\x1bM\x1bM\x1bM",
         {{3, ""}, {4, ""}, {5, "p"}, {6, "q"}, {9, ""}}},
        {"insert lines", "\x1b[1;1Ha\r\nb\r\nc\x1b[2;1H\x1b[2L", {{0, "a"}, {1, ""}, {2, ""}, {3, "b"}, {4, "c"}}},
        {"delete lines", "\x1b[1;1Ha\r\nb\r\nc\r\nd\x1b[2;1H\x1b[2M", {{0, "a"}, {1, "d"}, {2, ""}}},
        {"insert and delete in a region",
         "\x1b[3;6r\x1b[3;1Ha\r\nb\r\nc\r\nd\x1b[7;1Hout\x1b[4;1H\x1b[M\x1b[3;1H\x1b[L",
         {{2, ""}, {3, "a"}, {4, "c"}, {5, "d"}, {6, "out"}}},
        {"scroll up and down", "\x1b[1;1Ha\r\nb\r\nc\x1b[2S\x1b[3T", {{0, ""}, {2, ""}, {3, "c"}, {4, ""}}},
        {"a region scrolled past its size",
         "\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\x1b[9S\x1b[5;1Hkept",
         {{1, ""}, {3, ""}, {4, "kept"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the text and scroll region of the previous case, since the rows expected to be
        // empty depend on it.
        ASSERT_EQ(vt100reset(), 0);
        push(c.input);
        for (const auto& [r, text] : c.rows)
            EXPECT_EQ(screenrow(r), text) << "row " << r;
        // Text and cursor are noted before emscreenlinear, which may rearrange the storage, so
        // that before and after can be compared.
        std::vector<std::string> rows;
        for (int r = 0; r < 24; r++)
            rows.push_back(screenrow(r));
        const int16_t col = int16_t(xpos), row = int16_t(ypos);
        const uint8_t* all = emscreenlinear(rec.get());
        ASSERT_NE(all, nullptr);
        for (int r = 0; r < 24; r++) {
            EXPECT_EQ(screenrow(r), rows[size_t(r)]) << "row " << r << " once in order";
            EXPECT_EQ(emrowchars(rec->term.screen, r), all + r * 80);
        }
        // The cursor pointers must follow the rows into the block. After the first case the cursor
        // is at row 23, column 1, so charp is all + 1841.
        EXPECT_EQ(charp, all + row * 80 + col);
        EXPECT_EQ(attrp, emrowattrs(rec->term.screen, row) + col);
        // Writing one more character shows that the interpreter really uses the new address.
        push("!");
        EXPECT_EQ(emrowchars(rec->term.screen, row)[col], '!');
    }
}

// A line feed at the bottom of the screen or of a region moves no cell: the
// rows take the storage of the row below them, the top row's storage comes
// back blank at the bottom.
TEST_F(ScreenTest, LineFeedsAtTheBottomMoveNoCell)
{
    struct Case {
        const char* name;
        const char* setup;
        int top, bottom;
    } const cases[] = {
        {"the whole screen", "\x1b[24;1H", 0, 23},
        {"a region", "\x1b[5;10r\x1b[10;1H", 4, 9},
        {"a region to the last row", "\x1b[3;24r\x1b[24;1H", 2, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vt100reset(), 0);
        push(c.setup);
        std::vector<const uint8_t*> before;
        for (int r = 0; r < 24; r++)
            before.push_back(emrowchars(rec->term.screen, r));
        // A bare line feed keeps the column, so the cursor ends in column 1 of the bottom row
        // while the x moves up one row.
        push("x\n");
        for (int r = 0; r < 24; r++) {
            // For the region 4 to 9, rows 4 to 8 take the old storage of rows 5 to 9, row 9 takes
            // that of row 4, and rows outside keep their own.
            const uint8_t* want = r < c.top || r > c.bottom ? before[size_t(r)]
                : r == c.bottom                             ? before[size_t(c.top)]
                                                            : before[size_t(r + 1)];
            EXPECT_EQ(emrowchars(rec->term.screen, r), want) << "row " << r;
        }
        EXPECT_EQ(screenrow(c.bottom - 1), "x");
        EXPECT_EQ(screenrow(c.bottom), "");
        EXPECT_EQ(charp, emrowchars(rec->term.screen, c.bottom) + 1);
    }
}

// Blanking takes the background (with BCE) into every cell of the run, and
// leaves a guarded cell alone wherever it lies in the run: first, inside,
// last, or in a run whose length is no multiple of anything.
TEST_F(ScreenTest, BlanksFillTheRunAndKeepAGuardedCellWhereverItLies)
{
    rec->term.bcemode = 1;
    attrib = uint16_t(ansi_backcolormask & 0x1800);
    const uint16_t back = uint16_t(attrib & ansi_backcolormask);
    // A zero here would let the test pass without showing that the background was applied.
    ASSERT_NE(back, 0) << "the background must show in the words";
    struct Case {
        int32_t first, n, guarded; // columns of row 5; -1: no guarded cell
    } const cases[] = {{0, 80, -1}, {3, 37, -1}, {0, 1, -1},  {0, 80, 0},
                       {0, 80, 79}, {2, 37, 5},  {2, 37, 38}, {10, 7, 16}};
    for (const Case& c : cases) {
        uint8_t* chars = emrowchars(rec->term.screen, 5);
        uint16_t* attrs = emrowattrs(rec->term.screen, 5);
        // Every case starts from x in bold, so both blanked and untouched cells can be recognised,
        // whatever the previous case left.
        std::memset(chars, 'x', 80);
        for (int i = 0; i < 80; i++)
            attrs[i] = kAttrBold;
        if (c.guarded >= 0)
            attrs[c.guarded] |= kAttrGuarded;
        // The start is a cell offset from the top of the screen, so column 2 of row 5 is 402. The
        // result tells whether a guarded cell was kept.
        const int32_t kept = emblankcells(5 * 80 + c.first, c.n, kAttrGuarded, 1);
        EXPECT_EQ(kept, c.guarded >= 0 ? 1 : 0) << c.first << "+" << c.n;
        for (int i = 0; i < 80; i++) {
            const bool inrun = i >= c.first && i < c.first + c.n && i != c.guarded;
            EXPECT_EQ(chars[i], inrun ? ' ' : 'x') << c.first << "+" << c.n << " column " << i;
            // Inside the run the word must equal the background exactly, so bold is gone. Outside,
            // only bold is tested, because the guarded cell carries its own bit as well.
            if (inrun)
                EXPECT_EQ(attrs[i], back) << c.first << "+" << c.n << " column " << i;
            else
                EXPECT_TRUE(attrs[i] & kAttrBold) << c.first << "+" << c.n << " column " << i;
        }
    }
}

TEST_F(ScreenTest, RandomInputStaysInsideTheScreen)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // Bytes weighted toward the ones that drive the parser.
    const char interesting[] = "\x1b[];?>=<\"!# ()*+-./0123456789;:ABCDEFGHIJKLMPSTXZ@`abcdfghilmnpqrsuxy|}~"
                               "\x07\x08\x09\x0a\x0d\x0e\x0f\x18\x1a\x84\x85\x8d\x8e\x90\x9b\x9c\x9d";
    struct {
        uint16_t pcansi, colour16, ansicolor, applechars, wrap;
    } const kinds[] = {{0, 0, 0, 0, 1}, {1, 0, 1, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 1}};
    for (const auto& k : kinds) {
        rec->term.pcansi = k.pcansi;
        rec->term.colour16 = k.colour16;
        rec->term.ansicolor = k.ansicolor;
        rec->settings.vtapplechars = k.applechars;
        rec->settings.vt100wrap = k.wrap;
        setcolormask();
        // Each set of options starts from a reset terminal, but the generator runs on, so each
        // gets different bytes.
        ASSERT_EQ(vt100reset(), 0);
        std::vector<uint8_t> buf(4096);
        for (int round = 0; round < 60; round++) {
            // About two bytes in three come from the list, the rest are any value from 0 to 255.
            // The minus 1 leaves out the literal's closing NUL.
            for (auto& b : buf)
                b = (rng() % 3) ? uint8_t(interesting[rng() % (sizeof interesting - 1)]) : uint8_t(rng());
            // Nothing is reset between rounds, so a sequence cut off at the end of one buffer
            // continues in the next.
            vt100str(buf.data(), buf.size());
            const ScreenBuffer& s = rec->term.screen;
            ASSERT_LT(ypos, s.screenrows);
            ASSERT_LT(xpos, linelength);
            // The pointers must match the row and column after any mix of scrolls; a stale one
            // would write into another row's cells.
            ASSERT_EQ(charp, emrowchars(s, ypos) + xpos);
            ASSERT_EQ(attrp, emrowattrs(s, ypos) + xpos);
            ASSERT_LE(s.scrolltop, s.scrollbottom);
            ASSERT_LE(s.scrollbottom, s.lastrow);
        }
    }
}

} // namespace
