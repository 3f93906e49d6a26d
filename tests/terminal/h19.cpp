// The H19 interpreter: its escape set, graphics, cursor addressing and the
// hand-back of VT52 mode to the VT interpreter.
#include "tests/terminal/termsession.h"

#include <random>
#include <vector>

namespace {

// Each test starts in an H19 session; those that need other terminal types or the VT interpreter
// change the session fields themselves.
struct H19Test : TermSessionTest {
    void SetUp() override { start(true); }
};

// Each case opens with an absolute address or a home, so the cases can share one session without
// depending on where the last one left the cursor. An ESC Y address is two bytes, row then column,
// each 32 plus the value: "7" is 55, row 23, and "0" is 48, column 16.
TEST_F(H19Test, CursorMovesStopAtTheEdges)
{
    struct Case {
        const char* bytes;
        int col, row;
    };
    // The literals are split because a hex escape swallows every hex digit after it: "\x1bA" would
    // be one oversized escape, not ESC and A.
    const Case cases[] = {
        {"\x1bH\x1b"
         "A\x1b"
         "D",
         0, 0},
        {"\x1bY"
         "7"
         "0\x1b"
         "B\x1b"
         "C",
         17, 24 - 1}, // ESC Y row 23 col 16, B stops at the bottom
        {"\x1bY"
         "!"
         "o\x1b"
         "C",
         79, 1}, // col 79: C stops
        {"\x1bY"
         "%%\x1bH",
         0, 0},
        {"\x1bY"
         "%%\x1eX",
         1, 0}, // RS homes
        {"\x1bY"
         "%%\x1bI",
         5, 4}, // reverse index moves up
        {"\x1bY"
         "%%\b\b",
         3, 5},
        {"\x1bH\b", 0, 0},
        {"\x1bY"
         "%%\t",
         8, 5},
        {"\x1bY"
         "%"
         "k\t",
         76, 5}, // no tab stop left: one column
        {"\x1bY"
         "%"
         "o\t",
         79, 5},
        {"\x1bY"
         "%"
         "o\r",
         0, 5},
    };
    for (const Case& c : cases) {
        feed(c.bytes);
        EXPECT_EQ(xpos, c.col) << c.bytes;
        EXPECT_EQ(ypos, c.row) << c.bytes;
    }
}

// An address with one bad byte is refused whole: "%" is a valid row 5, yet with column byte 0x7f
// (95) the cursor stays on row 4.
TEST_F(H19Test, CursorAddressOffTheScreenLeavesTheCursor)
{
    const char* const cases[] = {
        "\x1bY\x10"
        "%", // row byte below 32
        "\x1bY"
        "%\x7f", // column past the last
        "\x1bY"
        "7\x10", // column byte below 32
        "\x1bY"
        "8%", // row past the last
        "\x1bY\x7f\x7f",
    };
    // The cursor is put back at row 4, column 7 before each case, so a partly applied address
    // shows up. Bytes 2 and 3 of a case are its row and column bytes.
    for (const char* bytes : cases) {
        feed("\x1bY"
             "$'"); // row 4, column 7
        feed(bytes);
        EXPECT_EQ(xpos, 7) << "address " << int(uint8_t(bytes[2])) << "," << int(uint8_t(bytes[3]));
        EXPECT_EQ(ypos, 4) << "address " << int(uint8_t(bytes[2])) << "," << int(uint8_t(bytes[3]));
    }
    feed("\x1bY"
         "  ");
    EXPECT_EQ(xpos, 0);
    EXPECT_EQ(ypos, 0);
    feed("\x1bY"
         "7o"); // the last cell is still an address
    EXPECT_EQ(xpos, 79);
    EXPECT_EQ(ypos, 23);
}

// The parser has to keep its state between calls, even between the two address bytes. "(" is row 8
// and "*" is column 10, where x is drawn, leaving the cursor at 11.
TEST_F(H19Test, AddressSplitAcrossCalls)
{
    feed("\x1b");
    feed("Y");
    feed("(");
    feed("*x");
    EXPECT_EQ(ypos, 8);
    EXPECT_EQ(xpos, 11);
    EXPECT_EQ(row(8), "          x");
}

TEST_F(H19Test, WrapAndFormFeed)
{
    feed("\x1bY  " + std::string(81, 'a'));
    EXPECT_EQ(row(0), std::string(80, 'a'));
    EXPECT_EQ(row(1), "a");

    feed("\x1bw\x1bY\"o"
         "xyz"); // wrap off: the last cell is overwritten
    EXPECT_EQ(row(2).size(), 80u);
    EXPECT_EQ(row(2).back(), 'z');
    EXPECT_EQ(xpos, 79);

    feed("\x1bY7o\f"); // FF at the last cell of the last row homes, no scroll
    EXPECT_EQ(xpos, 0);
    EXPECT_EQ(ypos, 0);
    EXPECT_EQ(row(0), std::string(80, 'a'));
    // On any row but the last, FF goes to the start of the next one: "#" is row 3, so the cursor
    // lands on row 4.
    feed("\x1bY#o\f");
    EXPECT_EQ(xpos, 0);
    EXPECT_EQ(ypos, 4);

    // ESC v is needed because wrap is still off from above. b fills the last cell, c wraps, and
    // the scroll carries b up to row 22.
    feed("\x1bv\x1bY7o"
         "bc"); // wrap on at the bottom: scrolls
    EXPECT_EQ(row(23), "c");
    EXPECT_EQ(row(22).back(), 'b');
}

TEST_F(H19Test, EraseAndEditSequences)
{
    // Clears the screen and writes ten copies of a letter on every row, A on row 0 to X on row 23,
    // then parks the cursor in the middle of the C row. Each sequence below starts from this
    // picture.
    auto fill = [&] {
        feed("\x1a");
        for (int r = 0; r < 24; r++)
            feed("\x1bY" + std::string(1, char(32 + r)) + " " + std::string(10, char('A' + r)));
        feed("\x1bY"
             "\""
             "%"); // row 2, column 5
    };
    fill();
    feed("\x1bK");
    EXPECT_EQ(row(2), "CCCCC");
    fill();
    // The erase includes the cursor cell: columns 0 to 5 go blank and four Cs remain.
    feed("\x1bo");
    EXPECT_EQ(row(2), "      CCCC");
    fill();
    feed("\x1bl");
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(row(1), "BBBBBBBBBB");
    fill();
    feed("\x1bJ");
    EXPECT_EQ(row(2), "CCCCC");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(row(1), "BBBBBBBBBB");
    fill();
    feed("\x1b"
         "b");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(2), "      CCCC");
    EXPECT_EQ(row(3), "DDDDDDDDDD");
    fill();
    feed("\x1bN");
    EXPECT_EQ(row(2), "CCCCCCCCC");
    fill();
    // Insert mode pushes the five Cs right of the cursor along by two for xy; after ESC O, z
    // overwrites the first of them, leaving four.
    feed("\x1b@xy\x1bO"
         "z");
    EXPECT_EQ(row(2), "CCCCCxyzCCCC");
    fill();
    // The rows from the cursor down move one lower, so W from row 22 ends on row 23 and the Xs are
    // lost.
    feed("\x1bL");
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(row(3), "CCCCCCCCCC");
    EXPECT_EQ(row(23), "WWWWWWWWWW");
    EXPECT_EQ(xpos, 0);
    fill();
    feed("\x1bM");
    EXPECT_EQ(row(2), "DDDDDDDDDD");
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(xpos, 0);
    fill();
    feed("\x1bH\x1bI"); // reverse index on the top row inserts a blank row
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), "AAAAAAAAAA");
    fill();
    feed("\x1a");
    for (int r = 0; r < 24; r++)
        EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(xpos, 0);
    EXPECT_EQ(ypos, 0);
    fill();
    feed("\x1b"
         "E");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(ypos, 0);
}

TEST_F(H19Test, AttributesKeepTheCellColours)
{
    // Every cell gets a colour first; the exact comparisons below then fail if drawing drops the
    // colour or leaves a stale attribute bit.
    const uint16_t colour = 0x2500;
    for (int i = 0; i < s->term.screen.screencells; i++)
        s->term.screen.screenattrs[i] = colour;
    feed("\x1bH"
         "a\x1bp"
         "b\x1bq"
         "c\x1b"
         "Ud\x1b"
         "q");
    EXPECT_EQ(attrat(0, 0), colour);
    EXPECT_EQ(attrat(0, 1), colour | kAttrReverse);
    EXPECT_EQ(attrat(0, 2), colour);
    EXPECT_EQ(attrat(0, 3), colour | kAttrBold);
}

TEST_F(H19Test, GraphicsModeDrawsTheVtFontGlyphs)
{
    s->settings.outputtranslate = 1;
    feed("\x1bH\x1b"
         "Fa`~_\x1bGa");
    // This points into the screen buffer, so it also shows the character that the second feed
    // writes at column 5.
    const uint8_t* c = emrowchars(s->term.screen, 0);
    EXPECT_EQ(c[0], 131); // 'a' checkerboard
    EXPECT_EQ(c[1], 130); // '`' diamond
    EXPECT_EQ(c[2], 183); // '~' centred dot
    EXPECT_EQ(c[3], '_'); // outside 0x60-0x7E: plain
    EXPECT_EQ(c[4], 'a');
    EXPECT_TRUE(attrat(0, 0) & kAttrVtFont);
    EXPECT_FALSE(attrat(0, 3) & kAttrVtFont);
    EXPECT_FALSE(attrat(0, 4) & kAttrVtFont);

    // Without output translation the graphic is a different character code and the cell does not
    // get the VT font attribute.
    s->settings.outputtranslate = 0;
    feed("\x1b"
         "Fq");
    EXPECT_EQ(c[5], 147);
    EXPECT_FALSE(attrat(0, 5) & kAttrVtFont);
}

TEST_F(H19Test, ModesAndIdentify)
{
    feed("\x1b=");
    EXPECT_EQ(s->term.keypadappl, 1);
    feed("\x1b>");
    EXPECT_EQ(s->term.keypadappl, 0);
    feed("\x1b@");
    EXPECT_EQ(inserton, 1);
    feed("\x1bO");
    EXPECT_EQ(inserton, 0);
    // ESC x and ESC y each take one parameter byte; if either were not consumed, a 4 would be
    // drawn before the A.
    feed("\x1bx4\x1by4"
         "A");
    EXPECT_EQ(row(0), "A");

    feed("\x1bZ");
    EXPECT_EQ(sent, "\x1b/K");
    sent.clear();
    // The identify reply depends on the session's terminal type, not on which interpreter is
    // running.
    s->term.termtype = 0;
    feed("\x1bZ");
    EXPECT_EQ(sent, "\x1b/Z");
}

TEST_F(H19Test, IbmKeyModeTurnsGraphicsIntoBold)
{
    feed("\x1b+\x1b"
         "Fa");
    EXPECT_EQ(s->ibm_keymode, 1);
    EXPECT_EQ(emrowchars(s->term.screen, 0)[0], 'a');
    EXPECT_TRUE(attrat(0, 0) & kAttrBold);
    // ESC G comes while the key mode is still on, so it has to end the bold that ESC F began.
    feed("\x1bG\x1b-b");
    EXPECT_EQ(s->ibm_keymode, 0);
    EXPECT_FALSE(attrat(0, 1) & kAttrBold);
}

TEST_F(H19Test, EscLessThanIsIgnoredByH19Sessions)
{
    feed("\x1b<\x1b[2J"
         "a");
    EXPECT_EQ(mode, kH19Ground);
    EXPECT_EQ(s->term.input.str, h19str);
    EXPECT_EQ(row(0), "2Ja"); // ESC [ is an unknown final
}

TEST_F(H19Test, Vt52ModeHandsTheRestOfTheBufferBack)
{
    // The fixture started an H19 session, so the type, both input handlers and the mode are all
    // switched to make it a VT one.
    s->term.termtype = 0;
    s->term.input.str = vt100str;
    s->term.input.chr = vt100;
    mode = kModeVt;
    // One buffer changes interpreter three times, and each must pass on the unread bytes. v goes
    // to row 5, column 5 in VT52 mode, w to the top left in VT mode, then x beside it in VT52
    // mode, and y overwrites w after the home.
    feed("\x1b[?2l\x1bY%%v\x1b<\x1b[1;1Hw\x1b[?2lx\x1bHy");
    EXPECT_EQ(row(5), "     v");
    EXPECT_EQ(row(0), "yx");
    EXPECT_EQ(s->term.input.str, h19str);
    feed("\x1b<\x1b[3;3Hz");
    EXPECT_EQ(s->term.input.str, vt100str);
    EXPECT_EQ(mode, kModeVt);
    EXPECT_EQ(row(2), "  z");
}

TEST_F(H19Test, RandomInputStaysInsideTheScreen)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(4242);
    // Weighted toward the H19 escapes, cursor addresses and the VT hand-over.
    const char interesting[] =
        "\x1bY\x1b<[?2l@ABCDEFGHIJKLMNOSTUVWZbloqpvwxy4+-=>\x05\x07\x08\x09\x0a\x0c\x0d\x1a\x1e !o7";
    // Type 0 lets ESC < hand over to the VT interpreter, which H19 sessions ignore. The cast gives
    // the braced list a single element type.
    for (int16_t type : {kTermTypeH19, int16_t(0)}) {
        s->term.termtype = type;
        for (int round = 0; round < 40; round++) {
            // A buffer holds 1 to 2048 bytes, and sequences cut off at its end carry over into the
            // next round.
            std::vector<uint8_t> buf(1 + rng() % 2048);
            for (auto& b : buf)
                b = (rng() % 4) ? uint8_t(interesting[rng() % (sizeof interesting - 1)]) : uint8_t(rng());
            feed(std::string(buf.begin(), buf.end()));
            const ScreenBuffer& b = s->term.screen;
            // The range checks come first because the pointer checks use ypos and xpos to find the
            // row and cell. The cached character and attribute pointers must match the cursor
            // position after any input.
            ASSERT_LT(ypos, b.screenrows);
            ASSERT_LT(xpos, linelength);
            ASSERT_EQ(charp, emrowchars(b, ypos) + xpos);
            ASSERT_EQ(attrp, emrowattrs(b, ypos) + xpos);
        }
    }
}

} // namespace
