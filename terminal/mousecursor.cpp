// The mouse cursor over session windows, and the bar that marks the cell
// under the mouse in a terminal's text.
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "platform/events.h"
#include "core/session.h"
#include "platform/cursors.h"
#include "platform/qd.h"
#include "terminal/paint.h"
#include "terminal/terminal.h"
#include "terminal/buttonbar.h"
#include "terminal/selection.h"

#include <algorithm>

// Chooses the cursor shape from the front window and the place of the mouse in it, and marks the
// cell under the mouse with a two-pixel inverted bar. maccursor does one pass: it reads the mouse,
// compares it with omouseloc, and hands text positions to emcurstrack, which moves the bar.
// trackon says that a bar stands and omouserect where, and both must match the screen because
// inverting again is what removes it. The remaining functions convert points between windows, the
// screen and character cells.
int16_t emcursoris;
Point mouseloc, omouseloc;
Rect mouserect, omouserect;
uint16_t trackon;
uint16_t usetextcursor;
static uint16_t wasinq3;

namespace {

int16_t textcursorkind(const SessionRecord* s)
{
    return s->kind == kConnEditOnly ? kCursorEdit : kCursorIBeam;
}

// Inverts the marked bar back, in its own window.
void removebar()
{
    // Without a standing bar the inversion would draw one instead of removing it.
    if (!trackon || !keydp || !keydp->termwindow)
        return;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(keydp->termwindow));
    RgnHandle clip = newrgn();
    getclip(clip);
    // The clip is opened wide because a narrower one would leave part of the bar inverted.
    Rect wide{-10000, -10000, 10000, 10000};
    cliprect(&wide);
    invertrect(&omouserect);
    setclip(clip);
    disposergn(clip);
    setport(was);
    trackon = 0;
}

void endpass(int16_t notrack)
{
    // The next pass measures movement against this point, so it is stored after the tracking is
    // done. emcursoris is 3 over the text, which keeps the bar; 0 and 2 mean the mouse is
    // elsewhere.
    omouseloc = mouseloc;
    if (emcursoris == 0 || emcursoris == 2) {
        if (!notrack)
            removebar();
    }
    if (emcursoris != 2 && wasinq3)
        wasinq3 = 0;
}

} // namespace

// Runs a conversion (or a reading) of a point in a window's port.
static Point inwindowport(WindowPtr w, Point p, void (*convert)(Point*))
{
    // The conversions work on the current port, so the window's port is set for the call and the
    // caller's put back.
    GrafPtr was;
    getport(&was);
    setport(getwindowport(w));
    convert(&p);
    setport(was);
    return p;
}

Point mouseinwindow(WindowPtr w)
{
    return inwindowport(w, Point{0, 0}, getmouse);
}

Point windowlocal(WindowPtr w, Point global)
{
    return inwindowport(w, global, globaltolocal);
}

Point windowtoglobal(WindowPtr w, Point local)
{
    return inwindowport(w, local, localtoglobal);
}

void emcurstrackoff()
{
    removebar();
}

void emcurstrackforget()
{
    // Inverts nothing, so it fits a bar whose pixels have already been painted over; otherwise the
    // bar would stay on the screen.
    trackon = 0;
}

int16_t emcurstrack(Point* mouse)
{
    SessionRecord* s = keydp;
    if (!s)
        return 0;
    const TermWindow& w = s->term.win;
    bool follows = s->settings.showcursorpos && s->settings.showxy;
    if (usetextcursor && !follows) {
        setcursorshape(textcursorkind(s));
        return 0;
    }
    // An unmoved mouse keeps the bar's state. The zero tests protect the remainders taken below.
    if ((mouse->h == omouseloc.h && mouse->v == omouseloc.v) || w.cellheight == 0 || fontwidth == 0)
        return int16_t(trackon);
    if (mouse->h < w.textleft || usetextcursor)
        setcursorshape(textcursorkind(s));
    int16_t dx = int16_t(std::max(0, mouse->h - w.textleft));
    Rect bar;
    // The bar takes the last two pixel rows of the cell. With texttop 20, cellheight 12 and the
    // mouse at 50, the cell starts at 44 and the bar at 50 - 6 + 10 = 54.
    bar.top = int16_t(mouse->v - ((mouse->v - w.texttop) % w.cellheight) + (w.cellheight - 2));
    bar.left = int16_t(dx - (dx % fontwidth) + w.textleft);
    if (trackon && bar.top == omouserect.top && bar.left == omouserect.left)
        return 1;
    if (follows) {
        getcontext(s);
        drawcursorpos();
    }
    if (usetextcursor)
        return 0;
    bar.bottom = int16_t(bar.top + 2);
    bar.right = int16_t(bar.left + fontwidth);
    // The old bar must go before omouserect is overwritten, since its removal inverts that
    // rectangle.
    removebar();
    if (!s->scrollbackview) {
        setcursorshape(kCursorCell);
        GrafPtr was;
        getport(&was);
        setport(getwindowport(s->termwindow));
        invertrect(&bar);
        setport(was);
        omouserect = bar;
        mouserect = bar;
        trackon = 1;
        return 1;
    }
    setcursorshape(textcursorkind(s));
    return 0;
}

// The mouse where the last input read put it: the pass's wait has just read
// the window system, and a pump here would cost every idle pass another one.
static Point mouseinfront(WindowPtr front)
{
    return windowlocal(front, currentmouse());
}

void maccursor(int16_t notrack)
{
    // While the program quits, the quit's own cursor (the watch) stays.
    if (mfbackground || appclosing)
        return;
    if (!keywindow || !keydp) {
        setcursorshape(kCursorArrow);
        return;
    }
    SessionRecord* s = keydp;
    WindowPtr front = frontwindow();
    if (!front) {
        emcursoris = 0;
        setcursorshape(kCursorArrow);
        endpass(notrack);
        return;
    }
    if (front == s->textwindow) {
        mouseloc = mouseinfront(front);
        emcursoris = 0;
        Rect pb;
        getportbounds(getwindowport(front), &pb);
        setcursorshape(ptinrect(mouseloc, &pb) ? textcursorkind(s) : int16_t(kCursorArrow));
        endpass(notrack);
        return;
    }
    if (front != s->termwindow) {
        endpass(notrack);
        return;
    }
    // Leaves before mouseloc and omouseloc change, so a move made during the wait still counts as
    // one afterwards.
    if (s->term.updatewait)
        return;
    mouseloc = mouseinfront(front);
    bool moved = mouseloc.h != omouseloc.h || mouseloc.v != omouseloc.v;
    if (moved)
        emcursoris = 0;
    const TermWindow& w = s->term.win;
    Rect pb;
    getportbounds(getwindowport(front), &pb);
    if (q3labdrawn) {
        // The label box is open: it follows the mouse, and closes when the mouse leaves it.
        if (moved)
            labelboxtrack(s, mouseloc);
        omouseloc = mouseloc;
        return;
    }
    if (!notrack && s->settings.drawq3controls && mouseloc.h >= 0 && mouseloc.h < w.textleft &&
        mouseloc.v >= w.texttop && mouseloc.v < pb.bottom - w.statusheight) {
        // A changed getpfkeyshift() asks for a new check even when the mouse stands still.
        if (moved || getpfkeyshift() != labelshift) {
            removebar();
            check3controls(mouseloc);
        }
        wasinq3 = 1;
        emcursoris = 2;
        omouseloc = mouseloc;
        return;
    }
    int16_t left = 0;
    bool intext = mouseloc.v > w.texttop && mouseloc.v < pb.bottom - w.statusheight && mouseloc.h >= left &&
        mouseloc.h < w.vscrollrect.left;
    if (intext) {
        if (!moved) {
            omouseloc = mouseloc;
            return;
        }
        emcursoris = 3;
        if (!bkrd_act) {
            if (s->scrollbackview) {
                setcursorshape(textcursorkind(s));
                if (!notrack)
                    removebar();
            }
            // emcurstrack compares with omouseloc too, so that must still hold the last pass's
            // point here; endpass updates it.
            if (!notrack)
                trackon = uint16_t(emcurstrack(&mouseloc));
        }
    } else {
        if (!moved) {
            omouseloc = mouseloc;
            return;
        }
        setcursorshape(kCursorArrow);
    }
    endpass(notrack);
}

void getmousexy(int32_t* col, int32_t* row)
{
    // The session with the keys comes first; the current one stands in when there is none.
    SessionRecord* s = keydp ? keydp : emdp;
    *col = *row = 0;
    if (!s || !s->termwindow)
        return;
    cellatpoint(s, mouseinwindow(s->termwindow), col, row);
}

void cellatpoint(SessionRecord* s, Point p, int32_t* col, int32_t* row)
{
    *col = *row = 0;
    if (!s)
        return;
    const TermWindow& w = s->term.win;
    // At least 1, so the divisions hold before any font is measured. Points outside the text give
    // the nearest edge cell: with textleft 10, cells 7 wide and 80 columns, h 30 gives column 2
    // and h 900 gives 127, cut to 79.
    int cw = std::max<int>(1, s->fontwidth), ch = std::max<int>(1, w.cellheight);
    // The current session's line length is the live global; the record's copy may be stale.
    const int cols = s == emdp ? linelength : s->ctx.linelength;
    *col = std::clamp<int32_t>((p.h - w.textleft) / cw, 0, std::max<int>(0, cols - 1));
    *row = std::clamp<int32_t>((p.v - w.texttop) / ch, 0, std::max<int>(0, s->term.screen.lastrow));
}
