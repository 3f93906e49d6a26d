// Drawing into offscreen ports, checked pixel by pixel.
#include "platform/events.h"
#include "platform/macroman.h"
#include "platform/qd.h"
#include "platform/scrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t white = 0xFFFFFF, black = 0x000000;

struct OffscreenPort : ::testing::Test {
    GrafPtr port = nullptr;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        port = newport(100, 60);
        setport(port);
    }
    void TearDown() override { disposeport(port); }

    std::vector<uint32_t> snapshot()
    {
        const uint32_t* px;
        int32_t w, h, stride;
        getportpixels(port, &px, &w, &h, &stride);
        std::vector<uint32_t> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.push_back(px[y * stride + x] & 0xFFFFFF);
        return out;
    }

    int countnot(const Rect& r, uint32_t colour)
    {
        int n = 0;
        for (int v = r.top; v < r.bottom; ++v)
            for (int h = r.left; h < r.right; ++h)
                n += getcpixel(int16_t(h), int16_t(v)) != colour;
        return n;
    }
};

Rect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    Rect x;
    setrect(&x, l, t, r, b);
    return x;
}

} // namespace

TEST_F(OffscreenPort, PaintEraseAndFrameHonourColoursAndClip)
{
    RGBColor red = {0xFFFF, 0, 0};
    rgbforecolor(&red);
    Rect r = rect(10, 10, 20, 20);
    paintrect(&r);
    EXPECT_EQ(getcpixel(10, 10), 0xFF0000u);
    EXPECT_EQ(getcpixel(19, 19), 0xFF0000u);
    EXPECT_EQ(getcpixel(20, 20), white); // right and bottom edges are outside
    EXPECT_EQ(countnot(rect(10, 10, 20, 20), 0xFF0000), 0);

    RGBColor blue = {0, 0, 0xFFFF};
    rgbbackcolor(&blue);
    Rect inner = rect(12, 12, 14, 14);
    qd_eraserect(&inner);
    EXPECT_EQ(getcpixel(12, 12), 0x0000FFu);

    // A clip keeps drawing inside it.
    Rect clip = rect(30, 0, 35, 60);
    cliprect(&clip);
    Rect wide = rect(0, 30, 100, 40);
    paintrect(&wide);
    EXPECT_EQ(getcpixel(29, 30), white);
    EXPECT_EQ(getcpixel(30, 30), 0xFF0000u);
    EXPECT_EQ(getcpixel(35, 30), white);
    Rect all = rect(-32767, -32767, 32767, 32767);
    cliprect(&all);

    // A frame of pen size 2 leaves the middle alone.
    RGBColor k = {0, 0, 0};
    rgbforecolor(&k);
    pensize(2, 2);
    Rect f = rect(50, 10, 60, 20);
    framerect(&f);
    EXPECT_EQ(getcpixel(50, 10), black);
    EXPECT_EQ(getcpixel(51, 11), black);
    EXPECT_EQ(getcpixel(52, 12), white);
    EXPECT_EQ(getcpixel(58, 18), black);
    pennormal();
}

TEST_F(OffscreenPort, InvertTwiceRestoresEveryPixel)
{
    RGBColor c = {0x1234, 0xABCD, 0x5678};
    rgbforecolor(&c);
    Rect a = rect(5, 5, 40, 30);
    paintoval(&a);
    textfont(kFontMonaco);
    textsize(12);
    moveto(10, 45);
    drawstring(reinterpret_cast<const uint8_t*>("\x05Hello"));
    std::vector<uint32_t> before = snapshot();

    Rect r = rect(0, 0, 70, 50);
    invertrect(&r);
    EXPECT_EQ(getcpixel(0, 0), 0x000000u);
    invertrect(&r);
    EXPECT_EQ(snapshot(), before);

    Rect rr = rect(20, 10, 90, 55);
    invertroundrect(&rr, 16, 16);
    EXPECT_NE(snapshot(), before);
    invertroundrect(&rr, 16, 16);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OffscreenPort, TransferModes)
{
    // Background half black, half white; a black pen in each mode over both halves.
    struct Case {
        int16_t mode;
        uint32_t overwhite, overblack;
    };
    const Case cases[] = {
        {patCopy, black, black}, {patOr, black, black},      {patXor, black, white},
        {patBic, white, white},  {notPatCopy, white, white}, {notPatOr, white, black},
    };
    Rect left = rect(0, 0, 50, 60), stripe = rect(40, 20, 60, 30);
    for (const Case& c : cases) {
        qd_eraserect(&left);
        Rect all = rect(0, 0, 100, 60);
        qd_eraserect(&all);
        paintrect(&left);
        penmode(c.mode);
        paintrect(&stripe);
        pennormal();
        EXPECT_EQ(getcpixel(45, 25), c.overblack) << "mode " << c.mode;
        EXPECT_EQ(getcpixel(55, 25), c.overwhite) << "mode " << c.mode;
    }

    // Text in XOR mode drawn twice leaves nothing behind.
    std::vector<uint32_t> before = snapshot();
    textfont(kFontMonaco);
    textsize(14);
    textmode(srcXor);
    moveto(5, 40);
    drawtext("XOR text", 0, 8);
    EXPECT_NE(snapshot(), before);
    moveto(5, 40);
    drawtext("XOR text", 0, 8);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OffscreenPort, ScrollRectFillsTheBandAndReportsIt)
{
    RGBColor k = {0, 0, 0};
    rgbforecolor(&k);
    Rect row = rect(0, 20, 100, 30); // a black row at 20-29
    paintrect(&row);

    Rect area = rect(0, 10, 100, 50);
    RgnHandle update = newrgn();
    scrollrect(&area, 0, -10, update); // up one row of 10
    EXPECT_EQ(getcpixel(50, 10), black);
    EXPECT_EQ(getcpixel(50, 19), black);
    EXPECT_EQ(getcpixel(50, 20), white);
    EXPECT_EQ(getcpixel(50, 5), white); // outside the rect: untouched
    Rect band;
    getregionbounds(update, &band);
    Rect expect = rect(0, 40, 100, 50);
    EXPECT_TRUE(equalrect(&band, &expect));

    // Scroll down past the black row: it leaves the rect, the band is erased to the background.
    RGBColor grey = {0x8080, 0x8080, 0x8080};
    rgbbackcolor(&grey);
    scrollrect(&area, 0, 35, update);
    EXPECT_EQ(getcpixel(50, 45), black);
    EXPECT_EQ(getcpixel(50, 10), 0x808080u);
    EXPECT_EQ(getcpixel(50, 44), 0x808080u);
    getregionbounds(update, &band);
    expect = rect(0, 10, 100, 45);
    EXPECT_TRUE(equalrect(&band, &expect));

    // Sideways under a moved origin: the band comes back in local coordinates.
    rgbbackcolor(&grey);
    Rect all = rect(0, 0, 100, 60);
    qd_eraserect(&all);
    setorigin(100, 100);
    Rect column = rect(110, 100, 112, 160); // pixel columns 10-11
    paintrect(&column);
    Rect strip = rect(100, 100, 150, 160);
    scrollrect(&strip, 5, 0, update);
    getregionbounds(update, &band);
    expect = rect(100, 100, 105, 160);
    EXPECT_TRUE(equalrect(&band, &expect));
    setorigin(0, 0);
    EXPECT_EQ(getcpixel(14, 30), 0x808080u);
    EXPECT_EQ(getcpixel(15, 30), black);
    EXPECT_EQ(getcpixel(16, 30), black);
    EXPECT_EQ(getcpixel(17, 30), 0x808080u);
    disposergn(update);
}

TEST_F(OffscreenPort, OriginMovesLocalCoordinates)
{
    setorigin(100, 200);
    Rect r;
    getportbounds(port, &r);
    Rect expect = rect(100, 200, 200, 260);
    EXPECT_TRUE(equalrect(&r, &expect));
    Rect p = rect(100, 200, 101, 201);
    paintrect(&p);
    setorigin(0, 0);
    EXPECT_EQ(getcpixel(0, 0), black);
    EXPECT_EQ(getcpixel(1, 1), white);
}

TEST_F(OffscreenPort, FixedFontTextFillsItsCells)
{
    textfont(kFontMonaco);
    textsize(12);
    FontInfo fi;
    getfontinfo(&fi);
    EXPECT_GT(fi.ascent, 0);
    EXPECT_GT(fi.descent, 0);
    int16_t w = charwidth('M');
    ASSERT_GT(w, 0);
    EXPECT_EQ(fi.widMax, w); // every glyph of a fixed font is one cell
    EXPECT_EQ(textwidth("Hello, world", 0, 12), 12 * w);
    EXPECT_EQ(charwidth('i'), w);
    EXPECT_TRUE(isfixedfont(kFontMonaco));

    // Each glyph lands inside its own cell; the pen advances by the text width.
    moveto(2, 2 + fi.ascent);
    drawtext("ABC", 0, 3);
    Point pen;
    getpen(&pen);
    EXPECT_EQ(pen.h, 2 + 3 * w);
    for (int i = 0; i < 3; ++i) {
        Rect cell = rect(int16_t(2 + i * w), 2, int16_t(2 + (i + 1) * w), int16_t(2 + fi.ascent + fi.descent));
        EXPECT_GT(countnot(cell, white), 0) << "cell " << i;
    }
    Rect after = rect(int16_t(2 + 3 * w), 0, 100, 60);
    EXPECT_EQ(countnot(after, white), 0);

    // Double width covers twice the cells.
    moveto(2, 40);
    stdtext(2, "MM", Point{1, 2}, Point{1, 1});
    getpen(&pen);
    EXPECT_EQ(pen.h, 2 + 4 * w);
    Rect fourth = rect(int16_t(2 + 3 * w), int16_t(40 - fi.ascent), int16_t(2 + 4 * w), 40);
    EXPECT_GT(countnot(fourth, white), 0);
}

TEST_F(OffscreenPort, CopyModeTextPaintsItsBackground)
{
    textfont(kFontMonaco);
    textsize(12);
    textmode(srcCopy);
    RGBColor green = {0, 0xFFFF, 0};
    rgbbackcolor(&green);
    FontInfo fi;
    getfontinfo(&fi);
    moveto(0, fi.ascent);
    drawtext("  ", 0, 2);
    EXPECT_EQ(getcpixel(1, 1), 0x00FF00u);
    EXPECT_EQ(getcpixel(int16_t(2 * charwidth(' ')), 1), white);
}

// Fills and text under clips of one and of several rectangles, and under a
// visible region, touch exactly the pixels an unclipped drawing touches inside
// the clip and nothing outside it.
TEST_F(OffscreenPort, FillsAndTextUnderAClipMatchTheUnclippedDrawingInsideIt)
{
    struct Case {
        const char* name;
        std::vector<Rect> clip; // united
        bool asvis;             // as the port's visible region instead of its clip
    };
    const Case cases[] = {
        {"one rectangle", {rect(5, 3, 70, 40)}, false},
        {"two rectangles", {rect(0, 0, 30, 20), rect(20, 15, 90, 50)}, false},
        {"three strips", {rect(0, 0, 100, 6), rect(0, 10, 100, 14), rect(40, 0, 44, 60)}, false},
        {"visible region", {rect(0, 0, 30, 20), rect(20, 15, 90, 50)}, true},
        {"nothing", {}, false},
    };
    RGBColor paper = {0x2000, 0x4000, 0x8000}, ink = {0xFFFF, 0xC000, 0x1000};
    auto draw = [&] {
        rgbforecolor(&paper);
        Rect band = rect(0, 0, 100, 30);
        paintrect(&band);
        rgbforecolor(&ink);
        textfont(kFontMonaco);
        textsize(12);
        textmode(srcOr);
        moveto(1, 20);
        drawtext("Whg@#%&Qy", 0, 9);
        rgbbackcolor(&ink);
        Rect patch = rect(60, 35, 95, 55);
        qd_eraserect(&patch);
        rgbbackcolor(&paper);
    };
    draw();
    const std::vector<uint32_t> reference = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disposeport(port);
        port = newport(100, 60);
        setport(port);
        RgnHandle shape = newrgn(), one = newrgn();
        for (const Rect& r : c.clip) {
            rectrgn(one, &r);
            unionrgn(shape, one, shape);
        }
        if (c.asvis)
            setportvisrgn(port, shape);
        else
            setclip(shape);
        draw();
        const std::vector<uint32_t> got = snapshot();
        int wrong = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) {
                bool inside = ptinrgn(Point{int16_t(y), int16_t(x)}, shape);
                wrong += got[y * 100 + x] != (inside ? reference[y * 100 + x] : white);
            }
        EXPECT_EQ(wrong, 0);
        setportvisrgn(port, nullptr);
        disposergn(one);
        disposergn(shape);
    }
}

// Ink of the paper's own colour leaves every pixel as it was, edges included.
TEST_F(OffscreenPort, TextInThePapersOwnColourChangesNoPixel)
{
    const RGBColor colours[] = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0x1234, 0x8000, 0xFEDC}, {0xFFFF, 0, 0x7F00}};
    for (const RGBColor& c : colours) {
        rgbforecolor(&c);
        Rect all = rect(0, 0, 100, 60);
        paintrect(&all);
        const std::vector<uint32_t> before = snapshot();
        textfont(kFontMonaco);
        textsize(12);
        textmode(srcOr);
        moveto(2, 30);
        drawtext("Anti-aliased @%&", 0, 16);
        EXPECT_EQ(snapshot(), before) << c.red << " " << c.green << " " << c.blue;
    }
}

TEST_F(OffscreenPort, LineDrawingCharactersJoinAcrossCells)
{
    textfont(kFontMonaco);
    textsize(12);
    textcharset(kCharsetDECGraphics);
    FontInfo fi;
    getfontinfo(&fi);
    int16_t w = charwidth('q');
    moveto(0, fi.ascent);
    drawtext("qqq", 0, 3); // three horizontal lines make one unbroken stroke
    textcharset(kCharsetFont);
    int16_t mid = int16_t((fi.ascent + fi.descent) / 2);
    bool found = false;
    for (int16_t v = 0; v < fi.ascent + fi.descent && !found; ++v) {
        int n = 0;
        for (int16_t h = 0; h < 3 * w; ++h)
            n += getcpixel(h, v) == black;
        found = n == 3 * w;
    }
    EXPECT_TRUE(found) << "no unbroken row near " << mid;
}

TEST_F(OffscreenPort, LinesHangThePenBelowAndRight)
{
    moveto(0, 5);
    lineto(9, 5); // both ends included
    EXPECT_EQ(countnot(rect(0, 5, 10, 6), black), 0);
    EXPECT_EQ(getcpixel(10, 5), white);
    EXPECT_EQ(getcpixel(0, 4), white);
    Point pen;
    getpen(&pen);
    EXPECT_EQ(pen.h, 9);
    EXPECT_EQ(pen.v, 5);

    pensize(3, 2);
    moveto(20, 20);
    line(0, 10); // a vertical stroke 3 wide, down to row 31
    EXPECT_EQ(countnot(rect(20, 20, 23, 32), black), 0);
    EXPECT_EQ(getcpixel(23, 25), white);
    EXPECT_EQ(getcpixel(21, 32), white);

    pennormal();
    moveto(40, 40);
    lineto(50, 50);
    EXPECT_EQ(getcpixel(40, 40), black);
    EXPECT_EQ(getcpixel(45, 45), black);
    EXPECT_EQ(getcpixel(50, 50), black);
    EXPECT_EQ(getcpixel(50, 40), white);
}

TEST_F(OffscreenPort, CopyBitsBetweenPorts)
{
    RGBColor k = {0, 0, 0};
    rgbforecolor(&k);
    Rect dot = rect(0, 0, 2, 2);
    paintrect(&dot);
    GrafPtr other = newport(20, 20);
    Rect from = rect(0, 0, 4, 4), to = rect(10, 10, 18, 18); // scaled twice
    copybits(port, other, &from, &to, srcCopy, nullptr);
    EXPECT_EQ(getportpixel(other, 10, 10), black);
    EXPECT_EQ(getportpixel(other, 13, 13), black);
    EXPECT_EQ(getportpixel(other, 14, 14), white);
    EXPECT_EQ(getportpixel(other, 9, 9), white);
    disposeport(other);
}

TEST_F(OffscreenPort, ArcsFillTheirWedgeClockwiseFromTwelve)
{
    const RGBColor k0 = {0, 0, 0};
    // An oval of radius 30 about (50, 30); a point 15 from the middle in each quarter.
    const Rect oval = rect(20, 0, 80, 60);
    struct Quarter {
        const char* name;
        int16_t h, v;
    } const quarters[] = {
        {"upper right", 60, 19}, {"lower right", 60, 41}, {"lower left", 39, 41}, {"upper left", 39, 19}};
    struct Case {
        int16_t start, arc;
        bool filled[4]; // upper right, lower right, lower left, upper left
    } const cases[] = {
        {0, 90, {true, false, false, false}},  {90, 90, {false, true, false, false}},
        {0, 180, {true, true, false, false}},  {270, 90, {false, false, false, true}},
        {0, -90, {false, false, false, true}}, {180, 180, {false, false, true, true}},
        {0, 360, {true, true, true, true}},    {45, 720, {true, true, true, true}},
        {0, 0, {false, false, false, false}},
    };
    Pattern solid;
    getqdpattern(kPatBlack, &solid);
    const Rect all = rect(0, 0, 100, 60);
    for (const Case& c : cases) {
        qd_eraserect(&all);
        fillarc(&oval, c.start, c.arc, &solid);
        for (int q = 0; q < 4; q++)
            EXPECT_EQ(getcpixel(quarters[q].h, quarters[q].v) == black, c.filled[q])
                << quarters[q].name << " after " << c.start << "+" << c.arc;
        // Never outside the oval: its bounding corners and the port beside it.
        EXPECT_EQ(getcpixel(21, 1), white) << c.start << "+" << c.arc;
        EXPECT_EQ(getcpixel(78, 58), white) << c.start << "+" << c.arc;
        EXPECT_EQ(countnot(rect(0, 0, 20, 60), white), 0);
        EXPECT_EQ(countnot(rect(80, 0, 100, 60), white), 0);
    }
    // The whole oval covers what paintoval covers, pixel for pixel.
    qd_eraserect(&all);
    paintoval(&oval);
    const std::vector<uint32_t> painted = snapshot();
    qd_eraserect(&all);
    fillarc(&oval, 0, 360, &solid);
    EXPECT_EQ(snapshot(), painted);
    // Framing the oval, in the pen's copy mode, keeps what lies inside and around it.
    qd_eraserect(&all);
    fillarc(&oval, 0, 360, &solid);
    RGBColor red = {0xFFFF, 0, 0};
    rgbforecolor(&red);
    Rect corner = rect(20, 0, 24, 4);
    paintrect(&corner);
    pennormal();
    rgbforecolor(&k0);
    frameoval(&oval);
    EXPECT_EQ(getcpixel(50, 30), black) << "the inside stays filled";
    EXPECT_EQ(getcpixel(21, 1), 0xFF0000u) << "the box's corner outside the oval stays";
    // A pattern's white bits take the background colour.
    Pattern grey;
    getqdpattern(kPatGray, &grey);
    qd_eraserect(&all);
    fillarc(&oval, 0, 360, &grey);
    EXPECT_NE(getcpixel(50, 30), getcpixel(51, 30));
}

TEST(Regions, SetOperations)
{
    RgnHandle a = newrgn(), b = newrgn(), c = newrgn();
    setrectrgn(a, 0, 0, 10, 10);
    setrectrgn(b, 5, 5, 15, 15);
    unionrgn(a, b, c);
    Rect bounds;
    getregionbounds(c, &bounds);
    Rect u = rect(0, 0, 15, 15);
    EXPECT_TRUE(equalrect(&bounds, &u));
    EXPECT_FALSE(ptinrgn(Point{12, 2}, c));
    sectrgn(a, b, c);
    getregionbounds(c, &bounds);
    Rect s = rect(5, 5, 10, 10);
    EXPECT_TRUE(equalrect(&bounds, &s));
    diffrgn(a, b, c);
    EXPECT_TRUE(ptinrgn(Point{2, 2}, c));
    EXPECT_FALSE(ptinrgn(Point{7, 7}, c));
    Rect parts[4];
    EXPECT_EQ(getregionrects(c, parts, 4), 2);
    offsetrgn(c, 100, 0);
    EXPECT_TRUE(ptinrgn(Point{2, 102}, c));
    setemptyrgn(c);
    EXPECT_TRUE(emptyrgn(c));
    disposergn(a);
    disposergn(b);
    disposergn(c);

    Rect x = rect(0, 0, 10, 10), y = rect(10, 0, 20, 10), out;
    EXPECT_FALSE(sectrect(&x, &y, &out));
    EXPECT_TRUE(emptyrect(&out));
}

TEST(FontTable, NamesNumbersAndCharacterMaps)
{
    platforminit(nullptr, nullptr);
    int16_t n = -1;
    EXPECT_TRUE(getfnum("Monaco", &n));
    EXPECT_EQ(n, kFontMonaco);
    EXPECT_TRUE(getfnum("Courier", &n));
    EXPECT_EQ(n, kFontCourier);
    EXPECT_TRUE(isfixedfont(kFontCourier)); // a real Courier, or the fixed default
    EXPECT_FALSE(getfnum("No Such Font Anywhere", &n));
    EXPECT_EQ(n, 0);
    char name[64];
    getfontname(kFontMonaco, name, sizeof name);
    EXPECT_STREQ(name, "Monaco");
    int16_t own = registerfont("ISO Latin-1", "DejaVu Sans Mono", kCharsetLatin1);
    EXPECT_TRUE(getfnum("ISO Latin-1", &n));
    EXPECT_EQ(n, own);

    EXPECT_EQ(macromantounicode(0x8E), 0xE9u); // é
    EXPECT_EQ(macromantounicode(0xA5), 0x2022u);
    uint8_t b = 0;
    EXPECT_TRUE(unicodetomacroman(0x2122, &b));
    EXPECT_EQ(b, 0xAA);
    EXPECT_FALSE(unicodetomacroman(0x4E00, &b));
    for (int c = 0; c < 256; ++c) { // the map is a bijection
        ASSERT_TRUE(unicodetomacroman(macromantounicode(uint8_t(c)), &b));
        EXPECT_EQ(b, c);
    }
    EXPECT_EQ(charsetunicode(kCharsetLatin1, 0xE9), 0xE9u);
    EXPECT_EQ(charsetunicode(kCharsetDECGraphics, 'q'), 0x2500u);
    EXPECT_EQ(charsetunicode(kCharsetDECGraphics, 'x'), 0x2502u);
    EXPECT_EQ(charsetunicode(kCharsetDECGraphics, 'A'), uint32_t('A'));
}

// The clipboard's UTF-8 as Mac Roman with CR line ends: what Mac Roman has
// no byte for is a '?' there, kept beside the text with its place, and goes
// back to UTF-8 as itself.
TEST(ScrapText, CharactersBeyondMacRomanKeepTheirPlaces)
{
    const struct {
        const char* name;
        std::string utf8, mac;
        std::vector<ScrapWide> wide;
        std::string back;
    } cases[] = {
        {"Mac Roman only", "caf\u00e9\r\nok\n", "caf\x8e\rok\r", {}, "caf\u00e9\nok\n"},
        {"APL characters",
         "\u237a\u2373 x\n\u2395",
         "?? x\r?",
         {{0, 0x237A}, {1, 0x2373}, {5, 0x2395}},
         "\u237a\u2373 x\n\u2395"},
        {"after a CR LF", "a\r\n\u2374", "a\r?", {{2, 0x2374}}, "a\n\u2374"},
        {"beyond the BMP", "\U0001F600!", "?!", {{0, 0x1F600}}, "\U0001F600!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScrapWide> wide;
        EXPECT_EQ(scrapfromutf8(c.utf8, &wide), c.mac);
        ASSERT_EQ(wide.size(), c.wide.size());
        for (size_t i = 0; i < wide.size(); i++) {
            EXPECT_EQ(wide[i].at, c.wide[i].at);
            EXPECT_EQ(wide[i].code, c.wide[i].code);
        }
        EXPECT_EQ(scraptoutf8(c.mac.data(), int32_t(c.mac.size()), &wide), c.back);
    }
    // Without the characters kept, the stand-ins stay.
    EXPECT_EQ(scraptoutf8("??", 2), "??");
}

// A font with a character map of its own draws each code as the map's
// character, in the fixed-width family when it names none: its 'b' mapped to
// 'a' draws as Monaco's 'a', and its 'a' mapped to an APL alpha draws a
// glyph of its own, neither Monaco's 'a' nor a character without a glyph.
TEST_F(OffscreenPort, AFontOfAnOwnCharacterMapDrawsTheMapsCharacters)
{
    uint32_t map[256];
    for (int c = 0; c < 256; ++c)
        map[c] = macromantounicode(uint8_t(c));
    map['a'] = 0x237A;
    map['b'] = 'a';
    map['c'] = 0xE000; // a private-use code no font here draws
    const int16_t charset = registercharset(map);
    EXPECT_EQ(registercharset(map), charset) << "the same map twice is one charset";
    EXPECT_EQ(charsetunicode(charset, 'a'), 0x237Au);
    EXPECT_EQ(charsetunicode(charset, 'Z'), uint32_t('Z'));
    const int16_t own = registerfont("Own Map Test", "", charset);
    EXPECT_TRUE(isfixedfont(own));
    auto drawn = [&](int16_t font, char c) {
        Rect all = rect(0, 0, 100, 60);
        RGBColor paper = {0xFFFF, 0xFFFF, 0xFFFF}, ink = {0, 0, 0};
        rgbforecolor(&paper);
        paintrect(&all);
        rgbforecolor(&ink);
        textfont(font);
        textsize(12);
        moveto(4, 30);
        drawtext(&c, 0, 1);
        return snapshot();
    };
    const auto monacoa = drawn(kFontMonaco, 'a');
    EXPECT_EQ(drawn(own, 'b'), monacoa);
    const auto alpha = drawn(own, 'a');
    EXPECT_NE(alpha, monacoa);
    EXPECT_NE(alpha, drawn(own, 'c'));
    EXPECT_GT(std::count_if(alpha.begin(), alpha.end(), [](uint32_t p) { return p != white; }), 0) << "no ink";
}
