// What the window shows of a 3270 screen.  The visible text (field
// attributes, nulls and non-display fields blank) and each cell's 3270
// attribute word are written into the session's character screen, so the
// terminal's painter, selection, copy, scrollback and capture all work from
// the same export and never see a hidden field.  Rows are projected only when
// they changed.  The painter asks setscreenattr_qd for the font and colours
// of a 3270 word.
#include "tn3270/ibm.h"

#include "config/fonts.h"
#include "core/session.h"
#include "platform/qd.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <utility>

namespace {

const RGBColor black = {0, 0, 0};
const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};

} // namespace

IbmPaintColours ibmpaintcolours(uint16_t w, bool selected, bool extended, bool hostcolours, bool userback)
{
    IbmPaintColours c;
    const uint16_t display = w & kFaDisplay;
    const bool reverse = extended && (w & kCaReverse);
    if (extended && hostcolours) {
        c.fore = ibmgetcolor(w);
        c.back = userback ? int16_t(c.fore + 1) : ibmgetbackcolor(w);
        if (reverse)
            std::swap(c.fore, c.back);
        c.inverted = selected;
    } else {
        const int16_t offset = display == 0x04 ? 2 : display == kFaIntense ? 4 : display == kFaHidden ? 6 : 0;
        c.fore = int16_t(((w & kFaProtected) ? 8 : 0) + offset);
        c.back = int16_t(c.fore + 1);
        c.inverted = selected != reverse;
    }
    if (c.inverted) {
        c.fore = int16_t(c.fore + 32);
        c.back = int16_t(c.back + 32);
    }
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

void ibmshow(SessionRecord* s)
{
    if (!s || !s->ibm)
        return;
    IbmScreenBuffer& b = *s->ibm;
    ScreenBuffer& scr = s->term.screen;
    const bool fits = scr.screenchars && scr.screenattrs && scr.screenrows == b.rows &&
        uint32_t(scr.screencells) == b.cells;
    if (!fits)
        return;
    const uint16_t base = s->settings.ibm_basecolor;
    bool changed = false;
    for (uint32_t r = 0; r < b.rows; r++) {
        if (!b.rowdirty[r])
            continue;
        const uint32_t from = r * b.cols;
        ibmexport(b, emrowchars(scr, int32_t(r)), from, b.cols);
        int32_t fa = ibmfabefore(b, from);
        uint16_t f = ibmfieldword(b, fa, base);
        uint16_t* attrs = emrowattrs(scr, int32_t(r));
        for (uint32_t c = 0; c < b.cols; c++) {
            const uint32_t p = from + c;
            if (isfa(b.chars[p])) {
                // The attribute's own cell shows as a blank of the field's colours.
                f = ibmfieldword(b, int32_t(p), base);
                attrs[c] = uint16_t(f & ~(kCaHighlight | kCaGe));
            } else {
                attrs[c] = ibmcellword(b, p, f);
            }
        }
        scr.rowchanged[r] = 1;
        b.rowdirty[r] = 0;
        changed = true;
    }
    b.alldirty = 0;
    // The window service repaints marked rows once it sees the screen changed.
    if (changed) {
        if (s == emdp)
            modflg |= 1;
        else
            s->ctx.modflg |= 1;
    }
}
