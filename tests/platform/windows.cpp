// The window list, activation and update events, and input through the widgets.
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/windows.h"

#include <QWidget> // a stand-in for the menu bar that the menus module puts on windows
#include <Qt>      // Qt's key numbers for the injected key presses

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lets activations() take activate events and leave every other kind in the queue.
constexpr uint16_t activatemask = eventmaskbit(activateEvt);

// The window list and the event queue outlive a single test, so the fixture starts from an empty
// queue and disposes what make() created before it flushes the queue again.
struct Windows : ::testing::Test {
    // TearDown disposes each window in here. A test that disposes one itself must remove it from
    // the list, or it would be disposed twice.
    std::vector<WindowPtr> made;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        drain();
    }
    void TearDown() override
    {
        for (WindowPtr w : made)
            disposewindow(w);
        // Flushed after the disposals, so that whatever they queue does not reach the next test.
        flushevents(everyEvent);
    }
    // Makes a window whose content is 200 by 100 with its top left corner at (left, top) in global
    // coordinates. The tests below work out their expected points from this size.
    WindowPtr make(int16_t left, int16_t top, int16_t kind, bool visible, const char* title = "w",
                   void* refcon = nullptr)
    {
        Rect r;
        setrect(&r, left, top, int16_t(left + 200), int16_t(top + 100));
        WindowPtr w = newwindow(&r, title, kind, visible, true, refcon);
        made.push_back(w);
        return w;
    }
    // Lets Qt deliver what it queued (activation notices, show events), then empties our queue.
    void drain()
    {
        EventRecord ev;
        // A mask of 0 matches no event, so these calls take nothing from our queue and just let Qt
        // run. Several passes are made because handling one Qt event can queue another.
        for (int i = 0; i < 3; ++i)
            getnextevent(0, &ev);
        flushevents(everyEvent);
    }
    // The activate events queued now, as (window, active) pairs.
    std::vector<std::pair<WindowPtr, bool>> activations()
    {
        std::vector<std::pair<WindowPtr, bool>> out;
        EventRecord ev;
        // The events are taken off the queue, so a second call reports just what came since. Their
        // order is kept, which lets the tests check that the old window goes inactive before the
        // new one goes active.
        while (getnextevent(activatemask, &ev))
            out.emplace_back(static_cast<WindowPtr>(ev.window), (ev.modifiers & activeFlag) != 0);
        return out;
    }
    // The list from front to back, hidden windows included; frontwindow() by contrast passes over
    // hidden ones.
    std::vector<WindowPtr> order()
    {
        std::vector<WindowPtr> out;
        for (WindowPtr w = firstwindow(); w; w = getnextwindow(w))
            out.push_back(w);
        return out;
    }
};

using Activations = std::vector<std::pair<WindowPtr, bool>>;

} // namespace

TEST_F(Windows, ListOrderSelectAndSendBehind)
{
    int session = 0;
    WindowPtr a = make(10, 40, kTerminalWindowKind, true, "A", &session);
    WindowPtr b = make(30, 60, kTextWindowKind, true, "B");
    WindowPtr c = make(50, 80, kIconWindowKind, false, "C");
    drain();
    // A new window goes to the front of the list, so the last one made comes first, even though it
    // is hidden.
    EXPECT_EQ(order(), (std::vector<WindowPtr>{c, b, a}));
    EXPECT_EQ(frontwindow(), b); // c is hidden
    EXPECT_TRUE(iswindowhilited(b));
    EXPECT_FALSE(iswindowhilited(a));

    // Selecting moves a ahead of the hidden c too. Window b gets its deactivate event before a
    // gets its activate event.
    wm_selectwindow(a);
    EXPECT_EQ(order(), (std::vector<WindowPtr>{a, c, b}));
    EXPECT_EQ(activations(), (Activations{{b, false}, {a, true}}));
    EXPECT_TRUE(iswindowhilited(a));
    drain();

    // Places a directly behind b. The first visible window is then b, so activation passes back to
    // it although nobody selected it.
    sendbehind(a, b);
    EXPECT_EQ(order(), (std::vector<WindowPtr>{c, b, a}));
    EXPECT_EQ(frontwindow(), b);
    EXPECT_EQ(activations(), (Activations{{a, false}, {b, true}}));
    drain();

    // With nullptr as the window to go behind, b goes to the very back, behind a.
    sendbehind(b, nullptr);
    EXPECT_EQ(order(), (std::vector<WindowPtr>{c, a, b}));
    EXPECT_EQ(activations(), (Activations{{b, false}, {a, true}}));
    drain();

    // Hiding the active window hands activation to the next visible one in the list c, a, b.
    hidewindow(a);
    EXPECT_EQ(frontwindow(), b);
    EXPECT_EQ(activations(), (Activations{{a, false}, {b, true}}));

    EXPECT_EQ(getwrefcon(a), &session);
    EXPECT_EQ(getwindowkind(a), kTerminalWindowKind);
    EXPECT_EQ(getwindowkind(c), kIconWindowKind);
    setwrefcon(c, &session);
    EXPECT_EQ(getwrefcon(c), &session);
    // Room for seven characters and the terminating zero: the long title below is cut after c, a,
    // f, the accented e, a blank, l and o.
    char title[8];
    getwtitle(b, title, sizeof title);
    EXPECT_STREQ(title, "B");
    setwtitle(b, "caf\x8e long title");
    getwtitle(b, title, sizeof title);
    EXPECT_STREQ(title, "caf\x8e lo"); // Mac Roman, cut to the buffer
    setwindowmodified(b, true);
    EXPECT_TRUE(iswindowmodified(b));
}

TEST_F(Windows, ActivationFromTheWindowSystemReordersTheList)
{
    WindowPtr a = make(10, 40, kTerminalWindowKind, true);
    WindowPtr b = make(30, 60, kTerminalWindowKind, true);
    // Window b was made last and is in front, so the activation of a has a real change to make.
    drain();
    feedactivate(a); // as a click on a's frame would
    EXPECT_EQ(frontwindow(), a);
    EXPECT_EQ(activations(), (Activations{{b, false}, {a, true}}));
}

TEST_F(Windows, UpdateEventsUntilBeginUpdate)
{
    // No drain here: the update event that showing the window causes is what the first check
    // needs.
    WindowPtr w = make(10, 40, kTerminalWindowKind, true);
    EventRecord ev;
    // A shown window is due for a full repaint.
    ASSERT_TRUE(getnextevent(eventmaskbit(updateEvt), &ev));
    EXPECT_EQ(ev.window, w);
    RgnHandle rgn = newrgn();
    // Taking the update event has not emptied the region: it still covers the whole content, in
    // the window's own coordinates. beginupdate is what empties it, so no further update event
    // follows.
    getwindowupdatergn(w, rgn);
    Rect bounds, all;
    getregionbounds(rgn, &bounds);
    setrect(&all, 0, 0, 200, 100);
    EXPECT_TRUE(equalrect(&bounds, &all));

    // Drawing between beginupdate and endupdate reaches only the update region.
    beginupdate(w);
    EXPECT_FALSE(getnextevent(eventmaskbit(updateEvt), &ev));
    endupdate(w);
    Rect part;
    setrect(&part, 10, 10, 20, 20);
    // eventavail below looks at the event without removing it, so the region is still due when
    // beginupdate runs.
    invalrect(w, &part);
    ASSERT_TRUE(eventavail(eventmaskbit(updateEvt), &ev));
    // getcpixel reads the current port, so the window's port must be current for the checks as
    // well as for the painting.
    setport(getwindowport(w));
    beginupdate(w);
    Rect everything;
    setrect(&everything, 0, 0, 200, 100);
    // Paints the whole content, yet just the square from 10 to 20 may change: pixel 15, 15 turns
    // black and 25, 25 stays white.
    paintrect(&everything);
    endupdate(w);
    EXPECT_EQ(getcpixel(15, 15), 0u);
    EXPECT_EQ(getcpixel(25, 25), 0xFFFFFFu);

    // The origin does not move what is due.
    setorigin(100, 100);
    // With the origin at 100, 100 this square covers pixels 0 to 10. invalrect converts it when
    // called, so the region still reads 0 to 10 after the origin is back at 0.
    setrect(&part, 100, 100, 110, 110);
    invalrect(w, &part);
    setorigin(0, 0);
    getwindowupdatergn(w, rgn);
    getregionbounds(rgn, &bounds);
    Rect expect;
    setrect(&expect, 0, 0, 10, 10);
    EXPECT_TRUE(equalrect(&bounds, &expect));
    // Takes the square off the update region again, which leaves nothing due and so no event.
    validrect(w, &expect);
    EXPECT_FALSE(getnextevent(eventmaskbit(updateEvt), &ev));

    // Growing the window adds the new strips.
    sizewindow(w, 250, 100, true);
    getwindowupdatergn(w, rgn);
    getregionbounds(rgn, &bounds);
    // The width grows from 200 to 250 at the same height, so the one new strip runs from 200 to
    // 250. The old content is not due again.
    setrect(&expect, 200, 0, 250, 100);
    EXPECT_TRUE(equalrect(&bounds, &expect));
    // Empties the region, so the full repaint found next comes from the outside resize alone.
    beginupdate(w);
    endupdate(w);

    // A resize by the window system repaints everything.
    feedresize(w, 300, 120);
    ASSERT_TRUE(getnextevent(eventmaskbit(updateEvt), &ev));
    getwindowupdatergn(w, rgn);
    getregionbounds(rgn, &bounds);
    setrect(&expect, 0, 0, 300, 120);
    EXPECT_TRUE(equalrect(&bounds, &expect));
    Rect wb;
    getwindowbounds(w, &wb);
    EXPECT_EQ(wb.right - wb.left, 300);
    // The test made this region with newrgn and must dispose it; getwindowupdatergn just fills it.
    disposergn(rgn);
    // The current port belongs to the window that TearDown disposes, so it is unset first.
    setport(nullptr);
}

TEST_F(Windows, UpdateLimitStaysOnItsPixelsWhenTheOriginMoves)
{
    WindowPtr w = make(10, 40, kTerminalWindowKind, true);
    GrafPtr port = getwindowport(w);
    setport(port);
    beginupdate(w); // the first full repaint
    // Without this empty pair the whole content would still be due from showing the window, and
    // the limit tested below would cover everything.
    endupdate(w);
    Rect part;
    setrect(&part, 10, 10, 20, 20);
    invalrect(w, &part);
    beginupdate(w);
    setorigin(100, 0); // a scrolled view draws in its own coordinates
    Rect everything;
    // At origin 100 these coordinates cover pixels 0 to 200, the full width of the content.
    setrect(&everything, 100, 0, 300, 100);
    paintrect(&everything);
    setorigin(0, 0);
    endupdate(w);
    EXPECT_EQ(getportpixel(port, 15, 15), 0u);
    EXPECT_EQ(getportpixel(port, 25, 25), 0xFFFFFFu);
    // A limit shifted by 100 along with the origin would let the paint through here; it has to
    // stay at pixels 10 to 20.
    EXPECT_EQ(getportpixel(port, 115, 15), 0xFFFFFFu);
    setport(nullptr);
}

TEST_F(Windows, AccentsAndComposedTextBecomeKeyEvents)
{
    WindowPtr w = make(10, 40, kTerminalWindowKind, true);
    drain();
    // The dead key brings no text and queues no keyDown of its own. It waits for the e, and the
    // two arrive as one accented character.
    feedkeypress(w, Qt::Key_Dead_Acute, 0, "", false);
    feedkeyrelease(w, Qt::Key_Dead_Acute, 0);
    feedkeypress(w, Qt::Key_E, 0, "e", false);
    feedinputmethod(w, "\xc3\xbc"); // an input method's u-umlaut
    EventRecord ev;
    ASSERT_TRUE(getnextevent(eventmaskbit(keyDown), &ev));
    // Characters arrive in Mac Roman: 0x8E is e with an acute accent and 0x9F is u with an umlaut,
    // whether they come from a dead key or as UTF-8 from an input method.
    EXPECT_EQ(ev.message & charCodeMask, 0x8Eu);
    ASSERT_TRUE(getnextevent(eventmaskbit(keyDown), &ev));
    EXPECT_EQ(ev.message & charCodeMask, 0x9Fu);
    EXPECT_FALSE(getnextevent(eventmaskbit(keyDown), &ev));
}

TEST_F(Windows, KeysAndMouseBecomeEvents)
{
    WindowPtr w = make(10, 40, kTerminalWindowKind, true);
    drain();
    feedkeypress(w, Qt::Key_A, Qt::ShiftModifier, "A", false);
    // Qt's Control counts as the command key, and the repeat flag makes this an autoKey event. The
    // text is a control character, but the event carries a plain lower-case q, with neither Shift
    // nor Control in its modifiers.
    feedkeypress(w, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, "\x11", true);
    feedkeyrelease(w, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    feedkeypress(w, Qt::Key_Shift, 0, "", false); // no event of its own, but Shift is down
    EXPECT_TRUE(currentmodifiers() & shiftKey);
    // The release still carries ShiftModifier, yet Shift must read as up afterwards.
    feedkeyrelease(w, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(currentmodifiers() & shiftKey);
    feedkeypress(w, Qt::Key_Tab, 0, "\t", false); // reaches us, moves no focus
    EventRecord ev;
    ASSERT_TRUE(getnextevent(eventmaskbit(keyDown), &ev));
    EXPECT_EQ(ev.message & charCodeMask, 'A');
    // The key code is in the second byte of the message; the A key has code 0.
    EXPECT_EQ((ev.message & keyCodeMask) >> 8, 0x00u);
    EXPECT_EQ(ev.modifiers & (shiftKey | cmdKey), shiftKey);
    EXPECT_TRUE(ev.modifiers & btnState); // the mouse is up
    ASSERT_TRUE(getnextevent(eventmaskbit(autoKey), &ev));
    EXPECT_EQ(ev.message & charCodeMask, 'q');
    EXPECT_EQ(ev.modifiers & (shiftKey | cmdKey | controlKey), cmdKey);
    ASSERT_TRUE(getnextevent(eventmaskbit(keyUp), &ev));
    ASSERT_TRUE(getnextevent(eventmaskbit(keyDown), &ev));
    EXPECT_EQ(ev.message & charCodeMask, '\t');

    // Shift on its own queued nothing: A and Tab were the two keyDown events.
    EXPECT_FALSE(getnextevent(eventmaskbit(keyDown), &ev));

    // A click lands in the content in global coordinates.
    feedmouse(w, Point{30, 20}, true, 0);
    EXPECT_TRUE(button());
    ASSERT_TRUE(getnextevent(eventmaskbit(mouseDown), &ev));
    // The point given was v 30, h 20 inside the content. With the content at left 10 and top 40,
    // that is h 30, v 70 on the screen.
    EXPECT_EQ(ev.where.h, 30);
    EXPECT_EQ(ev.where.v, 70);
    EXPECT_FALSE(ev.modifiers & btnState);
    WindowPtr hit = nullptr;
    EXPECT_EQ(findwindow(ev.where, &hit), inContent);
    EXPECT_EQ(hit, w);
    // globaltolocal works in the current port, so the window's port is set before the point is
    // turned back into h 20, v 30.
    setport(getwindowport(w));
    Point local = ev.where;
    globaltolocal(&local);
    EXPECT_EQ(local.h, 20);
    EXPECT_EQ(local.v, 30);
    EXPECT_TRUE(stilldown());
    feedmouse(w, Point{30, 20}, false, 0);
    EXPECT_FALSE(stilldown()); // a mouse-up is queued
    // Returns false because the button is up, and removes the queued mouseUp as it does so, which
    // the next check confirms.
    EXPECT_FALSE(waitmouseup());
    EXPECT_FALSE(getnextevent(eventmaskbit(mouseUp), &ev)); // waitmouseup took it
    setport(nullptr);
}

TEST_F(Windows, CloseBoxAndParts)
{
    WindowPtr a = make(10, 40, kTerminalWindowKind, true);
    WindowPtr b = make(0, 0, dialogKind, true); // covers a's title strip
    drain();
    // The close request hides nothing; it arrives as a mouseDown that findwindow places in a's
    // close box, even though b lies over that strip.
    feedclose(a);
    EXPECT_TRUE(iswindowvisible(a)); // the program decides
    EventRecord ev;
    ASSERT_TRUE(getnextevent(eventmaskbit(mouseDown), &ev));
    WindowPtr hit = nullptr;
    EXPECT_EQ(findwindow(ev.where, &hit), inGoAway);
    EXPECT_EQ(hit, a);
    EXPECT_TRUE(trackgoaway(hit, ev.where));

    // Point takes v first. Window a covers h 10 to 210 and v 40 to 140, so this is 5 inside its
    // corner and beyond b, which ends at 200 and 100.
    Point p = {int16_t(40 + 95), int16_t(10 + 195)}; // a's bottom-right corner
    EXPECT_EQ(findwindow(p, &hit), inGrow);
    EXPECT_EQ(hit, a);
    p = {int16_t(40 - 5), int16_t(10 + 100)};
    EXPECT_EQ(findwindow(p, &hit), inContent); // b's content lies over a's title strip here
    EXPECT_EQ(hit, b);
    // Five above b's content, so in its title strip, where a press drags the window.
    p = {int16_t(-5), int16_t(100)};
    EXPECT_EQ(findwindow(p, &hit), inDrag);
    EXPECT_EQ(hit, b);
    p = {500, 500};
    EXPECT_EQ(findwindow(p, &hit), inDesk);
    // On the desk there is no window, and hit is reset from b to null.
    EXPECT_EQ(hit, nullptr);

    movewindow(a, 400, 450, false);
    Rect wb;
    getwindowbounds(a, &wb);
    EXPECT_EQ(wb.left, 400);
    EXPECT_EQ(wb.top, 450);
    EXPECT_EQ(wb.right, 600);
    // The point is still 500, 500, which was desk before the move. Window a now covers 400 to 600
    // across and 450 to 550 down, so it lies in a's content.
    EXPECT_EQ(findwindow(p, &hit), inContent);
    EXPECT_EQ(hit, a);
    EXPECT_EQ(frontwindow(), b); // moved, not selected
}

TEST_F(Windows, WindowPortShowsDrawingAndDisposeDropsItsEvents)
{
    WindowPtr w = make(10, 40, kTerminalWindowKind, true);
    GrafPtr port = getwindowport(w);
    EXPECT_EQ(getwindowfromport(port), w);
    setport(port);
    Rect r;
    setrect(&r, 0, 0, 5, 5);
    invertrect(&r);
    EXPECT_EQ(getportpixel(port, 2, 2), 0u);
    setport(nullptr);
    // An event must be waiting here, or the check after the disposal would prove nothing. A null
    // record is accepted when just the answer matters.
    EXPECT_TRUE(eventavail(eventmaskbit(updateEvt), nullptr));
    disposewindow(w);
    // The window is already gone, so TearDown must not dispose it again.
    made.clear();
    EventRecord ev;
    // Empties the whole queue. The pointer w is just compared here; what it pointed to no longer
    // exists.
    while (getnextevent(everyEvent, &ev))
        EXPECT_NE(ev.window, w);
    EXPECT_EQ(frontwindow(), nullptr);
}

TEST_F(Windows, WheelAndCollapseBecomeEventsOfTheirOwn)
{
    WindowPtr w = make(10, 40, kTerminalWindowKind, true);
    drain();
    feedwheel(w, -2, 0);
    feedwheel(w, 0, 1);
    EventRecord ev;
    ASSERT_TRUE(getnextevent(eventmaskbit(mouseWheelEvt), &ev));
    EXPECT_EQ(ev.window, w);
    // The high half of the message tells which of feedwheel's two amounts it carries, 0 for the
    // first and 1 for the second. The low half is the amount itself, read as a signed 16-bit
    // number so that -2 survives.
    EXPECT_EQ(ev.message >> 16, 0u);
    EXPECT_EQ(int16_t(ev.message & 0xFFFF), -2);
    ASSERT_TRUE(getnextevent(eventmaskbit(mouseWheelEvt), &ev));
    EXPECT_EQ(ev.message >> 16, 1u);
    EXPECT_EQ(int16_t(ev.message & 0xFFFF), 1);

    collapsewindow(w, true);
    EXPECT_TRUE(iswindowcollapsed(w));
    ASSERT_TRUE(getnextevent(eventmaskbit(windowCollapseEvt), &ev));
    EXPECT_EQ(ev.window, w);
    // The message is 1 for a collapse and 0 when the window opens again.
    EXPECT_EQ(ev.message, 1u);
    collapsewindow(w, false);
    ASSERT_TRUE(getnextevent(eventmaskbit(windowCollapseEvt), &ev));
    EXPECT_EQ(ev.message, 0u);
    EXPECT_FALSE(iswindowcollapsed(w));
}

TEST_F(Windows, TopBarKeepsTheContentBounds)
{
    WindowPtr w = make(10, 60, kTerminalWindowKind, true);
    drain();
    auto* bar = new QWidget; // owned by the window once placed
    // Gives the bar a height, so that it would show if the bar took room from the content or
    // pushed it down.
    bar->setMinimumHeight(24);
    setwindowtopbar(w, bar);
    Rect b;
    getwindowbounds(w, &b);
    EXPECT_EQ(b.top, 60);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.bottom - b.top, 100);
    Rect pb;
    getportbounds(getwindowport(w), &pb);
    EXPECT_EQ(pb.bottom - pb.top, 100);

    feedmouse(w, Point{5, 5}, true, 0);
    feedmouse(w, Point{5, 5}, false, 0);
    EventRecord ev;
    ASSERT_TRUE(getnextevent(eventmaskbit(mouseDown), &ev));
    // The click at 5, 5 in the content gives h 15, v 65, from left 10 and top 60; the bar's 24
    // must not be added.
    EXPECT_EQ(ev.where.h, 15);
    EXPECT_EQ(ev.where.v, 65);

    feedresize(w, 300, 150);
    getportbounds(getwindowport(w), &pb);
    EXPECT_EQ(pb.right - pb.left, 300);
    // The size fed in is that of the content, so the port gets all 150 rows, with the bar on top
    // of that.
    EXPECT_EQ(pb.bottom - pb.top, 150);
}

// The window manager answers each resize the program asks for in its own
// time, and fits the size it last knew to a new size step at once: such an
// answer that comes after a newer ask is no resize by a person, and the
// window goes back to the size asked for last. A size of the person's own
// goes to the program.
TEST_F(Windows, ALateAnswerToAnOlderResizeIsNoResizeByAPerson)
{
    struct Case {
        const char* what;
        int16_t width, height; // the outside resize, after asks of 300x150 then 300x120
        // True when the size must stand and be reported; false when the window must return to
        // 300x120 without an event.
        bool persons;
    };
    const Case cases[] = {
        {"the answer to the older ask", 300, 150, false},
        {"the older size fitted to the step", 295, 142, false},
        {"the size before both asks fitted to the step", 200, 100, false},
        {"a size of the person's own", 320, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowPtr w = make(10, 60, kTerminalWindowKind, true);
        drain();
        setwindowsizestep(w, 7, 14, 0, 0);
        sizewindow(w, 300, 150, false);
        sizewindow(w, 300, 120, false);
        feedresize(w, c.width, c.height);
        EventRecord ev;
        bool posted = false;
        // Each call also lets Qt run, so an event that is posted a little later is still found.
        // For the first three cases all three tries must come back empty.
        for (int i = 0; i < 3 && !posted; ++i)
            posted = getnextevent(eventmaskbit(windowResizeEvt), &ev);
        EXPECT_EQ(posted, c.persons);
        if (posted) {
            // The width is in the high half and the height in the low half: 320x200 gives
            // 0x014000C8.
            EXPECT_EQ(ev.message, (uint32_t(c.width) << 16) | uint32_t(c.height));
        }
        Rect pb, b;
        getportbounds(getwindowport(w), &pb);
        getwindowbounds(w, &b);
        const int16_t h = c.persons ? c.height : int16_t(120), wd = c.persons ? c.width : int16_t(300);
        EXPECT_EQ(pb.bottom - pb.top, h);
        EXPECT_EQ(b.bottom - b.top, h);
        EXPECT_EQ(b.right - b.left, wd);
        // Going back to the size asked for must not move the window either.
        EXPECT_EQ(b.top, 60);
        EXPECT_EQ(b.left, 10);
    }
}
