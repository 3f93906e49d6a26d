// Selection in a terminal window: the cells, the rectangles that draw them by
// inversion, Shift-click and drag steps, the mouse-down dispatcher and the
// click tracking inside the text.
#include "terminal/selection.h"

#include "config/globalconfig.h"
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "core/timer.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/scrap.h"
#include "terminal/buttonbar.h"
#include "terminal/chrome.h"
#include "terminal/copy.h"
#include "terminal/keyout.h"
#include "terminal/paint.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

int16_t clickdelay;
uint16_t doubleclick;
// The session whose single click waits on the click timer.
static SessionRecord* clicksession;
extern uint16_t usetextcursor;
TimerRecord* singleclicktm;

namespace {

// The click timer's callback: the click stood alone.
void clickalone(intptr_t session)
{
    term_actions.clicked(reinterpret_cast<SessionRecord*>(session), 1);
}

struct Cell {
    int32_t row, col;
};

bool before(Cell a, Cell b)
{
    return a.row < b.row || (a.row == b.row && a.col < b.col);
}

bool same(Cell a, Cell b)
{
    return a.row == b.row && a.col == b.col;
}

TerminalSelection& cur()
{
    return emdp->term.sel;
}

Cell startof(const TerminalSelection& s)
{
    return {s.selstartrow, s.selstartcol};
}

Cell endof(const TerminalSelection& s)
{
    return {s.selendrow, s.selendcol};
}

int16_t cellwidth(const SessionRecord* s)
{
    return int16_t(s == emdp ? fontwidth : s->fontwidth);
}

int32_t columns(const SessionRecord* s)
{
    return s == emdp ? linelength : s->ctx.linelength;
}

// The bottom of the text as shown: the text area, cut by the status bar.
int16_t textareabottom(const SessionRecord* s)
{
    const TermWindow& w = s->term.win;
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    return int16_t(std::min<int>(w.textbottom, pb.bottom - w.statusheight));
}

// First, middle and last rectangles of the cells from a to b (rows already
// clipped as each caller wants); a row of -1 puts the first above the text.
void rectsfor(const SessionRecord* s, Cell a, Cell b, SelectionRects* r)
{
    const TermWindow& w = s->term.win;
    const int32_t ch = w.cellheight, cw = cellwidth(s);
    auto y = [&](int32_t row) { return int16_t(w.texttop + row * ch); };
    auto x = [&](int32_t col) { return int16_t(w.textleft + col * cw); };
    *r = SelectionRects{};
    if (a.row != b.row) {
        r->firstrect = Rect{y(a.row), x(a.col), int16_t(y(a.row) + ch), w.textright};
        r->firstvalid = 1;
        if (b.row - a.row - 1 > 0) {
            r->middlerect = Rect{y(a.row + 1), w.textleft, y(b.row), w.textright};
            r->middlevalid = 1;
        }
        r->lastrect = Rect{y(b.row), w.textleft, int16_t(y(b.row) + ch), x(b.col)};
        r->lastvalid = 1;
    } else if (a.col != b.col) {
        r->firstrect = Rect{y(a.row), x(std::min(a.col, b.col)), int16_t(y(a.row) + ch), x(std::max(a.col, b.col))};
        r->firstvalid = 1;
    }
}

void computerects(SessionRecord* s)
{
    TerminalSelection& sel = s->term.sel;
    sel.rects = SelectionRects{};
    const int32_t rows = s->term.screen.screenrows;
    Cell a = startof(sel), b = endof(sel);
    if (a.row < 0)
        a.row = -1;
    if (b.row < 0 || a.row >= rows || !s->termwindow)
        return;
    if (b.row > rows - 1) {
        b.row = rows - 1;
        b.col = columns(s);
    }
    rectsfor(s, a, b, &sel.rects);
}

// Inverts a rectangle of the session's text, kept inside the text area.
bool invertintext(SessionRecord* s, Rect r)
{
    const TermWindow& w = s->term.win;
    r.top = std::max(r.top, w.texttop);
    r.bottom = std::min(r.bottom, textareabottom(s));
    r.left = std::max(r.left, w.textleft);
    r.right = std::min(r.right, w.textright);
    if (r.top >= r.bottom || r.left >= r.right)
        return false;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->termwindow));
    RgnHandle clip = newrgn();
    getclip(clip);
    Rect wide{-32000, -32000, 32000, 32000};
    cliprect(&wide);
    invertrect(&r);
    setclip(clip);
    disposergn(clip);
    setport(was);
    return true;
}

bool invertrects(SessionRecord* s, const SelectionRects& r)
{
    bool any = false;
    if (r.firstvalid)
        any |= invertintext(s, r.firstrect);
    if (r.middlevalid)
        any |= invertintext(s, r.middlerect);
    if (r.lastvalid)
        any |= invertintext(s, r.lastrect);
    return any;
}

// Inverts what differs between two selections: for any two runs of cells
// that is the run between the two smaller ends and the run between the two
// larger ones.
void invertchange(Cell olds, Cell olde, Cell news, Cell newe)
{
    Cell p[4] = {olds, olde, news, newe};
    std::sort(p, p + 4, before);
    if (!same(p[0], p[1]))
        selextend(p[0].row, p[0].col, p[1].row, p[1].col);
    if (!same(p[2], p[3]))
        selextend(p[2].row, p[2].col, p[3].row, p[3].col);
}

void setselectionends(Cell a, Cell b)
{
    selset(a.row, a.col, b.row, b.col);
}

} // namespace

// ---- primitives ----

int32_t selset(int32_t startrow, int32_t startcol, int32_t endrow, int32_t endcol)
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    TerminalSelection& sel = s->term.sel;
    sel.selstartrow = startrow;
    sel.selstartcol = startcol;
    sel.selendrow = endrow;
    sel.selendcol = endcol;
    selclamp(s);
    sel.selpresent = 1;
    computerects(s);
    return sel.selendrow < 0 ? -1 : 0;
}

void selinvert(SessionRecord* s)
{
    if (!s)
        return;
    computerects(s);
    if (!s->termwindow)
        return;
    if (invertrects(s, s->term.sel.rects))
        s->term.sel.seldrawn = 1;
}

void selreset(SessionRecord* s)
{
    if (!s)
        return;
    TerminalSelection& sel = s->term.sel;
    if (sel.seldrawn && s->termwindow) {
        computerects(s);
        invertrects(s, sel.rects);
    }
    sel.selpresent = 0;
    sel.seldrawn = 0;
    sel.rects = SelectionRects{};
    sel.selstartrow = sel.selendrow;
    sel.selstartcol = sel.selendcol;
}

void selextend(int32_t startrow, int32_t startcol, int32_t endrow, int32_t endcol)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    const int32_t rows = s->term.screen.screenrows;
    if (startrow >= rows || endrow < 0)
        return;
    Cell a{startrow, startcol}, b{endrow, endcol};
    if (a.row < 0)
        a = Cell{0, 0};
    if (b.row > rows - 1)
        b = Cell{rows - 1, columns(s)};
    SelectionRects r;
    rectsfor(s, a, b, &r);
    invertrects(s, r);
    s->term.sel.seldrawn = 1;
}

void selmake(int32_t row, int32_t col)
{
    TerminalSelection& sel = cur();
    sel.selanchorrow = sel.selstartrow;
    sel.selanchorcol = sel.selstartcol;
    Cell anchor{sel.selanchorrow, sel.selanchorcol}, c{row, col};
    if (before(c, anchor))
        setselectionends(c, anchor);
    else
        setselectionends(anchor, c);
    selinvert(emdp);
}

void seladd(int32_t row, int32_t col)
{
    TerminalSelection& sel = cur();
    const Cell s = startof(sel), e = endof(sel), c{row, col};
    Cell ns = s, ne = e, anchor;
    const bool onerow = s.row == e.row;
    if (c.row < s.row || (onerow && c.row == s.row && c.col < s.col)) {
        ns = c;
        anchor = e;
    } else if (c.row > e.row) {
        ne = c;
        anchor = s;
    } else if (!onerow && c.row == s.row) {
        if (c.col < s.col) {
            ns = c;
            anchor = e;
        } else if (c.col == s.col) {
            anchor = e;
        } else {
            ne = c;
            anchor = s;
        }
    } else {
        ne = c;
        anchor = s;
    }
    if (before(ne, ns))
        std::swap(ns, ne);
    sel.selanchorrow = anchor.row;
    sel.selanchorcol = anchor.col;
    invertchange(s, e, ns, ne);
    setselectionends(ns, ne);
}

void selmove(int32_t row, int32_t col)
{
    TerminalSelection& sel = cur();
    const Cell s = startof(sel), e = endof(sel), anchor{sel.selanchorrow, sel.selanchorcol}, c{row, col};
    bool fixed = same(anchor, s) || same(anchor, e);
    if (!fixed && sel.selwordmode)
        fixed = same(anchor, Cell{sel.wordstartrow, sel.wordstartcol}) ||
            same(anchor, Cell{sel.wordendrow, sel.wordendcol});
    if (!fixed)
        return;
    Cell ns = anchor, ne = c;
    if (before(ne, ns))
        std::swap(ns, ne);
    invertchange(s, e, ns, ne);
    setselectionends(ns, ne);
}

void selclamp(SessionRecord* s)
{
    if (!s)
        return;
    TerminalSelection& sel = s->term.sel;
    const int32_t top = -s->term.scroll.view;
    const int32_t bottom = int32_t(s->term.screen.screenrows) + (s->term.scroll.lines - s->term.scroll.view);
    const int32_t cols = columns(s);
    auto clamp = [&](int32_t& row, int32_t& col) {
        if (row < top) {
            row = top;
            col = 0;
        } else if (row > bottom) {
            row = bottom;
            col = 0;
        }
        col = std::clamp(col, 0, std::max(cols, 0));
    };
    clamp(sel.selstartrow, sel.selstartcol);
    clamp(sel.selendrow, sel.selendcol);
    clamp(sel.selanchorrow, sel.selanchorcol);
    clamp(sel.wordstartrow, sel.wordstartcol);
    clamp(sel.wordendrow, sel.wordendcol);
}

bool selnotempty(const SessionRecord* s)
{
    const TerminalSelection& sel = s->term.sel;
    return sel.selpresent && (sel.selstartrow != sel.selendrow || sel.selstartcol != sel.selendcol);
}

// ---- the mouse-down dispatcher ----

namespace {

// The window pop-up button's list of sessions; the one chosen comes forward.
void windowpopup(SessionRecord* s, ControlHandle button)
{
    std::vector<std::string> titles;
    std::vector<WindowPtr> windows;
    for (int i = 0; i < conncount; i++) {
        SessionRecord* t = conns[i];
        WindowPtr w = t->textwindowmode && t->textwindow ? t->textwindow : t->termwindow;
        if (!w)
            continue;
        char title[256];
        getwtitle(w, title, sizeof title);
        titles.push_back(title[0] ? title : " "); // "-" would be a separator
        windows.push_back(w);
    }
    if (titles.empty())
        return;
    std::vector<const char*> items;
    for (const std::string& t : titles)
        items.push_back(t.c_str());
    Rect b;
    getcontrolbounds(button, &b);
    Point at{b.bottom, b.left};
    at = windowtoglobal(s->termwindow, at);
    int16_t chosen = contextmenuselect(at, items.data(), int16_t(items.size()));
    if (chosen > 0 && size_t(chosen) <= windows.size() && windowexists(windows[size_t(chosen - 1)]))
        selectwindow(windows[size_t(chosen - 1)]);
}

} // namespace

void emmouseclick(Point* where)
{
    SessionRecord* s = keydp;
    if (!s || invalidconn(s) || !s->termwindow || !where)
        return;
    if (cupdatewait(s) || bkrd_act)
        return;
    const TermWindow& w = s->term.win;
    if (where->v < w.texttop)
        return; // the strip's own fields are the chrome's
    ControlHandle c = nullptr;
    int16_t part = findcontrol(*where, s->termwindow, &c);
    if (!c) {
        Rect pb;
        getportbounds(getwindowport(s->termwindow), &pb);
        Point p = mouseinwindow(s->termwindow);
        if (p.v >= pb.bottom - w.statusheight)
            return;
        if (p.h < w.vscrollrect.left)
            h19curset();
        return;
    }
    getcontext(s);
    if (c == w.popup) {
        if (trackcontrol(c, *where, nullptr))
            windowpopup(s, c);
        if (invalidconn(s) == 0 && s->termwindow)
            drawpopupwindowborder(s, 0);
        return;
    }
    emscrollclick(c, *where, part);
}

// ---- click tracking ----

namespace {

bool shiftonly()
{
    return (myEvent.modifiers & (shiftKey | cmdKey | optionKey | controlKey)) == shiftKey;
}

// One step of the drag of a double-clicked word or line: the whole word
// stays selected whichever way the mouse goes.
void wordextend(TerminalSelection& sel, Cell c, int& d)
{
    const Cell ws{sel.wordstartrow, sel.wordstartcol}, we{sel.wordendrow, sel.wordendcol};
    auto anchorat = [&](Cell a) {
        sel.selanchorrow = a.row;
        sel.selanchorcol = a.col;
    };
    if (before(c, ws)) {
        if (d == 1) {
            anchorat(ws);
            selmove(we.row, we.col);
        }
        anchorat(we);
        selmove(c.row, c.col);
        d = 2;
    } else if (before(we, c)) {
        if (d == 2) {
            anchorat(we);
            selmove(ws.row, ws.col);
        }
        anchorat(ws);
        selmove(c.row, c.col);
        d = 1;
    } else {
        if (d == 1) {
            anchorat(ws);
            selmove(we.row, we.col);
        } else if (d == 2) {
            anchorat(we);
            selmove(ws.row, ws.col);
        }
        d = 0;
    }
}

// Scrolls the view while a drag reaches past the text; true when it moved.
bool dragscroll(SessionRecord* s, int16_t part)
{
    hidecursor();
    emscrollhandler_proc(s->term.win.vscroll, part);
    showcursor();
    return scrollresult != 0;
}

// A click in the text, from the press through the drag to the release.
struct Click {
    SessionRecord* s = nullptr;
    bool option = false;  // Option held: the click may mean column 0
    bool waiting = false; // the window's update was still to come at the press
    Point p0{};           // where the button went down
    int32_t row = 0, col = 0;
    bool changed = false, moved = false;
    int d = 0; // which way a word drag last went from the word: 0 inside, 1 after, 2 before
};

// The press: where it is, and what a control click or a double click makes of it.
// False when that is all the click does.
bool clickpress(Click& k)
{
    SessionRecord* s = k.s;
    TerminalSelection& sel = s->term.sel;
    k.option = (myEvent.modifiers & optionKey) != 0;
    // The click is where the button went down: a loaded machine may come to
    // it after the pointer has moved on, or after the button has come up.
    // A press in the key-label margin was followed there until it left the
    // margin; what is left of it starts where the pointer is now.
    k.p0 = windowlocal(s->termwindow, myEvent.where);
    if (inlabelmargin(s, k.p0))
        k.p0 = mouseinwindow(s->termwindow);
    cellatpoint(s, k.p0, &k.col, &k.row);
    if (myEvent.modifiers & controlKey) {
        term_actions.actionmade({.s = emdp, .a = {'A', 'S'}});
        return false;
    }
    if (globalsettings.clickposition && k.option)
        k.col = 0;
    sel.selclickpending = 1;
    k.waiting = cupdatewait(s) != 0;
    if (doubleclick && same(Cell{k.row, k.col}, Cell{sel.lastclickrow, sel.lastclickcol})) {
        if (singleclicktm)
            tm_clear(singleclicktm);
        term_actions.clicked(s, 2);
        if (invalidconn(s))
            return false;
        getcontext(s);
        waitticks(10);
    } else {
        doubleclick = 0;
    }
    sel.lastclickrow = int16_t(k.row);
    sel.lastclickcol = int16_t(k.col);
    if (!shiftonly() && clickdelay > 0)
        waitticks(uint32_t(clickdelay));
    scrolldelay = 0;
    scrolldelayticks = 30;
    if (doubleclick && !stilldown()) {
        // The word or line a quick double click chose goes to the primary selection, as a drag's does.
        if (selnotempty(s))
            selectiontoprimary(s);
        return false;
    }
    return true;
}

// The press's own effect on the selection, made once the drag starts being followed.
void clickpending(Click& k)
{
    TerminalSelection& sel = k.s->term.sel;
    const Cell click{k.row, k.col};
    if (!shiftonly() && !(doubleclick && sel.selwordmode)) {
        selreset(k.s);
        sel.selstartrow = sel.selendrow = k.row;
        sel.selstartcol = sel.selendcol = k.col;
        sel.selwordmode = 0;
    } else {
        if (!k.waiting && trackon)
            emcurstrackoff();
        if (!sel.selpresent)
            selmake(k.row, k.col);
        else if (doubleclick && !before(click, startof(sel)) && !before(endof(sel), click))
            ;
        else
            seladd(k.row, k.col);
        k.changed = true;
    }
    sel.selclickpending = 0;
}

// The cell under the pointer at p, scrolling when the drag reaches past the text;
// true when the view moved or the cell was pinned to an edge.
bool dragcell(Click& k, Point p, int32_t& r, int32_t& c)
{
    SessionRecord* s = k.s;
    const TermWindow& w = s->term.win;
    const int32_t rows = s->term.screen.screenrows;
    r = (p.v - w.texttop) / int32_t(w.cellheight);
    c = (p.h - w.textleft) / int32_t(s->fontwidth);
    if (globalsettings.clickposition && k.option)
        c = 0;
    bool force = false;
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    const int16_t below = int16_t(pb.bottom - w.statusheight);
    if (p.v > below) {
        force |= dragscroll(s, p.v - below <= 24 ? kControlDownButtonPart : kControlPageDownPart);
        if (r > rows) {
            r = rows;
            c = 0;
            force = true;
        }
    } else if (p.v < w.texttop) {
        if (dragscroll(s, p.v >= -24 ? kControlUpButtonPart : kControlPageUpPart))
            force = true;
        else
            c = 0;
        if (r < 0) {
            r = 0;
            force = true;
        }
    }
    c = std::clamp(c, 0, int32_t(linelength));
    return force;
}

// One look at the pointer during the drag.
void dragstep(Click& k)
{
    SessionRecord* s = k.s;
    TerminalSelection& sel = s->term.sel;
    Point p = mouseinwindow(s->termwindow);
    if (!k.moved && std::abs(p.h - k.p0.h) <= 3 && std::abs(p.v - k.p0.v) <= 3) {
        waitnexttickinput();
        return;
    }
    k.moved = true;
    int32_t r, c;
    const bool force = dragcell(k, p, r, c);
    if (!force && same(Cell{r, c}, Cell{sel.lastclickrow, sel.lastclickcol})) {
        waitnexttickinput();
        return;
    }
    if (!k.waiting && trackon)
        emcurstrackoff();
    if (!sel.selpresent)
        selmake(r, c);
    else if (sel.selwordmode)
        wordextend(sel, Cell{r, c}, k.d);
    else
        selmove(r, c);
    if (s->settings.showcursorpos && s->settings.showxy)
        drawcursorpos();
    k.changed = true;
    sel.lastclickrow = int16_t(r);
    sel.lastclickcol = int16_t(c);
    waitnexttickinput();
}

// The release: a drawn selection is kept and recorded; a plain click may
// place the cursor once the double-click time has gone by.
void clickrelease(Click& k)
{
    SessionRecord* s = k.s;
    TerminalSelection& sel = s->term.sel;
    if (k.changed) {
        if (tokenrecording) {
            term_actions.recorded(Action{'S', uint8_t(sel.selstartrow & 0xFF)}, false);
            term_actions.recorded(Action{'T', uint8_t(sel.selstartcol & 0xFF)}, false);
            term_actions.recorded(Action{'U', uint8_t(sel.selendrow & 0xFF)}, false);
            term_actions.recorded(Action{'V', uint8_t(sel.selendcol & 0xFF)}, false);
        }
        if (selnotempty(s))
            selectiontoprimary(s);
        return;
    }
    if (doubleclick) {
        selectiontoprimary(s);
        return;
    }
    const bool cp = globalsettings.clickposition != 0;
    const bool option = k.option;
    const bool position = (cp && !option) || (!cp && option) || (!cp && !option && s->term.termtype == 1);
    selreset(s);
    sel.selstartrow = sel.selendrow = k.row;
    sel.selstartcol = sel.selendcol = k.col;
    if (position && singleclicktm) {
        // One timer serves every window: a click still waiting elsewhere lets its session go.
        if (clicksession && clicksession != s && invalidconn(clicksession) == 0)
            clicksession->busy = 0;
        clicksession = s;
        s->busy = 1;
        uint32_t delay = (s->ibm3270mode && !s->clickmacro) ? 0 : myGetDblTime();
        tm_tset(delay, clickalone, intptr_t(s), singleclicktm);
    }
}

} // namespace

void h19curset()
{
    SessionRecord* s = keydp;
    if (!s || invalidconn(s) || !s->termwindow || s->term.win.cellheight == 0 || s->fontwidth == 0)
        return;
    getcontext(s);
    Click k;
    k.s = s;
    if (!clickpress(k))
        return;
    // Once the button is seen up the pointer is followed once more, to where
    // it was let go: on a loaded machine the last moves and the release come
    // in together, and the selection must still reach the end of the drag.
    for (bool last = false, done = false; !done; done = last, last = last || !stilldown()) {
        if (invalidconn(s) || !s->termwindow)
            return;
        if (s->term.sel.selclickpending)
            clickpending(k);
        dragstep(k);
    }
    waitmouseup();
    if (invalidconn(s))
        return;
    getcontext(s);
    clickrelease(k);
}

// The screen text of the current session (the 3270 buffer in 3270 mode).
const uint8_t* sessionscreentext(SessionRecord* s)
{
    return s->ibm3270mode ? scr_map : emscreenlinear(s);
}

int32_t screencells(const SessionRecord* s)
{
    return s->ibm3270mode ? int32_t(smap_end - scr_map) : s->term.screen.screencells;
}

static bool wordbyte(const SessionRecord* s, uint8_t c)
{
    if (c == ' ' || c == '"')
        return false;
    return !(s->ibm3270mode && (c == ibmnull || c < 32));
}

// Draws the selection that selset stored and marks it as a word or line.
void showselection(SessionRecord* s, int32_t sr, int32_t sc, int32_t er, int32_t ec)
{
    selset(sr, sc, er, ec);
    selinvert(s);
    TerminalSelection& sel = s->term.sel;
    sel.selwordmode = 1;
    sel.wordstartrow = sr;
    sel.wordstartcol = sc;
    sel.wordendrow = er;
    sel.wordendcol = ec;
}

int32_t sessioncursorcell(const SessionRecord* s)
{
    if (s->ibm3270mode)
        return int32_t(cursor_ptr - scr_map);
    return int32_t(ypos) * linelength + xpos;
}

int32_t mousecell()
{
    int32_t col = 0, row = 0;
    getmousexy(&col, &row);
    return row * linelength + col;
}

int32_t wordselect(int16_t value, int16_t acrosslines)
{
    SessionRecord* s = emdp;
    selreset(s);
    if (!s->termwindow || linelength == 0)
        return 0;
    const uint8_t* text = sessionscreentext(s);
    const int32_t cells = screencells(s);
    if (!text || cells <= 0)
        return 0;
    const int32_t at = (value == 'w' || value == 'y') ? sessioncursorcell(s) : mousecell();
    if (at < 0 || at >= cells || !wordbyte(s, text[at]))
        return 0;
    const int32_t linestart = (at / linelength) * linelength;
    const int32_t lo = acrosslines ? 0 : linestart;
    const int32_t hi = acrosslines ? cells : linestart + linelength;
    int32_t start = at, end = at + 1;
    while (start > lo && wordbyte(s, text[start - 1]))
        start--;
    while (end < hi && wordbyte(s, text[end]))
        end++;
    showselection(s, start / linelength, start % linelength, (end - 1) / linelength, (end - 1) % linelength + 1);
    return 1;
}
