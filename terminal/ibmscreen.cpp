// The terminal's reading of a 3270 screen: what the status bar shows of its
// typing and operator area, the font and colours its cells are painted in,
// and the window's cursor and context globals following it.
#include "terminal/ibmscreen.h"

#include "config/fonts.h"
#include "core/session.h"
#include "platform/qd.h"
#include "terminal/terminal.h"

#include <utility>

namespace {

// Turns 3270 attribute words into fonts and colours, and 3270 state into status bar values and
// cursor globals. setscreenattr_qd chooses the font and face, then takes colour-table entries from
// ibmpaintcolours in a colour window or uses these two constants otherwise. setibmcursor brings
// the cursor into range and has ibmmirror publish it before it works out row and column.
const RGBColor black = {0, 0, 0};
const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};

} // namespace

uint16_t ibmtypingattr(const SessionRecord* s)
{
    return s && s->ibm && s->ibm3270mode ? s->ibm->typingattr : 0;
}

bool ibmgetyping(const SessionRecord* s)
{
    return s && s->ibm && s->ibm3270mode && s->ibm->getyping;
}

// The first reason that applies wins: no connection, then the keyboard lock, then a refused
// character. *insert is written on every path, and the text is a literal the caller must not free.
const char* ibmoiatext(const SessionRecord* s, bool* insert)
{
    *insert = false;
    if (!s || !s->ibm)
        return "";
    const IbmScreenBuffer& b = *s->ibm;
    *insert = (b.flags & kIbmInsert) != 0;
    if (!s->connected)
        return "X Not connected";
    if (s->term.statusflags & kStatusKeyLock)
        return "X Waiting for the host";
    switch (b.inhibit) {
    case kInhibitProtected:
        return "X Protected field";
    case kInhibitNumeric:
        return "X Numeric field";
    case kInhibitFull:
        return "X Field full";
    default:
        return "";
    }
}

IbmPaintColours ibmpaintcolours(uint16_t w, bool selected, bool extended, bool hostcolours, bool userback)
{
    IbmPaintColours c;
    const uint16_t display = w & kFaDisplay;
    const bool reverse = extended && (w & kCaReverse);
    if (extended && hostcolours) {
        c.fore = ibmgetcolor(w);
        // Entries go in pairs here, the background right after its foreground.
        c.back = userback ? int16_t(c.fore + 1) : ibmgetbackcolor(w);
        // Host-coloured reverse swaps the two entries, so selecting such a cell still shows as a
        // separate change.
        if (reverse)
            std::swap(c.fore, c.back);
        c.inverted = selected;
    } else {
        const int16_t offset = display == 0x04 ? 2 : display == kFaIntense ? 4 : display == kFaHidden ? 6 : 0;
        // Word 0x0A (protected, intense) gives 8 + 4 = 12 and background 13, or 44 and 45 when
        // selected.
        c.fore = int16_t(((w & kFaProtected) ? 8 : 0) + offset);
        c.back = int16_t(c.fore + 1);
        // Selection and reverse cancel out: a selected reverse cell is drawn as a plain one.
        c.inverted = selected != reverse;
    }
    if (c.inverted) {
        c.fore = int16_t(c.fore + 32);
        c.back = int16_t(c.back + 32);
    }
    // Must stay after the swap and the offset of 32, so that a hidden cell remains invisible when
    // reversed or selected.
    if (display == kFaHidden)
        c.fore = c.back;
    return c;
}

int32_t setscreenattr_qd(uint16_t w, int16_t selected)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return 0;
    TermWindow& win = s->term.win;
    const bool extended = s->ibm && s->ibm->extended;
    int16_t font = win.textfont;
    uint16_t notfixed = win.notfixed;
    uint8_t face = normal;
    const uint16_t display = w & kFaDisplay;
    // Intensity is shown by the bold face when there is no separate bold font, otherwise by
    // switching to that font.
    if (display == kFaIntense && !win.boldnone) {
        if (win.boldfont == win.textfont) {
            face |= bold;
            notfixed |= win.boldfacefits ? 0 : 1;
        } else {
            font = win.boldfont;
            notfixed |= win.boldmismatch;
        }
    }
    // A character of the graphic-escape set holds the APL font's own code:
    // it is drawn in that font with extended attributes or without.
    if ((w & kCaGe) && aplfont > 0)
        font = aplfont, notfixed = 1;
    // Used only without colour; ibmpaintcolours reads the reverse bit from the word itself.
    bool reverse = false;
    if (extended) {
        if (w & kCaBlink)
            s->term.blinking = 1;
        reverse = w & kCaReverse;
        if (w & kCaUnderscore)
            face |= underline;
    }
    paintface(font, face, notfixed);
    bool inverted;
    if (s->term.ansicolor) {
        const SessionSettings& set = s->settings;
        IbmPaintColours c = ibmpaintcolours(w, selected, extended, set.ousehostcolor, set.ousehostcoloruserback);
        inverted = c.inverted;
        win.drawfore = c.fore;
        win.drawback = c.back;
        rgbforecolor(&win.colourtable[c.fore & 63]);
        rgbbackcolor(&win.colourtable[c.back & 63]);
    } else {
        inverted = (selected != 0) != reverse;
        rgbforecolor(inverted ? &white : &black);
        rgbbackcolor(inverted ? &black : &white);
        if (display == kFaHidden)
            rgbforecolor(inverted ? &black : &white);
    }
    return inverted ? 4 : 0;
}

// The pointers lead into the storage of chars, so this must run again after ibmbufmake, which may
// move it. The globals change only for the current session, its saved context always. An
// out-of-range cursor is published as cell 0 without changing the record.
void ibmmirror(SessionRecord* s, IbmScreenBuffer& b)
{
    uint8_t* first = b.chars.data();
    if (s == emdp) {
        scr_map = first;
        smap_end = first + b.cells;
        cursor_ptr = first + (b.cursor < b.cells ? b.cursor : 0);
    }
    s->ctx.scr_map = first;
    s->ctx.smap_end = first + b.cells;
    s->ctx.cursor_ptr = first + (b.cursor < b.cells ? b.cursor : 0);
}

void setibmcursor()
{
    SessionRecord* s = emdp;
    if (!s || !s->ibm)
        return;
    IbmScreenBuffer& b = *s->ibm;
    if (b.cursor >= b.cells)
        b.cursor = 0;
    ibmmirror(s, b);
    // With 80 columns, cursor 1000 is column 40 of row 12, both counted from 0.
    xpos = uint16_t(b.cursor % b.cols);
    ypos = uint16_t(b.cursor / b.cols);
    // The position above is kept up even when nothing can be drawn yet.
    if (s->termwindow && s->term.screen.screenchars && !s->term.updatewait) {
        setcursor();
        // The status bar's row and column follow the 3270 cursor (unless they follow the mouse).
        if (!s->settings.showxy)
            drawcursorpos();
    }
}
