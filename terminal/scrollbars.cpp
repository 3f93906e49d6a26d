// The terminal window's vertical scroll bar: the action of its arrows and
// pages (also driven by a drag past the text, keys, menus and the wheel),
// clicks on it and the live tracking of its thumb.
#include "terminal/scrollback.h"

#include "core/session.h"
#include "platform/controls.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "terminal/chrome.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdlib>

// Moves a session's view through its stored lines, where view 0 is the oldest line and a view
// equal to the line count is the bottom. Bar clicks, wheel notches and page requests end in one
// action procedure, which steps by a line or a page, or by whole screens in 3270 sessions; a thumb
// drag mostly jumps straight to a line and uses that procedure only to creep. The globals pace
// repeats while the button is held, so each entry point resets them before it starts. Moves
// towards older lines first need the screen saved, and are dropped when that fails.
uint32_t scrolldelay, scrolldelayticks, scrollstarttick, scrollresult;
uint16_t scrollinthumb;

// Lines one notch of the wheel scrolls.
constexpr int kWheelLinesPerNotch = 3;

namespace {

// A move of the view by whole screens (3270 sessions).
void screenstep(SessionRecord* s, int16_t part)
{
    Scrollback& sc = s->term.scroll;
    const int32_t rows = s->term.screen.screenrows;
    int32_t target;
    if (part == kControlUpButtonPart || part == kControlPageUpPart) {
        // The test for the top comes first, so the screen is not saved for a move that cannot
        // happen.
        if (sc.view < 1 || !scrollsavescreen())
            return;
        target = sc.view - rows;
    } else {
        if (sc.view >= sc.lines)
            return;
        target = sc.view + rows;
    }
    target = std::clamp(target, 0, sc.lines);
    if (target && rows)
        target -= target % rows;
    emScrollToLine(s, target);
    scrollresult = uint32_t(target);
    if (s->term.win.vscroll)
        mySetCtlValue(s->term.win.vscroll, sc.view);
    // A nonzero count makes the next call of the action procedure wait for its tick while the
    // button is down.
    scrolldelay++;
}

void pagestep(SessionRecord* s, int32_t delta)
{
    Scrollback& sc = s->term.scroll;
    if (delta < 0 && (sc.view < 1 || !scrollsavescreen()))
        return;
    if (delta > 0 && sc.view >= sc.lines)
        return;
    const int32_t target = std::clamp<int32_t>(sc.view + delta, 0, sc.lines);
    scrollresult = uint32_t(target);
    emScrollToLine(s, target);
    if (s->term.win.vscroll)
        mySetCtlValue(s->term.win.vscroll, sc.view);
}

void trackthumb(SessionRecord* s, ControlHandle bar, Point where)
{
    Rect b;
    getcontrolbounds(bar, &b);
    // Twenty pixels at each end of the bar are left out of the thumb's travel. A bar with no
    // travel left returns before the drag flag is set, so the flag cannot stay on.
    const int32_t usable = (b.bottom - b.top) - 40;
    if (usable <= 0)
        return;
    Scrollback& sc = s->term.scroll;
    const int32_t rows = s->term.screen.screenrows;
    const bool ibm = s->ibm3270mode != 0;
    scrollinthumb = 1;
    scrolldelay = 0;
    scrolldelayticks = 0;
    // The pointer height that movement is measured from; it is moved along after each action, so
    // small moves are not counted twice.
    int16_t p0 = where.v;
    // One look at the pointer: the view follows it, by a jump to where the
    // pointer is along the bar or by a line as it creeps.  False when the
    // screen could not be kept for the scrollback.
    auto follow = [&](const Point m, bool released) {
        const int32_t dv = m.v - p0;
        bool acted = false;
        // More than two pixels since the last look is a jump, one or two a creep by a line. A 3270
        // session has no creep, so there a single pixel is enough.
        if ((ibm && dv != 0) || std::abs(dv) > 2) {
            const int64_t position = int64_t(m.v) - b.top - 20;
            int64_t target;
            if (m.v > b.bottom - 20)
                target = sc.lines;
            else if (position <= 0)
                target = 0;
            else
                target = sc.lines ? std::clamp<int64_t>(position * sc.lines / usable, 0, sc.lines) : 0;
            // The thumb may be grabbed away from the spot its line maps to, so a jump that would
            // go against the drag is not made; only the reference point moves.
            if ((dv < 0 && target <= sc.view) || (dv > 0 && target >= sc.view)) {
                if (target < sc.view && !scrollsavescreen())
                    return false;
                if (ibm && rows) {
                    target = dv < 0 ? target - target % rows : target + rows - target % rows;
                }
                emgotoline(uint32_t(std::max<int64_t>(target, 0)));
                acted = true;
            } else {
                p0 = m.v;
            }
        } else if (released) {
            // Let go where it was: no creeping on.
        } else if (!ibm && dv > 0 && m.v > b.top + 20) {
            emscrollhandler_proc(bar, kControlDownButtonPart);
            acted = true;
        } else if (!ibm && dv < 0 && m.v < b.bottom - 20) {
            if (!scrollsavescreen())
                return false;
            emscrollhandler_proc(bar, kControlUpButtonPart);
            acted = true;
        }
        if (acted) {
            p0 = m.v;
            scrollrestore(s);
        }
        return true;
    };
    bool kept = true;
    // The session is tested again on each pass, since it may end while the drag waits for input.
    while (stilldown() && invalidconn(s) == 0 && s->termwindow) {
        if (!(kept = follow(mouseinwindow(s->termwindow), false)))
            break;
        waitnexttickinput();
    }
    // A program that comes late to the drag sees the button up before the
    // pointer's last moves: the view still goes where the thumb was let go.
    if (kept && invalidconn(s) == 0 && s->termwindow)
        follow(mouseinwindow(s->termwindow), true);
    waitmouseup();
    scrollinthumb = 0;
    if (invalidconn(s) == 0 && s->term.win.vscroll)
        mySetCtlValue(s->term.win.vscroll, s->term.scroll.view);
}

} // namespace

void mySetCtlValue(ControlHandle control, int32_t value)
{
    if (!control)
        return;
    GrafPtr was;
    getport(&was);
    // The port is switched before the clip is saved, so the clip kept is that of the control's own
    // window; the two are undone in reverse order.
    setport(getwindowport(getcontrolowner(control)));
    saveclip();
    setcontrolvalue(control, value);
    restoreclip();
    setport(was);
}

void emscrollhandler_proc(ControlHandle control, int16_t part)
{
    (void)control;
    // The session comes from emdp, not from the control, so callers must have the right one
    // current.
    SessionRecord* s = emdp;
    if (!s)
        return;
    // Holds a repeat back until its tick. Letting go during the wait ends the call without a
    // scroll.
    if (scrolldelay && button()) {
        while (tickcount() < scrollstarttick) {
            if (!button())
                return;
            waitnexttickinput();
        }
    }
    // Uses the delay set before this call. After a click sets 15, the second arrow step waits 15
    // ticks and later ones 1, because the arrow cases lower it only below; pages stay at 15.
    scrollstarttick = tickcount() + scrolldelayticks;
    scrollresult = 0;
    Scrollback& sc = s->term.scroll;
    if (s->ibm3270mode) {
        if (part >= kControlUpButtonPart && part <= kControlPageDownPart)
            screenstep(s, part);
        return;
    }
    const int32_t rows = s->term.screen.lastrow + 1;
    switch (part) {
    case kControlUpButtonPart:
        scrolldelayticks = 1;
        scrolldelay = 1;
        if (sc.view >= 1 && scrollsavescreen()) {
            emScrollLines(-1);
            scrollresult = 1;
        }
        break;
    case kControlDownButtonPart:
        scrolldelayticks = 1;
        scrolldelay = 1;
        if (sc.view < sc.lines) {
            emScrollLines(1);
            scrollresult = 1;
        }
        break;
    case kControlPageUpPart:
        pagestep(s, -rows);
        scrolldelay++;
        break;
    case kControlPageDownPart:
        pagestep(s, rows);
        scrolldelay++;
        break;
    default:
        // No part under the pointer: the next step runs without waiting.
        scrolldelay = 0;
        break;
    }
}

void emhscrollhandler_proc(ControlHandle control, int16_t part)
{
    SessionRecord* s = emdp;
    if (!s || !control || !s->termwindow)
        return;
    scrollstarttick = tickcount() + scrolldelayticks;
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    const int32_t width = pb.right - pb.left;
    int32_t delta = 0;
    switch (part) {
    case kControlUpButtonPart:
        delta = -int32_t(s->fontwidth);
        break;
    case kControlDownButtonPart:
        delta = s->fontwidth;
        break;
    case kControlPageUpPart:
        // A page leaves 16 pixels of the old view in sight: a 640 pixel window moves by 624.
        delta = -width + 16;
        break;
    case kControlPageDownPart:
        delta = width - 16;
        break;
    default:
        break;
    }
    const int32_t value = getcontrolvalue(control);
    const int32_t next = std::clamp(value + delta, 0, getcontrolmaximum(control));
    // Taken again after clamping, so the text shifts by exactly what the thumb moves: from 600
    // with a maximum of 1000, a step of 624 becomes 400.
    delta = next - value;
    if (delta == 0)
        return;
    TermWindow& w = s->term.win;
    // The text moves against the thumb: a larger value shifts it left.
    w.textleft = int16_t(w.textleft - delta);
    w.textright = int16_t(w.textright - delta);
    invalidatescreen(s);
    setcursor();
    mySetCtlValue(control, next);
}

void emscrollclick(ControlHandle control, Point where, int16_t part)
{
    SessionRecord* s = emdp;
    if (!s || !control || control != s->term.win.vscroll)
        return;
    if (part == kControlIndicatorPart) {
        trackthumb(s, control, where);
        return;
    }
    scrolldelay = 0;
    scrolldelayticks = 15;
    trackcontrol(control, where, emscrollhandler_proc);
    // Tracking runs until the button is up and the session may have ended by then, so it is tested
    // before its bar is touched.
    if (invalidconn(s) == 0 && s->term.win.vscroll && getcontrolvalue(s->term.win.vscroll) != s->term.scroll.view)
        mySetCtlValue(s->term.win.vscroll, s->term.scroll.view);
}

namespace {

// Moves the view by `steps` of the bar's part, as repeated presses on it
// would, and sets the thumb where the view ends.
void stepview(SessionRecord* s, int16_t part, int steps)
{
    getcontext(s);
    if (s->term.scroll.changed)
        updatescrollmax(s);
    scrolldelay = 0;
    scrolldelayticks = 2;
    for (int i = 0; i < steps; i++) {
        // The procedure leaves the count nonzero; cleared on each pass, it keeps a held button
        // from slowing these steps.
        scrolldelay = 0;
        emscrollhandler_proc(s->term.win.vscroll, part);
    }
    if (s->term.win.vscroll)
        mySetCtlValue(s->term.win.vscroll, s->term.scroll.view);
}

} // namespace

void emwheel(SessionRecord* s, int16_t axis, int16_t notches, uint16_t modifiers)
{
    if (!s || invalidconn(s) || !s->termwindow || notches == 0 || axis != 0)
        return;
    const bool page = (modifiers & optionKey) != 0;
    // Two notches down give six presses of the down arrow, or two pages with Option.
    const int16_t part = notches > 0 ? (page ? kControlPageUpPart : kControlUpButtonPart)
                                     : (page ? kControlPageDownPart : kControlDownButtonPart);
    // A notch moves three lines, as in desktop terminals (a page with Option).
    stepview(s, part, std::abs(notches) * (page ? 1 : kWheelLinesPerNotch));
}

void emscrollpage(SessionRecord* s, int16_t direction)
{
    if (!s || invalidconn(s) || !s->termwindow || direction == 0)
        return;
    stepview(s, direction < 0 ? kControlPageUpPart : kControlPageDownPart, 1);
}
