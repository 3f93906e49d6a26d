// Screen painting: attribute words to fonts and colours, the run painter that
// redraws the marked rows, the single-cell painter, the bracket around every
// burst of drawing, the colour table and the start-up tables.
#include "terminal/paint.h"

#include "platform/cursors.h"

#include "config/fonts.h"
#include "core/session.h"
#include "platform/qd.h"
#include "terminal/ibmscreen.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Paints character cells by turning attribute words into a font, a face and two colours, and
// drawing neighbouring cells of one look as a single run. paintbuf walks the changed rows:
// rowbegin sets the row's place and size, paintcells gathers runs, endrun draws them and rowend
// undoes the double size. ch_draw_qd draws the one cell at the cursor position. Both work through
// the same file-level pen, scale and font state, so they cannot be nested. Drawing goes between
// emprep and emend, which set the port, the text mode and drawbackpaint. Colours come from a
// session table that colorupd fills.
uint16_t drawbackpaint = 1;
// Depth of open emprep brackets; emend takes one off.
uint16_t inemulator;
uint16_t emupdwait;
int16_t inprint;
uint32_t paintruns;
uint16_t usecolor2index;   // colours are drawn through the palette's second index
uint16_t expanddiacritics; // characters with diacritics are drawn expanded

namespace {

// Text scale over drawdenom, vertical first: {1, 2} is double width and {2, 2} double width and
// height.
Point drawnumer = {1, 1};
const Point drawdenom = {1, 1};
// The left edge and the baseline of the next text; mystdtext moves hloc on by what it drew.
int16_t hloc, vloc;
int16_t blankwidth;
// Zero-width characters gathered in the current run. They occupy a cell on the screen but do not
// move the pen, so endrun makes up that many blanks.
int16_t diacritics;
uint16_t dblattr;
// Set when glyphs must be placed cell by cell, because the font's widths do not match the cell or
// the line is double size.
uint16_t drawone;
uint16_t notfixedfont;
// The clip that cliptorow saved. There is one slot, so a second cliptorow before restorerowclip
// would lose the first clip.
RgnHandle soldclip;

const RGBColor black = {0, 0, 0};
const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
constexpr uint8_t blanks[256] = {
#define B8 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '
#define B64 B8, B8, B8, B8, B8, B8, B8, B8
    B64, B64, B64, B64
#undef B64
#undef B8
};

TermWindow& win()
{
    return emdp->term.win;
}

// The colour indexes of an attribute word (rules of the colour table); the
// combination index c of reverse, bold, blink and underline comes with it.
void colourindexes(const SessionRecord* s, uint16_t attr, int c, int16_t* f, int16_t* b)
{
    const TerminalState& t = s->term;
    const SessionSettings& set = s->settings;
    // Without host colours the combination index picks the pair: reverse 2 and bold 4 make c 6, so
    // the text has colour 6 and the background 7.
    if (!set.ousehostcolor) {
        *f = int16_t(c);
        *b = int16_t(c + 1);
        return;
    }
    // Text colours have even indexes and backgrounds odd ones. With fg 1 and bg 0, F is 2 and B is
    // 2 * 7 + 1 = 15.
    int fg = (attr >> 8) & 7, bg = (attr >> 11) & 7;
    int F = 2 * fg;
    int B = set.ousehostcoloruserback ? F + 1 : 2 * (7 - bg) + 1;
    bool rev = attr & kAttrReverse;
    if (!t.colour16) {
        if (attr & kAttrBold) {
            F += 16;
            if (!t.scoflags)
                B += 16;
        }
        if (rev) {
            // With scoflags, reverse moves the background to the other half of the table instead
            // of swapping; B 15 becomes 31, and 31 wraps to 15.
            if (t.scoflags)
                B = (B + 16) & 31;
            else
                std::swap(F, B);
        }
    } else {
        // In 16-colour mode these two bits choose the upper half for text and background
        // separately, and bold has no part in it.
        if (attr & 0x4000)
            F += 16;
        if (attr & 0x8000)
            B += 16;
        if (rev)
            std::swap(F, B);
    }
    *f = int16_t(F & 31);
    *b = int16_t(B & 31);
}

void setcolours(const RGBColor& fore, const RGBColor& back)
{
    rgbforecolor(&fore);
    rgbbackcolor(&back);
}

// Paints r in the port's background colour (a run's background).
void paintback(const Rect* r)
{
    RGBColor fore, back;
    getforecolor(&fore);
    getbackcolor(&back);
    // paintrect fills with the foreground colour, so the background colour is lent to it and the
    // foreground put back.
    rgbforecolor(&back);
    paintrect(r);
    rgbforecolor(&fore);
}

void cliptorow(int16_t top, int16_t bottom)
{
    RgnHandle now = newrgn();
    getclip(now);
    copyrgn(now, soldclip);
    Rect b;
    getregionbounds(now, &b);
    // Keeps the halves of double-height glyphs that lie outside this row from being drawn over its
    // neighbours.
    Rect row{top, win().textleft, bottom, b.right};
    RgnHandle r = newrgn();
    rectrgn(r, &row);
    sectrgn(now, r, r);
    setclip(r);
    disposergn(r);
    disposergn(now);
}

void restorerowclip()
{
    setclip(soldclip);
}

} // namespace

// ---- the colour mode and the session colour table ----

void colorupd()
{
    if (emdp)
        colorupd(emdp);
}

int32_t readcolormap()
{
    int32_t found = getcolormap();
    colorupd();
    return found;
}

void colorupd(SessionRecord* s)
{
    if (!s)
        return;
    TermWindow& w = s->term.win;
    const SessionSettings& c = s->settings;
    // Entries 0 to 31 are the colours and 32 to 63 their complements, which selected cells use by
    // adding 32. A 3270 session fills just the first 16 of each half.
    int n = s->ibm3270mode ? 16 : 32;
    for (int i = 0; i < n; i++) {
        RGBColor m = i < 16 ? c.palette1[i] : c.palette2[i - 16];
        w.colourtable[i] = m;
        w.colourtable[32 + i] = RGBColor{uint16_t(~m.red), uint16_t(~m.green), uint16_t(~m.blue)};
    }
    int16_t f, b;
    // The background of attribute 0 is what erasing uses: index 1 without host colours, or 15 with
    // them when the user's background is not kept.
    colourindexes(s, 0, 0, &f, &b);
    // A 3270 screen's blank cells have the background of an unprotected field.
    w.defaultback = s->ibm3270mode ? int16_t(1) : b;
}

void screencolours(const SessionRecord* s, RGBColor* fore, RGBColor* back)
{
    const TerminalState& t = s->term;
    if (!t.ansicolor) {
        *fore = t.screenreverse ? white : black;
        *back = t.screenreverse ? black : white;
        return;
    }
    int16_t f, b;
    colourindexes(s, 0, 0, &f, &b);
    *fore = s->term.win.colourtable[t.screenreverse ? s->term.win.defaultback : f];
    *back = s->term.win.colourtable[t.screenreverse ? f : s->term.win.defaultback];
}

void useqd(SessionRecord* s)
{
    if (!s)
        return;
    ScreenDrawTable& d = s->term.draw;
    d.screenupd = screen_upd_qd;
    d.updatewind = updatewind_qd;
    d.clearscr = clear_scr_qd;
    d.scrollup = scrollup_qd;
}

void testds(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    // Leaves the port on this window; testdsall saves and restores the port around its loop for
    // that reason.
    setport(getwindowport(s->termwindow));
    colorupd(s);
    useqd(s);
}

void testdsall()
{
    GrafPtr was;
    getport(&was);
    for (int i = 0; i < conncount; i++)
        if (conns[i]->termwindow)
            testds(conns[i]);
    setport(was);
}

// ---- attributes ----

int16_t setascattr_qd(uint16_t attr, uint16_t selected)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return 0;
    TermWindow& w = s->term.win;
    const TerminalState& t = s->term;
    notfixedfont = w.notfixed;
    bool inverse = selected;
    int c = 0;
    if (attr & kAttrReverse) {
        // With scoflags and colours, colourindexes does the reversal itself, so neither the index
        // nor the inverse flag changes here. Otherwise a selected reversed cell comes out plain,
        // which sets it apart from its neighbours.
        if (!(t.scoflags && t.ansicolor)) {
            inverse = !selected;
            c = 2;
        }
    }
    if (attr & kAttrBlink) {
        s->term.blinking = 1;
        c += 8;
    }
    uint8_t face = normal;
    if (attr & kAttrUnderline) {
        c += 16;
        if (s->settings.vtdounderline)
            face |= underline;
    }
    int16_t font = w.textfont;
    if (attr & kAttrBold) {
        c += 4;
        // Bold comes as a face of the text font or as a separate font. Either may break the cell
        // width, and then the run is drawn glyph by glyph.
        if (!w.boldnone) {
            if (w.boldfont == w.textfont) {
                face |= bold;
                // A bold face that keeps the cell width still draws in runs.
                notfixedfont |= w.boldfacefits ? 0 : 1;
            } else {
                font = w.boldfont;
                notfixedfont |= w.boldmismatch;
            }
        }
    }
    if (attr & kAttrVtFont) {
        font = (attr & kAttrBold) ? w.boldvtfont : w.vtfont;
        // A font other than the two known ones is measured at once; it has to be set in the port
        // before charwidth can answer for it.
        if (font != w.textfont && font != w.boldfont) {
            textfont(font);
            textface(face);
            if (charwidth('|') != fontwidth)
                notfixedfont = 1;
        }
    }
    drawone = dblattr ? 1 : notfixedfont;

    if (!t.ansicolor) {
        if (t.screenreverse)
            inverse = !inverse;
        if (inverse)
            setcolours(white, black);
        else
            setcolours(black, white);
        if (attr & kAttrInvisible) {
            RGBColor back;
            getbackcolor(&back);
            rgbforecolor(&back);
        }
    } else {
        int16_t f, b;
        colourindexes(s, attr, c, &f, &b);
        if (selected) {
            f = int16_t(f + 32);
            b = int16_t(b + 32);
        }
        if (t.screenreverse)
            std::swap(f, b);
        // Follows the screen-reverse swap so that hidden text takes the background really shown.
        if (attr & kAttrInvisible)
            f = b;
        w.drawfore = f;
        w.drawback = b;
        setcolours(w.colourtable[f], w.colourtable[b]);
    }
    textfont(font);
    textface(face);
    return inverse ? 4 : 0;
}

void paintface(int16_t font, uint8_t face, uint16_t notfixed)
{
    // Sets font and face for a caller that has chosen them itself, keeping the rule that a
    // double-size line is drawn cell by cell.
    notfixedfont = notfixed;
    drawone = dblattr ? 1 : notfixedfont;
    textfont(font);
    textface(face);
}

uint16_t blinkbit(const SessionRecord* s)
{
    // 3270 attribute words mark blinking with another bit, so callers must ask for the bit by
    // session.
    return s && s->ibm3270mode && s->ibm ? uint16_t(0x0020) : uint16_t(kAttrBlink);
}

// ---- drawing primitives of the screen model ----

void fillrect(const Rect* r)
{
    paintback(r);
}

void eraserect(const Rect* r)
{
    // Uses the screen's default background whatever colours the port has, unlike fillrect, and
    // restores the port's colours.
    SessionRecord* s = emdp;
    RGBColor fore, back;
    getforecolor(&fore);
    getbackcolor(&back);
    if (s && s->term.ansicolor)
        rgbforecolor(&s->term.win.colourtable[s->term.win.defaultback]);
    else
        rgbforecolor(s && s->term.screenreverse ? &black : &white);
    paintrect(r);
    rgbforecolor(&fore);
    rgbbackcolor(&back);
}

// ---- text ----

void mystdtext(uint16_t count, const uint8_t* text)
{
    if (!count)
        return;
    TermWindow& w = win();
    // The number of screen cells is kept apart, because expansion lengthens the text but not the
    // room it takes.
    const uint16_t cells = count;
    // Drawn expanded, each zero-width character takes a cell of its own: a
    // blank follows it, and no catch-up is owed after the run.
    std::vector<uint8_t> expanded;
    if (diacritics && expanddiacritics) {
        expanded.reserve(size_t(count) + size_t(diacritics));
        for (uint16_t i = 0; i < count; i++) {
            expanded.push_back(text[i]);
            if (w.zerowidth[text[i]])
                expanded.push_back(' ');
        }
        text = expanded.data();
        count = uint16_t(std::min<size_t>(expanded.size(), 0xFFFF));
        diacritics = 0;
    }
    if (drawone) {
        // Glyph by glyph, each centred in its cell.
        int16_t x = hloc;
        for (uint16_t i = 0; i < count; i++) {
            uint8_t c = text[i];
            moveto(int16_t(x + w.centring[c] * drawnumer.h), vloc);
            stdtext(1, &c, drawnumer, drawdenom);
            // A zero-width character leaves x where it is, so the next glyph shares its cell.
            if (!w.zerowidth[c])
                x = int16_t(x + blankwidth);
        }
    } else {
        moveto(hloc, vloc);
        stdtext(int16_t(count), text, drawnumer, drawdenom);
    }
    // A run of 5 cells with 1 zero-width character advances 4 cells; the fifth is made up by
    // endrun. After expansion diacritics is 0 and the advance is all 5.
    hloc = int16_t(hloc + blankwidth * (cells - diacritics));
}

bool chkinvert()
{
    const TerminalSelection& w = emdp->term.sel;
    if (!w.seldrawn)
        return false;
    const ScreenBuffer& sb = emdp->term.screen;
    int32_t sr = w.selstartrow, sc = w.selstartcol, er = w.selendrow, ec = w.selendcol;
    if (er < 0 || sr >= sb.screenrows)
        return false;
    // A selection that began above the screen covers it from the first cell; one that ends below
    // is cut to column 0 of the row after the last.
    if (sr < 0)
        sr = 0, sc = 0;
    if (er >= sb.screenrows)
        er = sb.screenrows, ec = 0;
    int32_t r = ypos, c = xpos;
    if (sr == er)
        return r == sr && c >= sc && c < ec;
    // The end column is excluded. From row 2 column 5 to row 4 column 3, row 3 is wholly inside
    // and row 4 up to column 2.
    return (r == sr && c >= sc) || (r > sr && r < er) || (r == er && c < ec);
}

namespace {

// One pass of paintbuf: the screen it draws and the row and run it is at.
struct Painting {
    SessionRecord* s = nullptr;
    uint8_t* text = nullptr;
    bool live = false; // the live screen, read through the row storage
    bool ibm = false;  // 3270 attribute words, drawn by their own rules
    uint16_t blink = 0;
    // Half-open: spanend is the first cell after the selection, and equal values mean none.
    int32_t spanstart = 0, spanend = 0; // the selection as a span of cells
    // The row being drawn.
    int16_t top = 0, bottom = 0;
    int32_t base = 0;
    const uint8_t* rowtext = nullptr;
    const uint16_t* attrs = nullptr;
    bool knownblank = false, drewrow = false;
    // The run of cells of one look being gathered.
    int32_t runstart = 0;
    uint16_t runattr = 0;
    bool runsel = false, runinverse = false;
    int32_t droppable = 0; // blanks at the run's end that need not be drawn
};

bool inspan(const Painting& p, int32_t cell)
{
    return cell >= p.spanstart && cell < p.spanend;
}

bool cellinverse(const Painting& p, uint16_t a, bool sel)
{
    // More than a question: setascattr_qd also sets the port's font, face and colours and drawone,
    // so the call belongs right before the run it describes.
    return (p.ibm ? int16_t(setscreenattr_qd(a, int16_t(sel))) : setascattr_qd(a, uint16_t(sel))) != 0;
}

// The selection as a span of cells, clipped to the screen.
void selectionspan(Painting& p, int16_t showselection)
{
    const ScreenBuffer& sb = p.s->term.screen;
    const TerminalSelection& sel = p.s->term.sel;
    if (showselection && sel.seldrawn && sel.selendrow >= 0 && sel.selstartrow < sb.screenrows) {
        int32_t sr = sel.selstartrow, sc = sel.selstartcol, er = sel.selendrow, ec = sel.selendcol;
        if (sr < 0)
            sr = 0, sc = 0;
        if (er >= sb.screenrows)
            er = sb.screenrows, ec = 0;
        // With 80 columns, row 2 column 5 to row 4 column 3 becomes 165 to 323, so one comparison
        // per cell is enough.
        p.spanstart = sc + sr * linelength;
        p.spanend = ec + er * linelength;
        if (p.spanend - p.spanstart < 1)
            p.spanstart = p.spanend = 0;
    }
}

// A row's place, text and line size (double width or height from its first attribute).
void rowbegin(Painting& p, int16_t row)
{
    SessionRecord* s = p.s;
    const TermWindow& w = s->term.win;
    ScreenBuffer& sb = s->term.screen;
    // On a row known to be blank, plain spaces may be left undrawn.
    p.knownblank = clrflg >= 2 || sb.rowblank[row];
    p.top = int16_t(w.texttop + row * w.cellheight);
    p.bottom = int16_t(p.top + w.cellheight);
    vloc = int16_t(p.bottom - w.baseline);
    hloc = w.textleft;
    p.base = row * linelength;
    p.rowtext = p.live ? emrowchars(sb, row) : p.text + p.base;
    p.attrs = p.live ? emrowattrs(sb, row) : sb.screenattrs + p.base;
    dblattr = (!s->ibm3270mode && !s->term.colour16) ? uint16_t(p.attrs[0] & kAttrLineMask) : 0;
    if (dblattr) {
        blankwidth = int16_t(w.dblwidth);
        drawone = 1;
        // A double-height line shows half of a glyph two cells tall. With cellheight 12 and
        // baseline 3 the normal baseline is 9 below the row's top; the upper half puts it at 18
        // and the lower half at 6, and the clip hides the rest.
        if (dblattr & kLineDoubleTop) {
            cliptorow(p.top, p.bottom);
            drawnumer = Point{2, 2};
            if (dblattr == kLineDoubleTop)
                vloc = int16_t(vloc + w.cellheight - w.baseline);
            else
                vloc = int16_t(vloc - w.baseline);
        } else {
            drawnumer = Point{1, 2};
        }
    }
    p.drewrow = false;
    p.runstart = 0;
    p.runattr = p.attrs[0];
    p.runsel = inspan(p, p.base);
    // Comes after dblattr is set, because the attribute setter derives drawone from it.
    p.runinverse = cellinverse(p, p.runattr, p.runsel);
    p.droppable = 0;
}

// Draws the run gathered up to the cell end: its background, its text less the
// blanks that need no drawing, then the blanks owed for zero-width characters.
void endrun(Painting& p, int32_t end)
{
    const TermWindow& w = p.s->term.win;
    int32_t cells = end - p.runstart;
    // Text drawn in copy mode brings its own background, so a fill is needed there just for glyphs
    // placed singly, which may not cover their cells.
    if (cells > 0 && (drawbackpaint || (drawone && (!p.knownblank || p.s->term.ansicolor)))) {
        Rect back{p.top, hloc, p.bottom, int16_t(hloc + cells * blankwidth)};
        fillrect(&back);
        p.drewrow = true;
    }
    int32_t drawn = cells - p.droppable;
    if (drawn > 0) {
        paintruns++;
        const uint8_t* from = p.rowtext + p.runstart;
        // In the hidden phase of blinking, spaces take the text's place, while the run keeps its
        // cells and background.
        if ((p.runattr & p.blink) && w.blinkphase)
            from = blanks;
        mystdtext(uint16_t(drawn), from);
        p.drewrow = true;
    }
    // The pen passes over the undrawn blanks. For 8 cells with 1 zero-width character and 3
    // droppable blanks it moves 4, then 3, then 1 for the blank owed.
    hloc = int16_t(hloc + p.droppable * blankwidth);
    if (diacritics) {
        uint16_t n = uint16_t(diacritics);
        // Cleared before the call, since mystdtext would otherwise subtract the count from its own
        // advance.
        diacritics = 0;
        mystdtext(n, blanks);
    }
    p.droppable = 0;
}

// The row's cells, cut into runs of one look.
void paintcells(Painting& p)
{
    const TermWindow& w = p.s->term.win;
    const bool ansicolor = p.s->term.ansicolor;
    for (int32_t col = 0; col < linelength; col++) {
        int32_t cell = p.base + col;
        uint16_t attr = p.attrs[col];
        bool sel = inspan(p, cell);
        if (col > p.runstart && (attr != p.runattr || sel != p.runsel)) {
            // The old run is drawn before cellinverse changes the port's colours and font, or it
            // would appear in the look of the next one.
            endrun(p, col);
            p.runstart = col;
            p.runattr = attr;
            p.runsel = sel;
            p.runinverse = cellinverse(p, attr, sel);
        }
        uint8_t ch = p.rowtext[col];
        bool skippable = (attr & 0xFF) == 0 && skiparr[ch];
        if (skippable) {
            // A blank can be left out when the screen already shows it: the row is blank, the cell
            // is not inverse, and any colour background is filled by endrun.
            if (p.knownblank && !p.runinverse && (!ansicolor || drawone))
                p.droppable++;
            else
                p.droppable = 0;
        } else if (p.droppable > 0) {
            // Up to 3 blanks (1 in print) are drawn along, sparing a new run. In "ab  cd" the run
            // goes on; with 5 blanks "ab" is drawn, the pen skips the gap and "cd" starts a run.
            if (!drawone && p.droppable <= (inprint ? 1 : 3)) {
                p.droppable = 0;
            } else {
                endrun(p, col);
                p.runstart = col;
                p.runinverse = cellinverse(p, attr, sel);
            }
        }
        // Counted after any endrun above, so that the character belongs to the run it starts.
        diacritics = int16_t(diacritics + w.zerowidth[ch]);
    }
    endrun(p, linelength);
}

// Back to single size after a double row; a row that drew is no longer known blank.
void rowend(Painting& p, int16_t row)
{
    if (dblattr) {
        if (dblattr & kLineDoubleTop)
            restorerowclip();
        drawnumer = Point{1, 1};
        blankwidth = int16_t(fontwidth);
        drawone = notfixedfont;
        dblattr = 0;
    }
    if (p.drewrow) {
        // clrflg vouches for all rows at once, so it falls with the first row drawn; later rows
        // then rely on their own rowblank.
        clrflg = 0;
        p.s->term.screen.rowblank[row] = 0;
    }
}

} // namespace

int32_t paintbuf(uint8_t* text, int16_t showselection, int16_t keepflags)
{
    SessionRecord* s = emdp;
    if (!text || !s || !s->termwindow)
        return 0;
    ScreenBuffer& sb = s->term.screen;
    Painting p;
    p.s = s;
    p.text = text;
    // The live screen's rows through the row storage; another text (a print
    // page) and the attribute words put in its place lie in screen order.
    p.live = text == sb.screenchars;
    // A 3270 screen holds 3270 attribute words, drawn by their own rules.
    p.ibm = s->ibm3270mode && s->ibm;
    p.blink = blinkbit(s);
    // The scale and pen state is shared with the single-cell painter, so each painting starts from
    // single size.
    drawnumer = Point{1, 1};
    blankwidth = int16_t(fontwidth);
    diacritics = 0;
    dblattr = 0;
    selectionspan(p, showselection);

    int16_t lastrow = std::min<int16_t>(s->term.win.lastvisiblerow, sb.lastrow);
    for (int16_t row = 0; row <= lastrow; row++) {
        // modflg of 2 or more redraws the screen regardless of the row marks.
        bool redraw = modflg >= 2 || sb.rowchanged[row];
        if (!redraw)
            continue;
        if (!keepflags)
            sb.rowchanged[row] = 0;
        rowbegin(p, row);
        paintcells(p);
        rowend(p, row);
    }
    textface(normal);
    setcolours(black, white);
    modflg = 0;
    return 0;
}

void ch_draw_qd(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow || !charp)
        return;
    TermWindow& w = s->term.win;
    int16_t top = int16_t(w.texttop + ypos * w.cellheight);
    int16_t bottom = int16_t(top + w.cellheight);
    vloc = int16_t(bottom - w.baseline);
    drawnumer = Point{1, 1};
    int16_t width = int16_t(fontwidth);
    bool selected = chkinvert();
    // The line size comes from the row's first cell, whatever column is being drawn.
    dblattr = s->term.colour16 ? 0 : uint16_t(emrowattrs(s->term.screen, ypos)[0] & kAttrLineMask);
    if (dblattr) {
        width = int16_t(w.dblwidth);
        cliptorow(top, bottom);
        if (dblattr & kLineDoubleTop) {
            drawnumer = Point{2, 2};
            vloc = int16_t(dblattr == kLineDoubleTop ? vloc + w.cellheight - w.baseline : vloc - w.baseline);
        } else {
            drawnumer = Point{1, 2};
        }
        drawone = 1;
    }
    setascattr_qd(attrib, selected);
    if (dblattr)
        drawone = 1;
    // Columns of a double-size line are counted in its wider cells, so the same xpos lies further
    // right.
    hloc = int16_t(w.textleft + xpos * width);
    blankwidth = width;
    if (drawone || drawbackpaint) {
        Rect back{top, hloc, bottom, int16_t(hloc + width)};
        fillrect(&back);
    }
    diacritics = w.zerowidth[c];
    uint16_t keep = drawone;
    drawone = 0; // one glyph: centred below, not glyph by glyph
    moveto(int16_t(hloc + (notfixedfont ? w.centring[c] * drawnumer.h : 0)), vloc);
    stdtext(1, &c, drawnumer, drawdenom);
    drawone = keep;
    diacritics = 0;
    clrflg = 0;
    s->term.screen.rowblank[ypos] = 0;
    if (dblattr) {
        restorerowclip();
        dblattr = 0;
        drawnumer = Point{1, 1};
        blankwidth = int16_t(fontwidth);
        drawone = notfixedfont;
    }
    setcolours(black, white);
    if (s->term.drawnow)
        flushportbuffer(getwindowport(s->termwindow));
}

// ---- the bracket around drawing ----

void emprep()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    setport(getwindowport(s->termwindow));
    inemulator++;
    // The bracket is counted but not prepared: the text mode and size stay as they were, and
    // emupdwait tells that the screen is waiting.
    if (s->term.updatewait) {
        emupdwait = 1;
        return;
    }
    emupdwait = s->settings.promptupdate ? 0 : 1;
    emcursoff();
    textsize(pointpixels(int16_t(s->term.win.fontsize)));
    // Copy mode replaces what lies under a glyph, so no background fill is needed. Or mode just
    // adds ink and would leave the old characters showing through, hence drawbackpaint.
    if (s->term.win.xfont && !inprint) {
        setantialias(false);
        textmode(srcCopy);
        drawbackpaint = 0;
    } else {
        textmode(srcOr);
        drawbackpaint = 1;
    }
    // The mouse bar is taken off before the cells under it change; inverting it later would mark
    // the new picture instead.
    if (s == keydp)
        emcurstrackoff();
}

void emend()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    emupdwait = 0;
    // The test keeps an unmatched emend from wrapping the unsigned count to 65535.
    if (inemulator)
        inemulator--;
    showcursor();
    if (s->term.win.xfont)
        setantialias(true);
    setcolours(black, white);
}

// ---- start-up tables ----

int32_t scrinit()
{
    std::memset(skiparr, 0, sizeof skiparr);
    // Codes 0, 32 and 255 show as blanks, so paintcells may leave them out.
    skiparr[0] = skiparr[32] = skiparr[255] = 1;
    // Made once and kept; cliptorow copies into it, so this must run before any double-size line
    // is painted.
    if (!soldclip)
        soldclip = newrgn();
    return 0;
}

void builddiacritics()
{
    TermWindow& w = win();
    // charwidth measures in the current port's font, so the session's port and font must be set
    // before the call. Codes outside 32 to 254 never count as zero-width.
    for (int c = 0; c < 256; c++)
        w.zerowidth[c] = (c >= 32 && c <= 254 && charwidth(uint8_t(c)) == 0) ? 1 : 0;
}
