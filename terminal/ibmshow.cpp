// The 3270 screen of a session: made when it enters 3270 mode, reset,
// and what the window shows of it.  The visible text (field
// attributes, nulls and non-display fields blank) and each cell's 3270
// attribute word are written into the session's character screen, so the
// terminal's painter, selection, copy, scrollback and capture all work from
// the same export and never see a hidden field.  Rows are projected only when
// they changed.  The font and colours of a 3270 word the painter takes from
// terminal/ibmscreen.cpp.
#include "terminal/ibmscreen.h"

#include "config/sessionconfig.h"
#include "core/session.h"
#include "terminal/line25.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "terminal/vtservices.h"

#include <new>

namespace {

struct ModelSize {
    uint16_t rows, cols;
};

ModelSize modelsize(const SessionRecord* s)
{
    ModelSize m;
    ibmmodelsize(s, s->ibmmodelindex, &m.rows, &m.cols);
    return m;
}

} // namespace

void ibmreadsettings(SessionRecord* s, IbmScreenBuffer& b)
{
    if (s == emdp) {
        b.out = translateoutput ? translateoutput : ebctoasc;
        b.in = translateinput ? translateinput : asctoebc;
        uint8_t n = ibmnull < 0x20 ? kNullCell : ibmnull;
        if (n != b.nullcell) {
            for (uint32_t p = 0; p < b.cells; p++)
                if (b.chars[p] == b.nullcell)
                    b.chars[p] = n;
            b.nullcell = n;
        }
    }
    b.nofallback = s->settings.ibm_nofallback ? 1 : 0;
    b.nullsareblanks = s->settings.nullsareblanks ? 1 : 0;
    b.userback = s->settings.ousehostcoloruserback ? 1 : 0;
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

void ibmrefresh(SessionRecord* s)
{
    if (!s || !s->ibm)
        return;
    ibmmarkall(*s->ibm);
    ibmshow(s);
}

int32_t ibm_make()
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    const ModelSize m = modelsize(s);
    IbmScreenBuffer* b = s->ibm;
    if (!b) {
        b = new (std::nothrow) IbmScreenBuffer;
        if (!b) {
            prerr25("3270: not enough memory for the screen");
            return -1;
        }
        s->ibm = b;
    }
    ibmreadsettings(s, *b);
    if (ibmbufmake(*b, m.rows, m.cols, s->settings.ibm_extended != 0) != 0) {
        delete b;
        s->ibm = nullptr;
        prerr25("3270: not enough memory for the screen");
        return -1;
    }
    b->fadisplaymask = s->settings.ocolor ? 0x1E : 0x0C;
    vtattrsize = b->extended ? 2 : 0;
    ibmmirror(s, *b);
    if (s->term.screen.screenchars && (s->term.screen.screenrows != b->rows || linelength != b->cols)) {
        scrollclear();
        if (vtscreenreset(b->rows, b->cols) != 0) {
            delete b;
            s->ibm = nullptr;
            prerr25("3270: not enough memory for the screen");
            return -1;
        }
        if (s->termwindow)
            vtwindowresized(0);
    }
    ibmshow(s);
    return 0;
}

void ibm3270reset()
{
    SessionRecord* s = emdp;
    if (!s || !s->ibm)
        return;
    IbmScreenBuffer& b = *s->ibm;
    ibmresetstate(b);
    ibmerase(b);
    ibmmirror(s, b);
    ibmshow(s);
}
