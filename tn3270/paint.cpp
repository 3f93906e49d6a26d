// What the window shows of a 3270 screen.  The visible text (field
// attributes, nulls and non-display fields blank) and its highlighting are
// written into the session's character screen, so the terminal's painter,
// selection, copy, scrollback and capture all work from the same export and
// never see a hidden field.  Rows are projected only when they changed.
#include "tn3270/ibm.h"

#include "core/session.h"
#include "terminal/screen.h"

#include <algorithm>

namespace {

uint16_t vtword(uint16_t w)
{
    uint16_t v = 0;
    if ((w & kFaDisplay) == kFaIntense)
        v |= kAttrBold;
    if (w & kCaReverse)
        v |= kAttrReverse;
    if (w & kCaUnderscore)
        v |= kAttrUnderline;
    if (w & kCaBlink)
        v |= kAttrBlink;
    return v;
}

} // namespace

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
    for (uint32_t r = 0; r < b.rows; r++) {
        if (!b.rowdirty[r])
            continue;
        const uint32_t from = r * b.cols;
        ibmexport(b, scr.screenchars + from, from, b.cols);
        int32_t fa = ibmfabefore(b, from);
        uint16_t f = ibmfieldword(b, fa, base);
        for (uint32_t c = 0; c < b.cols; c++) {
            const uint32_t p = from + c;
            if (isfa(b.chars[p]))
                f = ibmfieldword(b, int32_t(p), base);
            scr.screenattrs[p] = vtword(ibmcellword(b, p, f));
        }
        scr.rowchanged[r] = 1;
        b.rowdirty[r] = 0;
    }
    b.alldirty = 0;
}
