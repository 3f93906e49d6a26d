// The scrollback: growable stores, appending lines, viewing back, going to a
// line, clearing, find and selecting found text.
#include "terminal/scrollback.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/controls.h"
#include "platform/memory.h"
#include "platform/qd.h"
#include "core/toolbox.h"
#include "terminal/chrome.h"
#include "terminal/line25.h"
#include "terminal/match.h"
#include "terminal/vtservices.h"
#include "terminal/screen.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

uint16_t screenerr, attrerr;

namespace {

// Characters a store may hold at most, so that offsets of scrollback and
// screen (line times columns plus a column) stay within 32 bits.
constexpr int64_t kMaxStoreChars = int64_t(1) << 30;

int64_t growlimit = -1;

// Dead bytes at the front of a buffer (dropped lines) are moved out once they
// reach a quarter of what is kept, so memory stays near what is stored and
// each byte is moved only a few times on average.
void compact(GrowableBuffer* b)
{
    if (b->handle && b->usedfrom > 0 && b->usedfrom >= std::max<int64_t>(b->used / 4, 65536)) {
        std::memmove(b->handle, b->handle + b->usedfrom, size_t(b->used));
        b->usedfrom = 0;
    }
}

void dropfront(GrowableBuffer* b, int64_t n)
{
    n = std::min(n, b->used);
    b->usedfrom += n;
    b->used -= n;
    if (b->used == 0)
        b->usedfrom = 0;
    compact(b);
}

bool keepattrs(const SessionRecord* s)
{
    return !s->ibm3270mode;
}

// The stored characters of a screen: the 3270 buffer is not kept here yet.
const uint8_t* screentext(SessionRecord* s)
{
    return emscreenlinear(s);
}

int32_t cells(const SessionRecord* s)
{
    return s->term.screen.screencells;
}

bool needsgrow(const GrowableBuffer& b, int64_t n)
{
    return b.usedfrom + b.used + n > b.allocated;
}

// Moves every row of the selection (and its anchor and word bounds) by delta.
void shiftselection(TerminalSelection& sel, int32_t delta)
{
    sel.selstartrow += delta;
    sel.selendrow += delta;
    sel.selanchorrow += delta;
    sel.wordstartrow += delta;
    sel.wordendrow += delta;
}

// The oldest screenful leaves the stores; false when less than a screenful is stored.
bool dropscreenful(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    const int32_t n = cells(s);
    if (n <= 0 || sc.chars.used < n)
        return false;
    const int32_t rows = s->term.screen.screenrows;
    sc.lines = std::max(0, sc.lines - rows);
    sc.view = std::max(0, sc.view - rows);
    dropfront(&sc.chars, n);
    if (keepattrs(s))
        dropfront(&sc.attrs, int64_t(n) * 2);
    selclamp(s);
    return true;
}

void endviewing(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    if (!s->scrollbackview || sc.view < sc.lines)
        return;
    s->scrollbackview = 0;
    sc.view = sc.lines;
    if (line25cmp(s, generalmessage(185)))
        restore25();
    sc.chars.used = std::max<int64_t>(0, sc.chars.used - cells(s));
    if (keepattrs(s))
        sc.attrs.used = std::max<int64_t>(0, sc.attrs.used - int64_t(cells(s)) * 2);
}

// Shows the screenful of stored line `line` in the screen's cells.
void copyview(SessionRecord* s, int32_t line)
{
    Scrollback& sc = s->term.scroll;
    ScreenBuffer& sb = s->term.screen;
    const int64_t ll = s == emdp ? linelength : s->ctx.linelength;
    const int64_t from = int64_t(line) * ll;
    const int64_t n = std::min<int64_t>(sb.screencells, sc.chars.used - from);
    if (!emscreenlinear(s) || n <= 0)
        return;
    std::memcpy(sb.screenchars, sc.chars.handle + sc.chars.usedfrom + from, size_t(n));
    if (keepattrs(s) && sc.attrs.used >= (from + n) * 2)
        std::memcpy(sb.screenattrs, sc.attrs.handle + sc.attrs.usedfrom + from * 2, size_t(n) * 2);
}

void repaintscreen(SessionRecord* s)
{
    if (!s->termwindow)
        return;
    SessionRecord* was = emdp;
    if (was != s)
        getcontext(s);
    modflg = 2;
    if (s->term.draw.screenupd)
        s->term.draw.screenupd();
    if (was != s && invalidconn(was) == 0)
        getcontext(was);
}

ControlHandle vbar(SessionRecord* s)
{
    return s->term.win.vscroll;
}

} // namespace

void setgrowlimit(int64_t bytes)
{
    growlimit = bytes;
}

// ---- growable buffers ----

int32_t NewHandleP(GrowableBuffer* b, int64_t size)
{
    if (!b)
        return -1;
    b->handle = static_cast<uint8_t*>(std::malloc(size_t(std::max<int64_t>(size, 1))));
    b->allocated = b->handle ? size : 0;
    b->used = 0;
    b->usedfrom = 0;
    return b->handle ? 0 : memFullErr;
}

int32_t DisposeHandleP(GrowableBuffer* b)
{
    if (!b || !b->handle)
        return 0;
    std::free(b->handle);
    *b = GrowableBuffer{};
    return 0;
}

int32_t PtrAndHandP(const void* bytes, GrowableBuffer* b, int64_t n)
{
    if (!bytes || !b || !b->handle || n < 0)
        return -1;
    if (needsgrow(*b, n)) {
        if (b->usedfrom > 0) {
            std::memmove(b->handle, b->handle + b->usedfrom, size_t(b->used));
            b->usedfrom = 0;
        }
        if (needsgrow(*b, n)) {
            int64_t step = growlimit >= 0 ? growlimit : kGrowStep;
            if (step == 0)
                return -1;
            void* grown = std::realloc(b->handle, size_t(b->allocated + step));
            if (!grown)
                return -1;
            b->handle = static_cast<uint8_t*>(grown);
            b->allocated += step;
        }
    }
    const int64_t copy = std::min(n, b->allocated - b->usedfrom - b->used);
    std::memcpy(b->handle + b->usedfrom + b->used, bytes, size_t(copy));
    b->used += copy;
    return 0;
}

// ---- appending ----

uint32_t scrolllimit(const SessionRecord* s)
{
    uint32_t max = s->settings.scrollmax;
    if (max == 0)
        return 0;
    // Below a screenful the limit would drop everything it stores.
    return std::max<uint32_t>(max, s->term.screen.screenrows);
}

int32_t scrollinit()
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    Scrollback& sc = s->term.scroll;
    scrollfree(s);
    if (NewHandleP(&sc.chars, 0) != 0 || NewHandleP(&sc.attrs, 0) != 0) {
        scrollfree(s);
        return -1;
    }
    sc.lines = sc.view = 0;
    sc.changed = 0;
    sc.ready = 1;
    return 0;
}

void scrollfree(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    DisposeHandleP(&sc.chars);
    DisposeHandleP(&sc.attrs);
    sc.lines = sc.view = 0;
    sc.ready = 0;
}

int32_t scrollappend(const uint8_t* text, int32_t lines, int32_t count, int16_t shiftall)
{
    SessionRecord* s = emdp;
    if (!s || !text || count <= 0)
        return 0;
    Scrollback& sc = s->term.scroll;
    ScreenBuffer& sb = s->term.screen;
    if (!sc.chars.handle || !sc.attrs.handle)
        return 0;
    // The cells must lie in the screen: their attribute words are read beside them.
    if (!sb.screenchars || text < sb.screenchars || text + count > sb.screenchars + sb.screencells)
        return 0;
    attrerr = 0;
    const bool keep = keepattrs(s);
    const uint16_t* attrs = sb.screenattrs + (text - sb.screenchars);

    const uint32_t max = scrolllimit(s);
    bool overlimit = max && int64_t(sc.lines) + lines > int64_t(max);
    if (sc.chars.used + count > kMaxStoreChars)
        overlimit = true;
    if (overlimit && !dropscreenful(s)) {
        prerr25(generalmessage(184));
        return 0;
    }
    // Room the stores already have needs no memory; a grow asks first.
    if (lines > 0 && (needsgrow(sc.chars, count) || (keep && needsgrow(sc.attrs, int64_t(count) * 2)))) {
        size_t want = keep ? size_t(vtattrsize + 1) * size_t(count) + 20000 : size_t(count) + 20000;
        if (!memtest(want, nullptr) && !dropscreenful(s)) {
            prerr25(generalmessage(184));
            return 0;
        }
    }

    for (int attempt = 0;; attempt++) {
        const int64_t c0 = sc.chars.used, a0 = sc.attrs.used;
        // A grow that gives less than asked is a failure: both stores stay in step.
        screenerr = (PtrAndHandP(text, &sc.chars, count) != 0 || sc.chars.used - c0 != count) ? uint16_t(-1) : 0;
        if (keep && !screenerr)
            attrerr = (PtrAndHandP(attrs, &sc.attrs, int64_t(count) * 2) != 0 || sc.attrs.used - a0 != int64_t(count) * 2)
                          ? uint16_t(-1)
                          : 0;
        if (!screenerr && !attrerr)
            break;
        sc.chars.used = c0;
        sc.attrs.used = a0;
        if (attempt == 0 && dropscreenful(s))
            continue;
        prerr25(generalmessage(184));
        if (attempt > 0)
            term_menus.scrollbackoff();
        return 0;
    }

    sc.lines += lines;
    TerminalSelection& sel = s->term.sel;
    if (sel.selpresent && lines > 0) {
        if (shiftall || sel.selstartrow < 0) {
            sel.selstartrow -= lines;
            sel.selanchorrow -= lines;
        }
        if (shiftall || sel.selendrow < 0)
            sel.selendrow -= lines;
        if (shiftall || sel.wordstartrow < 0) {
            sel.wordstartrow -= lines;
            sel.wordendrow -= lines;
        }
        selclamp(s);
    }
    if (lines > 0)
        sc.view = sc.lines;
    sc.changed = 1;
    return 1;
}

uint32_t scrollbacklines(SessionRecord* s)
{
    return s ? uint32_t(std::max(0, s->term.scroll.lines)) : 0;
}

void saveline(int16_t row, int16_t length, int16_t flag)
{
    SessionRecord* s = emdp;
    if (!s || !s->term.screen.screenchars || row < 0 || row >= s->term.screen.screenrows)
        return;
    vtsaveline(emrowchars(s->term.screen, row), uint16_t(std::max<int16_t>(length, 0)), flag);
}

void vtsaveline(const uint8_t* text, uint16_t len, int16_t wholescreen)
{
    SessionRecord* s = emdp;
    if (!s || s->ibm_keymode)
        return;
    if (s->settings.scrollbackon && s->term.scroll.ready) {
        // The saved screen ends the store while viewing: a line goes after it only once it is back.
        if (s->scrollbackview)
            emgotoline(scrollbacklines(s));
        scrollappend(text, 1, std::min<int32_t>(len, linelength), wholescreen);
    }
    term_textwin.linesaved(text, len);
}

void savescreen()
{
    SessionRecord* s = emdp;
    if (!s || !s->term.screen.screenchars)
        return;
    if (s->settings.scrollbackon && s->term.scroll.ready) {
        if (s->scrollbackview)
            emgotoline(scrollbacklines(s));
        scrollappend(emscreenlinear(s), s->term.screen.screenrows, s->term.screen.screencells, 0);
    }
    term_textwin.screensaved();
}

void vtsavescreen()
{
    savescreen();
}

void vtleaveview()
{
    if (emdp && emdp->scrollbackview && emdp->term.screen.screenchars)
        emgotoline(scrollbacklines(emdp));
}

// ---- viewing back ----

int32_t scrollsavescreen()
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    if (s->scrollbackview)
        return 1;
    Scrollback& sc = s->term.scroll;
    if (!screentext(s) || !scrollappend(screentext(s), 0, cells(s), 0)) {
        pr25(0, generalmessage(183));
        return 0;
    }
    if (sc.changed) {
        sc.changed = 0;
        if (vbar(s)) {
            setcontrolmaximum(vbar(s), sc.lines);
            setcontrolvalue(vbar(s), sc.lines);
        }
    }
    maccursor(0);
    s->scrollbackview = 1;
    emcursoff();
    return 1;
}

void scrollrestore(SessionRecord* s)
{
    if (s && invalidconn(s) == 0)
        endviewing(s);
}

void emScrollToLine(SessionRecord* s, int32_t line)
{
    if (!s)
        return;
    Scrollback& sc = s->term.scroll;
    const int32_t target = std::clamp(line, 0, sc.lines);
    const int32_t delta = sc.view - target;
    if (delta != 0 && s->scrollbackview) {
        shiftselection(s->term.sel, delta);
        sc.view = target;
        copyview(s, target);
        repaintscreen(s);
    }
    endviewing(s);
    if (delta != 0 && !s->scrollbackview)
        repaintscreen(s);
}

void emScrollLines(int32_t n)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    Scrollback& sc = s->term.scroll;
    ScreenBuffer& sb = s->term.screen;
    if (n != 0 && s->scrollbackview && sc.view + n >= 0 && sc.view + n <= sc.lines) {
        shiftselection(s->term.sel, -n);
        sc.view += n;
        copyview(s, sc.view);
        if (s->termwindow) {
            const TermWindow& w = s->term.win;
            GrafPtr was;
            getport(&was);
            setport(getwindowport(s->termwindow));
            Rect text{w.texttop, w.textleft, int16_t(w.texttop + sb.screenrows * w.cellheight), w.textright};
            RgnHandle uncovered = newrgn();
            saveclip();
            scrollrect(&text, 0, int16_t(n < 0 ? w.cellheight : -w.cellheight), uncovered);
            restoreclip();
            disposergn(uncovered);
            setport(was);
        }
        if (n < 0)
            emshiftdown();
        else
            emshiftup();
        sb.rowchanged[n < 0 ? 0 : std::max<int16_t>(sb.lastrow, 0)] = 1;
        if (s->termwindow && s->term.draw.screenupd) {
            if (modflg < 1)
                modflg = 1;
            s->term.draw.screenupd();
        }
    }
    endviewing(s);
    if (!s->scrollbackview && n != 0)
        repaintscreen(s);
    if (ControlHandle bar = vbar(s)) {
        mySetCtlValue(bar, sc.view);
    }
}

void emgotoline(uint32_t line)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    int32_t target = int32_t(std::min<uint32_t>(line, uint32_t(INT32_MAX)));
    if (s->ibm3270mode && target && s->term.screen.screenrows)
        target -= target % s->term.screen.screenrows;
    emScrollToLine(s, target);
    if (vbar(s))
        mySetCtlValue(vbar(s), s->term.scroll.view);
}

int32_t scrollclear()
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    Scrollback& sc = s->term.scroll;
    if (!sc.chars.handle)
        return 0;
    if (s->scrollbackview)
        emScrollToLine(s, sc.lines);
    sc.lines = 0;
    sc.view = 0;
    TerminalSelection& sel = s->term.sel;
    if (sel.selstartrow < 0) {
        sel.selstartrow = 0;
        sel.selstartcol = 0;
        sel.selanchorrow = 0;
    }
    if (sel.selendrow < 0) {
        sel.selendrow = 0;
        sel.selendcol = sel.selstartcol;
    }
    if (sel.wordstartrow < 0) {
        sel.wordstartrow = 0;
        sel.wordstartcol = 0;
    }
    if (sel.wordendrow < 0) {
        sel.wordendrow = 0;
        sel.wordendcol = sel.selstartcol;
    }
    DisposeHandleP(&sc.chars);
    DisposeHandleP(&sc.attrs);
    if (NewHandleP(&sc.chars, 0) != 0)
        return -1;
    if (NewHandleP(&sc.attrs, 0) != 0) {
        DisposeHandleP(&sc.chars);
        return -1;
    }
    if (vbar(s)) {
        setcontrolmaximum(vbar(s), sc.lines);
        mySetCtlValue(vbar(s), sc.view);
    }
    return 1;
}

void scrollalert()
{
    const char* notice = generalmessage(185);
    if (!emdp || line25cmp(emdp, notice))
        return;
    beep();
    pr25(0, notice);
}

// ---- selecting and finding text ----

void emsetsel(int32_t start, int32_t end, int32_t hiddenrows)
{
    SessionRecord* s = emdp;
    if (!s || linelength == 0)
        return;
    if (int64_t(end) - start <= 0) {
        selreset(s);
        return;
    }
    Scrollback& sc = s->term.scroll;
    const int32_t rows = s->term.screen.screenrows;
    const int64_t ll = linelength;
    const int64_t startline = start / ll, startcol = start % ll;
    const int64_t endline = startline + (int64_t(end) - start + startcol) / ll;
    const int64_t endcol = int64_t(end) - ll * endline;
    int64_t target = startline < 0 ? 0 : std::min<int64_t>(startline, int64_t(rows) + sc.lines);
    selreset(s);
    if (target < sc.view || target >= int64_t(sc.view) + rows - hiddenrows) {
        if (!s->ibm3270mode) {
            target = std::max<int64_t>(0, target - rows / 2);
        } else if (target && rows) {
            target -= target % rows;
        }
        if (!scrollsavescreen())
            return;
        emScrollToLine(s, int32_t(target));
        if (vbar(s))
            mySetCtlValue(vbar(s), sc.view);
    }
    selset(int32_t(startline - sc.view), int32_t(startcol), int32_t(endline - sc.view), int32_t(endcol));
    selinvert(s);
}

void emselview(int32_t start, int32_t end)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    int32_t hidden = 0;
    WindowPtr front = frontwindow();
    WindowPtr find = finddial;
    if (front && front != s->termwindow && find && front == find && s->termwindow && s->term.win.cellheight) {
        Rect f, t, both;
        getwindowbounds(find, &f);
        getwindowbounds(s->termwindow, &t);
        if (sectrect(&f, &t, &both) && both.bottom >= t.bottom)
            hidden = (both.bottom - both.top) / s->term.win.cellheight + 1;
    }
    emsetsel(start, end, hidden);
}

int32_t emfindstring(int32_t* offset, int16_t direction)
{
    SessionRecord* s = emdp;
    if (!s || !offset)
        return 0;
    if (!scrollsavescreen())
        return 0;
    Scrollback& sc = s->term.scroll;
    const int32_t length = int32_t(strnlen(reinterpret_cast<const char*>(fstring), sizeof fstring));
    const int32_t total = int32_t(std::min<int64_t>(sc.chars.used, INT32_MAX));
    const uint8_t* text = sc.chars.handle + sc.chars.usedfrom;
    const TerminalSelection& sel = s->term.sel;
    const int64_t p64 = (int64_t(sc.view) + sel.selstartrow) * linelength + sel.selstartcol;
    const int32_t p = int32_t(std::clamp<int64_t>(p64, 0, total));
    const int64_t e64 = (int64_t(sc.view) + sel.selendrow) * linelength + sel.selendcol;
    const int32_t skip = e64 > p64 ? 1 : 0;
    int32_t found = -1;
    if (length > 0) {
        if (direction == 1) {
            int32_t from = std::min(p + skip, total);
            int32_t r = match(text, from, total, 1);
            if (r >= 0)
                found = from + r;
            else if ((r = match(text, 0, std::min(total, p + length), 1)) >= 0)
                found = r;
        } else {
            int32_t r = match(text, 0, p, direction);
            if (r >= 0)
                found = r;
            else if ((r = match(text, p, total, direction)) >= 0)
                found = p + r;
        }
    }
    endviewing(s);
    if (found < 0)
        return 0;
    *offset = found;
    return length;
}

// Empties the scrollback of another unlimited session until memory is back above `needed`.
// Returns 1 when enough memory is free.
int32_t freescrollbacks(size_t needed)
{
    while (freemem() <= needed) {
        SessionRecord* victim = nullptr;
        if (autofreescrollbuffers) {
            for (int i = 0; i < conncount; i++) {
                SessionRecord* s = conns[i];
                if (s != emdp && s->settings.scrollmax == 0 && scrollbacklines(s) > 0) {
                    victim = s;
                    break;
                }
            }
        }
        if (!victim)
            return 0;
        SessionRecord* was = emdp;
        getcontext(victim);
        scrollclear();
        getcontext(was);
        if (scrollbacklines(victim) > 0)
            return 0; // nothing more can be freed there
    }
    return 1;
}

size_t memtest(size_t size, const char* message)
{
    size_t needed = size + 200000;
    if (freemem() >= needed)
        return freemem();
    freescrollbacks(needed);
    size_t now = freemem();
    if (now >= needed)
        return now;
    if (message) {
        prerr25(message);
        return 0;
    }
    return now > needed ? now : 0;
}
