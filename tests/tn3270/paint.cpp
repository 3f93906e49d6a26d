// What a 3270 cell is painted with: the attribute word each cell gets in the
// window's screen, and the colour-table entries a word is drawn with.
#include "ibmsession.h"

#include "terminal/screen.h"

namespace {

TEST(IbmPaint, ColourEntriesOfAWord)
{
    struct Case {
        const char* what;
        uint16_t word;
        bool selected, extended, host, userback;
        int16_t fore, back;
        bool inverted;
    };
    const uint16_t prot = kFaProtected, bright = kFaIntense, hidden = kFaHidden, pen = 0x04;
    const uint16_t red = 2 << 8, blue = 4 << 8, greenback = 1 << 11, white = 7 << 8;
    const Case cases[] = {
        {"unprotected normal", 0, false, false, false, false, 0, 1, false},
        {"unprotected selector-pen", pen, false, false, false, false, 2, 3, false},
        {"unprotected intensified", bright, false, false, false, false, 4, 5, false},
        {"unprotected hidden: drawn in its background", hidden, false, false, false, false, 7, 7, false},
        {"protected normal", prot, false, false, false, false, 8, 9, false},
        {"protected intensified", uint16_t(prot | bright), false, false, false, false, 12, 13, false},
        {"protected hidden", uint16_t(prot | hidden), false, false, false, false, 15, 15, false},
        {"selected: the inverted set", prot, true, false, false, false, 40, 41, true},
        {"reverse without extended attributes is no attribute", uint16_t(kCaReverse), false, false, false, false, 0, 1,
         false},
        {"reversed without host colours: the inverted set", uint16_t(kCaReverse), false, true, false, false, 32, 33,
         true},
        {"reversed and selected: the normal set", uint16_t(kCaReverse), true, true, false, false, 0, 1, false},
        {"host red on default", red, false, true, true, false, 2, 1, false},
        {"host blue on green", uint16_t(blue | greenback), false, true, true, false, 8, 5, false},
        {"host default foreground is green", 0, false, true, true, false, 4, 1, false},
        {"host colours with the user's background", red, false, true, true, true, 2, 3, false},
        {"host reversed: swapped", uint16_t(white | kCaReverse), false, true, true, false, 1, 14, false},
        {"host selected", red, true, true, true, false, 34, 33, true},
        {"host hidden: the background", uint16_t(red | hidden), false, true, true, false, 1, 1, false},
        {"host colours asked without extended attributes: base colours", uint16_t(prot | red), false, false, true,
         false, 8, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IbmPaintColours got = ibmpaintcolours(c.word, c.selected, c.extended, c.host, c.userback);
        EXPECT_EQ(got.fore, c.fore);
        EXPECT_EQ(got.back, c.back);
        EXPECT_EQ(got.inverted, c.inverted);
    }
}

// The words the window's screen gets: the field's base colour, the colours
// and highlighting of SFE and SA, the attribute cell itself without
// highlighting, and a non-display field left blank.
TEST_F(IbmSession, EachCellGetsItsAttributeWord)
{
    make(0, true);
    s->settings.ibm_basecolor = 1;
    ASSERT_EQ(emsetsize(24, 80), 0);
    // Row 0: protected intensified "AB"; an unprotected field "CD" reversed
    // and red by SFE, with "E" turned blue by SA; a hidden field "FG".
    record(hx("F5C3 114040 1DE8") + eb("AB") + hx("29 03 C040 41F2 42F2") + eb("CD") + hx("2842F1") + eb("E") +
           hx("2800 00 1D4C") + eb("FG"));
    ibmshow(s);
    const uint16_t* a = emrowattrs(s->term.screen, 0);
    const uint8_t* t = emrowchars(s->term.screen, 0);
    ASSERT_NE(a, nullptr);
    struct Cell {
        uint32_t at;
        char ch;
        uint16_t word;
    };
    const uint16_t fa = kFaProtected | kFaIntense;
    const Cell cells[] = {
        {0, ' ', uint16_t(fa | (7 << 8))}, // the FA: white, a blank
        {1, 'A', uint16_t(fa | (7 << 8))},
        {3, ' ', uint16_t(2 << 8)}, // the SFE cell: red, not reversed
        {4, 'C', uint16_t(kCaReverse | (2 << 8))},
        {6, 'E', uint16_t(kCaReverse | (4 << 8))}, // SA blue over the field's reverse
        {7, ' ', uint16_t(kFaHidden | (2 << 8))},  // hidden: base colour of an intensified field
        {8, ' ', uint16_t(kFaHidden)},             // its text: no glyph, no highlighting
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(char(t[c.at]), c.ch);
        EXPECT_EQ(a[c.at] & ~kFaMdt, c.word);
    }
}

} // namespace
