// What the window shows of a 3270 screen.  The visible text (field
// attributes, nulls and non-display fields blank) and each cell's 3270
// attribute word are written into the session's character screen, so the
// terminal's painter, selection, copy, scrollback and capture all work from
// the same export and never see a hidden field.  Rows are projected only when
// they changed.  The font and colours of a 3270 word the painter takes from
// terminal/ibmscreen.cpp.
#include "tn3270/ibm.h"

#include "core/session.h"
#include "terminal/terminal.h"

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
