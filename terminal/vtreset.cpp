// Clearing the screen, the interpreter's initial state, full and soft reset,
// the screen size and the sideways shift.
#include "terminal/vtservices.h"
#include "terminal/vt.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstring>
#include <vector>

static TerminalState& term()
{
    return emdp->term;
}

static ScreenBuffer& scr()
{
    return emdp->term.screen;
}

const char vtclearstr[] = "\x1b[2J\x1b[;;H";

void vtclearscreen()
{
    if (!emdp->ibm_keymode)
        vtsavescreen();
    c19_blankmap(emrowchars(scr(), 0));
    emmarkall();
    if (term().pcansi)
        emsetcursor(0, term().originmode ? scr().scrolltop : 0);
    vtattribafterclear();
}

static uint8_t invokedset(uint8_t code)
{
    return (code == 1 || code == 14) ? 0 : code;
}

void vtinit(int32_t full)
{
    TerminalState& t = term();
    ScreenBuffer& s = scr();
    if (!s.tabstops)
        return;
    wrapped = 0;
    std::memset(s.tabstops, 0, linelength);
    for (int32_t col = 8; col <= 8 * (linelength / 8 - 1); col += 8)
        s.tabstops[col] = 1;
    s.scrolltop = 0;
    s.scrollbottom = uint16_t(s.lastrow);
    t.originmode = 0;
    vtclearparams();
    mode = kModeVt;
    inserton = 0;
    t.vtdisplayctl = 0;
    if (!full)
        return;
    attrib = sco_colordefault;
    t.erasemode = 1;
    const uint16_t keypad = emdp->settings.nvtkeypad;
    t.keypadappl = (keypad == 2 || keypad == 3) ? 1 : 0;
    t.cursorkeyfinal = (keypad == 2 || keypad == 4) ? 'O' : '[';
    t.newlinemode = 0;
    t.printscreenpage = 0;
    // Print screen covers the whole screen when the session asks for it; the host may change it.
    t.printfullscreen = emdp->settings.vtprintextent ? 1 : 0;
    t.sconormal = sco_colordefault;
    t.scoreverse = uint16_t(~sco_colordefault & 0x3F03);
    t.glshift = 0;
    t.singleshift = 0;
    std::memcpy(t.gsets, emdp->settings.gsetdefaults, sizeof t.gsets);
    charsetGL = invokedset(t.gsets[0]);
    charsetGR = invokedset(t.gsets[2]);
    vtfillnational();
}

int32_t vtscreenreset(uint16_t rows, uint16_t cols)
{
    if (emsetsize(rows, cols) != 0)
        return -1;
    c19_blankmap(emrowchars(scr(), 0));
    emmarkall();
    return 0;
}

// A new size that keeps what the screen shows, as a resized terminal does:
// rows that no longer fit above the cursor go into the scrollback, the rest
// stay in their places, cut or widened to the new columns.  The modes, the
// attribute and the character sets stay; the margins take the whole screen.
static int32_t vtscreenresize(uint16_t rows, uint16_t cols)
{
    ScreenBuffer& s = scr();
    vtleaveview();
    if (!s.screenchars || !emscreenlinear(emdp))
        return vtscreenreset(rows, cols);
    const int32_t oldrows = s.screenrows, oldcols = linelength;
    const int32_t curx = xpos, cury = ypos;
    const int32_t push = std::clamp(cury + 1 - int32_t(rows), 0, oldrows);
    std::vector<uint8_t> chars(s.screenchars, s.screenchars + s.screencells);
    std::vector<uint16_t> attrs(s.screenattrs, s.screenattrs + s.screencells);
    std::vector<uint8_t> tabs(s.tabstops, s.tabstops + oldcols);
    const uint16_t keepattrib = attrib, keeperase = term().erasemode, keepprint = term().printctl;
    const uint8_t keepgl = charsetGL, keepgr = charsetGR;
    const uint16_t keepmode = mode, keepinsert = inserton;
    const uint8_t keepwrapped = wrapped;
    for (int32_t r = 0; r < push; r++)
        vtsaveline(emrowchars(s, r), uint16_t(oldcols), 0);
    if (emsetsize(rows, cols) != 0)
        return -1;
    c19_blankmap(emrowchars(s, 0));
    const int32_t n = std::min<int32_t>(oldcols, cols);
    for (int32_t r = 0; r < rows && r + push < oldrows; r++) {
        std::memcpy(emrowchars(s, r), chars.data() + size_t(r + push) * oldcols, size_t(n));
        std::memcpy(emrowattrs(s, r), attrs.data() + size_t(r + push) * oldcols, size_t(n) * 2);
    }
    std::memcpy(s.tabstops, tabs.data(), size_t(n));
    for (int32_t col = oldcols; col <= 8 * (cols / 8 - 1); col++)
        s.tabstops[col] = col % 8 == 0;
    attrib = keepattrib;
    term().erasemode = keeperase;
    term().printctl = keepprint;
    charsetGL = keepgl;
    charsetGR = keepgr;
    mode = keepmode;
    inserton = keepinsert;
    emsetcursor(std::min<int32_t>(curx, cols - 1), std::clamp<int32_t>(cury - push, 0, rows - 1));
    wrapped = cols == oldcols ? keepwrapped : 0;
    selreset(emdp);
    emmarkall();
    return 0;
}

int32_t vt100reset()
{
    if (vtscreenreset(scr().screenrows, linelength) != 0) {
        vterror(288);
        return -1;
    }
    vtinit(1);
    return 0;
}

void vtsoftreset()
{
    vtinit(1);
    term().savedcursor = VtSavedCursor{};
    vtmode = kVtGround;
}

// A screen size the model can hold; a refused one is said on the status line.
static bool sizeallowed(uint16_t rows, uint16_t cols)
{
    if (rows < 1 || rows > kMaxScreenRows || cols < kMinScreenCols || int32_t(rows) * int32_t(cols) > kMaxScreenCells) {
        vterror(290);
        return false;
    }
    return true;
}

int32_t setvtsize(uint16_t rows, uint16_t cols)
{
    if (!sizeallowed(rows, cols))
        return -1;
    // The scrollback stays: its lines keep their width and show cut or blank beyond.
    if (vtscreenreset(rows, cols) != 0) {
        vterror(288);
        return -1;
    }
    // The session's size and its custom size follow.
    emdp->settings.screenrows = emdp->settings.olinecount = rows;
    emdp->settings.screencols = emdp->settings.olinelength = cols;
    vtinit(1);
    // The emulation reset that follows a new size leaves the session with VT
    // input (an H19 or VT52 interpreter would ignore everything in mode 9).
    term().input.str = vt100str;
    term().input.chr = vt100;
    vtwindowresized(0);
    return 0;
}

int32_t vtsetcolumns(uint16_t cols)
{
    const uint16_t keep = attrib;
    if (linelength == cols)
        return 0;
    int32_t result = 0;
    if (vtscreenreset(scr().screenrows, cols) != 0) {
        vterror(289);
        result = -1;
    } else {
        emdp->settings.screencols = cols;
        vtinit(0);
        vtwindowresized(1);
    }
    attrib = keep;
    return result;
}

void shiftscreen(int32_t n)
{
    if (n == 0 || !scr().screenchars)
        return;
    emmarkall();
    const int32_t len = linelength;
    const int32_t m = std::min<int32_t>(n < 0 ? -n : n, len);
    for (int32_t r = 0; r <= scr().lastrow; r++) {
        uint8_t* c = emrowchars(scr(), r);
        uint16_t* a = emrowattrs(scr(), r);
        const int32_t stay = len - m;
        if (n < 0) {
            std::memmove(c, c + m, size_t(stay));
            std::memmove(a, a + m, size_t(stay) * 2);
        } else {
            std::memmove(c + m, c, size_t(stay));
            std::memmove(a + m, a, size_t(stay) * 2);
        }
        // The freed cells hold stale copies: they are blanked even when guarded.
        emblankcells(r * len + (n < 0 ? stay : 0), m, 0, 0);
    }
}

int32_t vtresize(uint16_t rows, uint16_t cols)
{
    if (!sizeallowed(rows, cols))
        return -1;
    if (vtscreenresize(rows, cols) != 0) {
        vterror(288);
        return -1;
    }
    emdp->settings.screenrows = emdp->settings.olinecount = rows;
    emdp->settings.screencols = emdp->settings.olinelength = cols;
    vtwindowresized(0);
    return 0;
}
