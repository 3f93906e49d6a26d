// The screen service: when changed screens are repainted, the text cursor
// and its blink, blinking text, the status clock and counters, and the three
// slots that repaint a whole screen.
#include "config/fonts.h"
#include "terminal/activate.h"
#include "core/connect.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "platform/events.h"
#include "core/session.h"
#include "config/globalconfig.h"
#include "platform/controls.h"
#include "platform/qd.h"
#include "terminal/chrome.h"
#include "terminal/paint.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/termwindow.h"
#include "terminal/windowplace.h"
#include "platform/cursors.h"
#include "terminal/buttonbar.h"

#include <algorithm>

uint32_t cursalarm;
static uint32_t tickcursor, tickstats, tickdrawtimer;
uint16_t delaycounters;
static uint16_t inscreen_service;

namespace {

bool waits(const SessionRecord* s)
{
    return s->term.updatewait != 0;
}

// The cursor may be shown: not in a window that is not the key window when
// the setting hides it there, not while the user views the scrollback or the
// host hid it, and not below the last row that fits.
bool cursorallowed(const SessionRecord* s)
{
    if (s->termwindow != keywindow && globalsettings.hideemcursor)
        return false;
    if (s->scrollbackview || s->term.cursorhidden)
        return false;
    return int16_t(s == emdp ? ypos : s->ctx.ypos) <= s->term.win.lastvisiblerow;
}

// The live modflg belongs to the current session; the others keep theirs saved.
uint32_t savedmodflg(const SessionRecord* s)
{
    return s == emdp ? modflg : s->ctx.modflg;
}

constexpr uint32_t kFrameTicks = 2;
// How long a blinking cursor blinks without a key, output or the window
// coming to the front.
constexpr uint32_t kCursorRestTicks = 600;

// A repaint held back to the next frame is due then.
bool framedue(const SessionRecord* s, uint32_t now)
{
    return s->term.win.framepending && now - s->term.win.lastrepaint >= kFrameTicks;
}

// A changed screen waits while its output is still coming in batches: a
// shell until it has paused for 7 ticks, a host while it has more data
// waiting; either at most 60 ticks after the last repaint.
bool batchwaits(const SessionRecord* s, uint32_t now)
{
    const TermWindow& w = s->term.win;
    if (s->settings.promptupdate || now - w.lastrepaint > 60)
        return false;
    return s->kind == kConnShell ? now - w.lastdata <= 6 : s->net.datapending != 0;
}

// The tick by which a waiting repaint is due if no more output comes (data
// that comes wakes the loop of its own).
uint32_t batchdue(const SessionRecord* s)
{
    const TermWindow& w = s->term.win;
    uint32_t due = w.lastrepaint + 61;
    if (s->kind == kConnShell && w.lastdata + 7 - w.lastrepaint < 61)
        due = w.lastdata + 7;
    return due;
}

uint32_t countin(const SessionRecord* s)
{
    const bool thousands = s->kind == kConnSerial || s->kind == kConnEditOnly;
    return thousands ? uint32_t(s->net.serial.receivedthousands) : s->net.receivecount;
}

// The byte counters show other figures than the session's now.
bool countsstale(const SessionRecord* s)
{
    const TermWindow& w = s->term.win;
    return !w.countsshown || w.countsin != countin(s) || w.countsout != s->net.sendcount ||
        w.countsconnected != (s->connected != 0);
}

// The timed refresh draws the byte counters only when what they show changed.
bool countschanged(SessionRecord* s)
{
    TermWindow& w = s->term.win;
    const uint32_t in = countin(s);
    const uint32_t out = s->net.sendcount;
    const uint8_t connected = s->connected != 0;
    if (!countsstale(s))
        return false;
    w.countsin = in;
    w.countsout = out;
    w.countsconnected = connected;
    w.countsshown = 1;
    return true;
}

void invertcursor()
{
    SessionRecord* s = emdp;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->termwindow));
    invertrect(&s->term.win.cursorrect);
    setport(was);
}

} // namespace

void setcursalarm(int16_t ticks)
{
    cursalarm = tickcount() + uint32_t(std::max<int16_t>(ticks, 0)) + 30;
}

void newcurs(Rect* out)
{
    SessionRecord* s = emdp;
    const TermWindow& w = s->term.win;
    uint16_t width = fontwidth;
    const ScreenBuffer& sb = s->term.screen;
    if (!s->ibm3270mode && !s->term.colour16 && sb.screenattrs && ypos < sb.screenrows &&
        (emrowattrs(sb, ypos)[0] & kAttrLineMask))
        width = w.dblwidth;
    bool bar = s->settings.verticalcurs != 0;
    int16_t top = int16_t(w.texttop + ypos * w.cellheight);
    int16_t left = int16_t(w.textleft + xpos * width);
    if (bar)
        *out = Rect{top, left, int16_t(top + w.ascent + w.descent - 1), int16_t(left + 1)};
    else if (s->settings.blockcurs)
        *out = Rect{int16_t(top + 1), left, int16_t(top + w.ascent + w.descent), int16_t(left + width)};
    else
        *out = Rect{int16_t(top + w.cellheight - 1), left, int16_t(top + w.cellheight), int16_t(left + width)};
}

void emcursoff()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow || !s->term.win.cursordrawn)
        return;
    invertcursor();
    s->term.win.cursordrawn = 0;
}

void emcurson()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow || !cursorallowed(s))
        return;
    invertcursor();
    s->term.win.cursordrawn = 1;
}

static void placecursor(bool draw)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    TermWindow& w = s->term.win;
    if (waits(s)) {
        w.cursorpending = 1;
        return;
    }
    emcursoff();
    newcurs(&w.cursorrect);
    if (draw)
        emcurson();
    cursalarm = tickcount() + 30;
}

void setcursor()
{
    placecursor(true);
}

void newcursor()
{
    placecursor(false);
}

void cursorblink()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow || s->scrollbackview || waits(s))
        return;
    TermWindow& w = s->term.win;
    showcursor();
    if (savedmodflg(s) && batchwaits(s, tickcount()) && !framedue(s, tickcount()))
        return;
    if (w.cursorpending) {
        w.cursorpending = 0;
        setcursor();
        return;
    }
    if (w.cursordrawn) {
        if (s->settings.changecurs && s->termwindow == keywindow && s->connected)
            emcursoff();
        return;
    }
    emcurson();
}

void setemclip()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    TermWindow& w = s->term.win;
    GrafPtr port = getwindowport(s->termwindow);
    Rect pb;
    getportbounds(port, &pb);
    const ScreenBuffer& sb = s->term.screen;
    int16_t right = int16_t(std::min<int>(w.textleft + linelength * fontwidth, pb.right - 18));
    int cell = std::max<int>(1, w.cellheight);
    int last = (pb.bottom - w.statusheight - w.texttop) / cell - 1;
    w.lastvisiblerow = int16_t(std::clamp<int>(last, 0, std::max<int>(0, sb.lastrow)));
    Rect clip{w.texttop, w.textleft, int16_t(w.texttop + (w.lastvisiblerow + 1) * w.cellheight), right};
    GrafPtr was;
    getport(&was);
    setport(port);
    cliprect(&clip);
    excludelabelbox(s);
    setport(was);
}

void setblinkmod(SessionRecord* s)
{
    if (!s)
        return;
    ScreenBuffer& sb = s->term.screen;
    if (!sb.screenattrs)
        return;
    uint16_t ll = s == emdp ? linelength : s->ctx.linelength;
    bool any = false;
    const uint16_t blink = blinkbit(s);
    for (int r = 0; r <= sb.lastrow; r++) {
        const uint16_t* a = emrowattrs(sb, r);
        for (int c = 0; c < ll; c++) {
            if (a[c] & blink) {
                sb.rowchanged[r] = 1;
                any = true;
                break;
            }
        }
    }
    if (!any) {
        s->term.blinking = 0;
        return;
    }
    s->ctx.modflg |= 1;
    if (s == emdp)
        modflg |= 1;
}

void updatescrollmax(SessionRecord* s)
{
    TermWindow& w = s->term.win;
    if (w.vscroll) {
        // Drawn through the chrome clip, or the bar keeps showing the old range.
        GrafPtr was;
        getport(&was);
        setport(getwindowport(s->termwindow));
        saveclip();
        setcontrolmaximum(w.vscroll, s->term.scroll.lines);
        setcontrolvalue(w.vscroll, s->scrollbackview ? s->term.scroll.view : s->term.scroll.lines);
        restoreclip();
        setport(was);
    }
    s->term.scroll.changed = 0;
}

void screen_upd_qd()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow || waits(s))
        return;
    TermWindow& w = s->term.win;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->termwindow));
    int16_t font = gettextfont(), size = gettextsize();
    bool wasdrawn = w.cursordrawn != 0;
    emprep();
    paintbuf(s->term.screen.screenchars, 1, 0);
    emend();
    term_transfers.painted(); // rows painted over an FT3270 transfer's progress
    if (wasdrawn && !inio_service)
        emcurson();
    cursalarm = tickcount() + 30;
    textfont(font);
    textsize(size);
    setport(was);
    w.lastrepaint = tickcount();
    w.framepending = 0;
}

void updatewind_qd()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    TermWindow& w = s->term.win;
    WindowPtr wp = s->termwindow;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(wp));
    uint32_t keepmod = modflg;
    emcurstrackoff();
    emcursoff();
    beginupdate(wp);
    prettywind();
    RgnHandle vis = newrgn();
    getclip(vis);
    fillscreencolor(s);
    modflg = 2;
    if (!waits(s)) {
        emprep();
        paintbuf(s->term.screen.screenchars, 1, 1);
        emend();
    }
    term_transfers.painted(); // an FT3270 transfer's progress over the screen
    disposergn(vis);
    saveclip();
    drawcontrols(wp);
    restoreclip();
    if (w.popup)
        drawpopupwindowborder(s, 0);
    modflg = keepmod;
    endupdate(wp);
    if (!waits(s))
        emcurson();
    cursalarm = tickcount() + 30;
    setport(was);
}

void clear_scr_qd(uint16_t force)
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    if (!force && waits(s)) {
        modflg = 2;
        s->ctx.modflg = 2;
        return;
    }
    if (clrflg >= 2)
        return;
    fillscreencolor(s);
    clrflg = 2;
    s->term.win.cursordrawn = 0;
    if (s == keydp)
        emcurstrackforget();
}

void selrestore(intptr_t session)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    if (invalidconn(s) || !s->termwindow)
        return;
    TermWindow& w = s->term.win;
    if (!waits(s) && savedmodflg(s) == 0) {
        s->term.sel.seldrawn = 1;
        if (w.seltimer)
            tm_clear(w.seltimer);
        return;
    }
    if (w.seltimer)
        tm_set(2, selrestore, session, w.seltimer);
}

// After received data has been interpreted: the cursor moves, and small
// chunks (or any chunk while a key repeats) are painted at once.  This is the
// one place that decides it, for every kind of connection.
void emreceived(SessionRecord* s, int32_t count)
{
    if (!s || !s->termwindow || count <= 0)
        return;
    TermWindow& w = s->term.win;
    uint32_t now = tickcount();
    w.lastdata = now;
    if (s != emdp)
        return;
    newcursor();
    if (waits(s) || s->ibm3270mode)
        return;
    bool repeating = autokey || autokeypersist;
    bool atonce;
    int32_t limit;
    switch (s->kind) {
    case kConnSsh:
        atonce = now - w.lastkey <= 30 || repeating;
        limit = 512;
        break;
    case kConnSerial:
        atonce = count <= 3 || repeating;
        limit = 3;
        break;
    case kConnShell:
        atonce = count <= 512 || repeating;
        limit = 512;
        break;
    default:
        atonce = count <= 10 || repeating;
        limit = 10;
        break;
    }
    // A shell's small chunks paint at most once a frame (two ticks), so that
    // a flood of short writes is not painted read by read; the echo of a key
    // typed since the last repaint still paints at once.
    if (atonce && s->kind == kConnShell && now - w.lastrepaint < kFrameTicks &&
        int32_t(w.lastkey - w.lastrepaint) < 0) {
        atonce = false;
        w.framepending = 1;
    }
    if (atonce && modflg && s->term.draw.screenupd)
        s->term.draw.screenupd();
    if (count <= limit || repeating) {
        setcursor();
        setcursalarm(20);
    }
}

EmulatorStringProc conn_emulatorinput = nullptr;

void conn_deliver(SessionRecord* s, const uint8_t* data, int32_t count)
{
    if (count <= 0)
        return;
    if (conn_emulatorinput)
        conn_emulatorinput(s, data, count);
    else if (s->term.input.str)
        s->term.input.str(data, size_t(count));
    emreceived(s, count);
}

// A blinking cursor rests, drawn, once ten seconds have passed without a
// key, output or the window coming to the front, as the desktop's own text
// cursors do: an idle program then has no blink to wake for.
static bool cursorrests(const SessionRecord* s, uint32_t now)
{
    const TermWindow& w = s->term.win;
    return std::min({now - w.lastkey, now - w.lastdata, now - w.lastfront}) > kCursorRestTicks;
}

// The next blink has something to do for the session: its cursor blinks
// (the key window's, while connected and not resting), is still to be drawn,
// or its text blinks.
static bool blinkwork(const SessionRecord* s)
{
    const TermWindow& w = s->term.win;
    if (s->term.blinking && (s->settings.vtdoblink || w.blinkphase))
        return true;
    if (s->scrollbackview || waits(s))
        return false;
    if (!w.cursordrawn)
        return cursorallowed(s);
    return s->settings.changecurs && s->termwindow == keywindow && !mfbackground && s->connected &&
        !cursorrests(s, tickcount());
}

// The tick by which screen_service has work again (now when it has some
// already): the next blink, counter or timer redraw, a pending repaint.
// A chore with nothing to do for any session does not wake the loop.
uint32_t screen_nextdue()
{
    uint32_t now = tickcount();
    bool blinks = false, counts = false, timers = false;
    for (int i = 0; i < conncount; i++) {
        const SessionRecord* s = conns[i];
        if (!s->termwindow)
            continue;
        blinks = blinks || blinkwork(s);
        counts = counts || countsstale(s);
        timers = timers || (s->settings.showtimer && s->connected);
    }
    // A chore's tick left behind means the service has not run since: due at once.
    const auto overdue = [now](uint32_t tick) { return int32_t(tick - now) < 0; };
    uint32_t due = now + 3600;
    if (blinks || overdue(cursalarm))
        due = std::min(due, cursalarm + 1);
    if (counts || overdue(tickstats))
        due = std::min(due, tickstats + 1);
    if (timers || overdue(tickdrawtimer))
        due = std::min(due, tickdrawtimer + 1);
    for (int i = 0; i < conncount; i++) {
        const SessionRecord* s = conns[i];
        if (!s->termwindow)
            continue;
        const TermWindow& w = s->term.win;
        if (s->term.scroll.changed)
            return now;
        // A repaint that waits for its batch is due when the batch is over;
        // the cursor waits with it.  Until then the loop may sleep.
        if (savedmodflg(s) != 0 && batchwaits(s, now) && !framedue(s, now)) {
            uint32_t at = w.framepending ? w.lastrepaint + kFrameTicks : batchdue(s);
            if (int32_t(at - due) < 0)
                due = at;
            continue;
        }
        if (w.cursorpending || savedmodflg(s) != 0)
            return now;
    }
    return due;
}

void screen_service()
{
    if (inemulator || mfbackonly || inscreen_service)
        return;
    inscreen_service = 1;
    SessionRecord* was = emdp;
    uint32_t now = tickcount();
    if (now > tickcursor) {
        maccursor(keydp ? int16_t(keydp->term.updatewait != 0) : int16_t(0));
        tickcursor = now + 1;
    }
    bool blink = now > cursalarm;
    if (blink)
        cursalarm = now + 30;
    bool stats = now > tickstats;
    bool timer = now > tickdrawtimer;
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        if (!s->termwindow)
            continue;
        TermWindow& w = s->term.win;
        if (blink || w.cursorpending) {
            bool front = s->termwindow == keywindow && !mfbackground && !cursorrests(s, now);
            if (!w.cursordrawn || w.cursorpending || front) {
                getcontext(s);
                cursorblink();
            }
            if (blink && s->term.blinking) {
                if (s->settings.vtdoblink) {
                    if (!(s->settings.changecurs && w.cursordrawn))
                        w.blinkphase ^= 1;
                    setblinkmod(s);
                } else if (w.blinkphase) {
                    w.blinkphase = 0;
                    setblinkmod(s);
                }
            }
        }
        if (timer && s->settings.showtimer && s->connected) {
            uint32_t minute = getdatetime() / 60;
            if (minute != w.nowminute) {
                getcontext(s);
                drawtimer(1);
            }
        }
        if (stats && countschanged(s)) {
            getcontext(s);
            drawincount(int16_t(s->connected != 0));
            drawoutcount(int16_t(s->connected != 0));
        }
        if (s->term.scroll.changed) {
            getcontext(s);
            updatescrollmax(s);
        }
        if (savedmodflg(s) == 0 || (batchwaits(s, now) && !framedue(s, now)))
            continue;
        getcontext(s);
        if (modflg && s->term.draw.screenupd)
            s->term.draw.screenupd();
        s->ctx.modflg = modflg;
        s->ctx.clrflg = clrflg;
    }
    if (stats)
        tickstats = now + (delaycounters ? 30 : 60);
    if (timer)
        tickdrawtimer = now + 300;
    if (was && emdp != was)
        getcontext(was);
    inscreen_service = 0;
}
