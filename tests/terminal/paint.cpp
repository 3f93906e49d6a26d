// Painting of a 24 x 80 session into its window's port: whole windows
// compared with PNG fixtures, and the painter's rules that matter.
#include "app/windowtest.h"

#include "actions/actions.h"
#include "core/eventstate.h"
#include "terminal/activate.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/dialogtemplates.h"
#include "platform/events.h"
#include "platform/windows.h"
#include "terminal/screen.h"
#include "terminal/windowplace.h"
#include "terminal/line25.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// The fixed session: plain, bold, underline, reverse, colours, DEC graphics,
// a double-width and a double-height line, and the cursor left on row 12.
const char* const script =
    "\x1b[2J\x1b[H"
    "Plain text 0123456789 !@#$%^&*()\r\n"
    "\x1b[1mBold text\x1b[0m \x1b[4mUnderlined\x1b[0m \x1b[7mReverse\x1b[0m\r\n"
    "\x1b[31mred\x1b[32m green\x1b[33m yellow\x1b[34m blue\x1b[35m magenta\x1b[36m cyan\x1b[0m\r\n"
    "\x1b[41m red bg \x1b[42m green bg \x1b[44;37m white on blue \x1b[1;33m bright \x1b[0m\r\n"
    "\x1b(0lqqqqwqqqqk\r\nx    x    x\r\nmqqqqvqqqqj\x1b(B\r\n"
    "\x1b#6Double width\r\n"
    "\x1b#3Double height\r\n\x1b#4Double height\r\n"
    "\r\nThe cursor:";

struct Golden {
    const char* name;
    uint16_t blockcurs, verticalcurs;
};

class GoldenWindow : public WindowTest, public ::testing::WithParamInterface<Golden> { };

} // namespace

TEST_P(GoldenWindow, PaintsTheFixedSessionAsTheFixtureShows)
{
    const Golden& g = GetParam();
    s->settings.blockcurs = g.blockcurs;
    s->settings.verticalcurs = g.verticalcurs;
    s->settings.showcursorpos = 1;
    s->term.vtleds = 0x5; // LEDs 1 and 3 lit
    feed(script);
    paint();
    getcontext(s);
    setcursor();
    pr25(0, "Status line text");
    // A whole-window update, as after an uncovering: the chrome pass draws the
    // status line, the lit LEDs and the position.
    Rect all{-10000, -10000, 10000, 10000};
    invalrect(s->termwindow, &all);
    settle();
    expectsame(portimage(), testpeers::sourcedir() + "/tests/fixtures/terminal/paint/" + g.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Cursors, GoldenWindow,
                         ::testing::Values(Golden{"block", 1, 0}, Golden{"underline", 0, 0}, Golden{"bar", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

using Painter = WindowTest;

TEST_F(Painter, BlanksInsideARunKeepItWholeUpToThreeOnAKnownBlankRow)
{
    s->settings.ocolor = 0;
    s->term.ansicolor = 0;
    struct Case {
        const char* text;
        uint32_t runs;
    } cases[] = {{"ab   cd", 1}, {"ab     cd", 2}};
    for (const Case& c : cases) {
        feed("\x1b[2J\x1b[H");
        paint();
        getcontext(s);
        clrflg = 2; // every row known blank
        feed(c.text);
        uint32_t before = paintruns;
        paint();
        EXPECT_EQ(paintruns - before, c.runs) << c.text;
    }
}

TEST_F(Painter, AnInvisibleCellShowsOnlyItsBackground)
{
    feed("\x1b[2J\x1b[H\x1b[8;41mXXXX\x1b[0m");
    paint();
    Point p = cell(0, 0);
    uint32_t back = pixel(p.h, p.v);
    for (int16_t y = p.v; y < p.v + s->term.win.cellheight; y++)
        for (int16_t x = p.h; x < p.h + 4 * s->fontwidth; x++)
            ASSERT_EQ(pixel(x, y), back) << x << "," << y;
}

TEST_F(Painter, BlinkingCellsAreBlankInTheirPhaseAndNeighboursStay)
{
    feed("\x1b[2J\x1b[HAB\x1b[5mCD\x1b[0m");
    paint();
    QImage shown = portimage();
    s->term.win.blinkphase = 1;
    setblinkmod(s);
    paint();
    QImage blank = portimage();
    Point a = cell(0, 0), c = cell(0, 2);
    int w = s->fontwidth, h = s->term.win.cellheight;
    EXPECT_EQ(shown.copy(a.h, a.v, 2 * w, h), blank.copy(a.h, a.v, 2 * w, h)) << "the plain cells changed";
    QImage cd = blank.copy(c.h, c.v, 2 * w, h);
    for (int y = 0; y < cd.height(); y++)
        for (int x = 0; x < cd.width(); x++)
            ASSERT_EQ(cd.pixel(x, y), cd.pixel(0, 0)) << "a blinking cell shows ink in its blank phase";
    EXPECT_NE(shown.copy(c.h, c.v, 2 * w, h), cd);
}

// A zero-width character (a diacritic, in a font that has such glyphs) takes
// no cell of its own.  Drawn expanded, a blank follows it, so that what comes
// after stands in its own column; otherwise the next glyph falls on it.  The
// glyphs of a double-width line are drawn one by one, as in a font whose
// glyphs differ in width.
TEST_F(Painter, AnExpandedDiacriticKeepsTheNextCharacterInItsColumn)
{
    const int w = 2 * s->fontwidth, h = s->term.win.cellheight;
    for (uint16_t expand : {uint16_t(0), uint16_t(1)}) {
        SCOPED_TRACE(expand ? "expanded" : "not expanded");
        expanddiacritics = expand;
        feed("\x1b[2J\x1b[H\x1b#6axb");
        s->term.win.zerowidth[uint8_t('x')] = 1;
        paint();
        QImage shown = portimage();
        auto inked = [&](int col) {
            Point p = cell(0, 0);
            QImage c = shown.copy(p.h + col * w, p.v, w, h);
            for (int y = 0; y < c.height(); y++)
                for (int x = 0; x < c.width(); x++)
                    if (c.pixel(x, y) != c.pixel(0, 0))
                        return true;
            return false;
        };
        EXPECT_TRUE(inked(0));
        EXPECT_TRUE(inked(1));
        EXPECT_EQ(inked(2), expand != 0) << "the b after the diacritic";
        EXPECT_FALSE(inked(3));
        s->term.win.zerowidth[uint8_t('x')] = 0;
    }
    expanddiacritics = 0;
}

TEST_F(Painter, ASelectionBeyondTheScreenIsClippedToIt)
{
    feed("\x1b[2J\x1b[H");
    paint();
    QImage plain = portimage();
    s->term.sel.seldrawn = 1;
    s->term.sel.selstartrow = -5; // in the scrollback
    s->term.sel.selstartcol = 7;
    s->term.sel.selendrow = 30; // below the screen
    s->term.sel.selendcol = 3;
    getcontext(s);
    modflg = 2;
    paint();
    Point first = cell(0, 0), last = cell(23, 79);
    EXPECT_NE(pixel(first.h, first.v), plain.pixel(first.h, first.v) & 0xFFFFFF) << "the first cell is not highlighted";
    EXPECT_NE(pixel(last.h, last.v), plain.pixel(last.h, last.v) & 0xFFFFFF) << "the last cell is not highlighted";
    s->term.sel.seldrawn = 0;
}

TEST_F(Painter, TheCursorIsNotDrawnBelowTheLastRowThatFits)
{
    getcontext(s);
    sizewindow(s->termwindow, 300, int16_t(s->term.win.texttop + 5 * s->term.win.cellheight + 40), false);
    setemclip();
    ASSERT_LT(s->term.win.lastvisiblerow, 23);
    feed("\x1b[24;1H");
    getcontext(s);
    setcursor();
    EXPECT_EQ(s->term.win.cursordrawn, 0);
    feed("\x1b[1;1H");
    getcontext(s);
    setcursor();
    EXPECT_EQ(s->term.win.cursordrawn, 1);
}

TEST_F(Painter, RepaintsWaitForTheBatchRules)
{
    struct Case {
        const char* what;
        uint16_t kind;
        uint32_t sincerepaint, sincedata;
        uint16_t datapending, promptupdate;
        bool painted;
    } cases[] = {
        {"shell still sending", kConnShell, 10, 2, 0, 0, false},
        {"shell paused 7 ticks", kConnShell, 10, 7, 0, 0, true},
        {"shell sending for 61 ticks", kConnShell, 61, 1, 0, 0, true},
        {"host with data pending", kConnTelnet, 10, 1, 1, 0, false},
        {"host pending past 60 ticks", kConnTelnet, 61, 1, 1, 0, true},
        {"host with nothing pending", kConnTelnet, 10, 1, 0, 0, true},
        {"prompt update while sending", kConnShell, 1, 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        s->kind = c.kind;
        s->net.datapending = c.datapending;
        s->settings.promptupdate = c.promptupdate;
        feed("x");
        getcontext(s);
        s->ctx.modflg = modflg = 1;
        uint32_t now = tickcount();
        s->term.win.lastrepaint = now - c.sincerepaint;
        s->term.win.lastdata = now - c.sincedata;
        screen_service();
        EXPECT_EQ(modflg == 0, c.painted) << c.what;
    }
    s->kind = kConnShell;
    s->net.datapending = 0;
}

// A shell's small chunks paint at once, but at most once a frame (two
// ticks): under a flood of short writes the rest waits for the frame, the
// echo of a key typed since the last repaint does not.
TEST_F(Painter, SmallShellChunksPaintAtMostOnceAFrame)
{
    struct Case {
        const char* what;
        uint32_t sincerepaint;
        bool keytyped;
        bool atonce;
    } cases[] = {
        {"a frame after the last repaint", 2, false, true},
        {"within the frame", 1, false, false},
        {"within the frame, a key typed since", 1, true, true},
    };
    s->kind = kConnShell;
    s->settings.promptupdate = 0;
    for (const Case& c : cases) {
        // The case says what it says only if no tick passes between setting
        // the times and the delivery (on a loaded machine one can, which puts
        // the delivery a frame later): taken again until the clock stood.
        uint32_t now;
        do {
            now = tickcount();
            s->term.win.lastrepaint = now - c.sincerepaint;
            s->term.win.lastkey = c.keytyped ? now : now - 100;
            s->term.win.framepending = 0;
            getcontext(s);
            const uint8_t x = 'x';
            conn_deliver(s, &x, 1);
            getcontext(s);
        } while (tickcount() != now);
        EXPECT_EQ(modflg == 0, c.atonce) << c.what;
        EXPECT_EQ(s->term.win.framepending != 0, !c.atonce) << c.what;
        if (c.atonce)
            continue;
        // Once the frame is over the screen service paints it, though the
        // shell is still sending.
        s->ctx.modflg = modflg;
        s->term.win.lastrepaint = tickcount() - 2;
        s->term.win.lastdata = tickcount();
        screen_service();
        EXPECT_EQ(modflg, 0) << c.what << ": not painted at the frame";
        EXPECT_EQ(s->term.win.framepending, 0) << c.what;
    }
}

// A repaint that waits for its shell's batch does not keep the loop from
// sleeping: it is due when the batch is over (the loop spun on it before).
TEST_F(Painter, ARepaintWaitingForItsBatchLetsTheLoopSleepUntilItIsDue)
{
    s->kind = kConnShell;
    s->settings.promptupdate = 0;
    screen_service(); // the blink, counter and clock times are ahead now
    feed("x");
    getcontext(s);
    s->ctx.modflg = modflg = 1;
    s->term.win.cursorpending = 1;
    s->term.win.framepending = 0;
    uint32_t now = tickcount();
    s->term.win.lastrepaint = now - 10;
    s->term.win.lastdata = now - 2;
    uint32_t due = screen_nextdue();
    EXPECT_GT(int32_t(due - now), 0) << "the loop would not sleep";
    EXPECT_LE(int32_t(due - now), 5) << "due when the shell has paused 7 ticks";
}

namespace {
int dirtied;
void countdirty(void*, const Rect*)
{
    dirtied++;
}
} // namespace

// Each timed refresh of the byte counters (once a second) drew both fields
// and so sent the window to X, in every session; unchanged counts draw nothing.
TEST_F(Painter, TheTimedRefreshDrawsTheCountersOnlyWhenTheyChange)
{
    s->settings.changecurs = 0; // a cursor that does not blink draws nothing of its own
    ASSERT_TRUE(s->term.drawtopzone);
    // The service, a tick a pass, through two timed refreshes (60 ticks
    // each): a loaded machine may sleep several ticks in one wait, and a
    // single period could pass with no service call after its refresh fell
    // due.  Ends early once `done` holds.
    auto refresh = [&](uint32_t ticks, const std::function<bool()>& done) {
        const uint32_t end = tickcount() + ticks;
        while (int32_t(tickcount() - end) < 0 && !done()) {
            screen_service();
            waitnexttickinput();
        }
    };
    const auto never = [] { return false; };
    refresh(122, never); // the counters as they stand are drawn once
    setportdirtyproc(getwindowport(s->termwindow), countdirty, nullptr);
    dirtied = 0;
    refresh(122, never);
    EXPECT_EQ(dirtied, 0) << "unchanged counters were drawn again";
    s->net.receivecount += 5;
    refresh(600, [] { return dirtied > 0; });
    EXPECT_GT(dirtied, 0) << "a changed count was not drawn";
}

namespace {

// The key window's session, its clock off, its cursor blinking or steady,
// through one timed refresh (60 ticks, a tick a pass), so that the counters
// as they stand are drawn. A loaded machine may sleep over the pass that was
// due at the end, and the chore left behind would be due at once: the
// service runs once more.
void throughrefresh(SessionRecord* s, bool blinking)
{
    s->settings.changecurs = blinking;
    s->settings.showtimer = 0;
    s->connected = blinking;
    keywindow = s->termwindow;
    mfbackground = 0;
    getcontext(s);
    setcursor();
    for (const uint32_t end = tickcount() + 62; int32_t(tickcount() - end) < 0; waitnexttickinput())
        screen_service();
    screen_service();
}

} // namespace

// With ten idle sessions open the loop woke twice a second for the blink and
// once for the counters though neither had anything to draw; each chore now
// wakes it only while some session has work of that kind.
TEST_F(Painter, AnIdleSessionWakesTheLoopOnlyForAChoreWithWorkToDo)
{
    throughrefresh(s, false);
    setcursalarm(0); // the next blink half a second off, whatever tick the refresh ended on
    ASSERT_TRUE(s->term.win.cursordrawn);

    const auto ahead = [] { return int32_t(screen_nextdue() - tickcount()); };
    EXPECT_GT(ahead(), 60) << "nothing to draw, yet the service wants a pass within the second";
    struct Case {
        const char* what;
        int32_t within; // ticks
        void (*set)(SessionRecord*, bool);
    };
    const Case cases[] = {
        {"a blinking cursor in the key window, a key just typed", 31,
         [](SessionRecord* r, bool on) {
             r->settings.changecurs = on;
             r->connected = on;
             r->term.win.lastkey = on ? tickcount() : 0;
         }},
        {"blinking text", 31,
         [](SessionRecord* r, bool on) {
             r->term.blinking = on;
             r->settings.vtdoblink = on;
         }},
        {"a cursor still to be drawn", 31, [](SessionRecord* r, bool on) { r->term.win.cursordrawn = !on; }},
        {"a changed byte count", 61, [](SessionRecord* r, bool on) { r->net.receivecount += on ? 1 : -1; }},
        {"the connection's clock", 301,
         [](SessionRecord* r, bool on) {
             r->settings.showtimer = on;
             r->connected = on;
         }},
    };
    for (const Case& c : cases) {
        c.set(s, true);
        EXPECT_LE(ahead(), c.within) << c.what;
        c.set(s, false);
        EXPECT_GT(ahead(), 60) << "after " << c.what;
    }
}

// A blinking cursor blinks while a person works in its window and rests,
// drawn, ten seconds after the last key, output or coming to the front; the
// loop then sleeps. Any of the three starts the blink again.
TEST_F(Painter, ABlinkingCursorRestsDrawnTenSecondsAfterTheLastKeyOrOutput)
{
    throughrefresh(s, true);
    const auto ahead = [] { return int32_t(screen_nextdue() - tickcount()); };
    // Over the next blink, half a second off: did the cursor change phase?
    const auto blinks = [&] {
        const uint16_t first = s->term.win.cursordrawn;
        setcursalarm(0);
        for (const uint32_t end = tickcount() + 36; int32_t(tickcount() - end) < 0; waitnexttickinput()) {
            screen_service();
            if (s->term.win.cursordrawn != first)
                return true;
        }
        return false;
    };
    TermWindow& w = s->term.win;
    const auto rest = [&] { w.lastkey = w.lastdata = w.lastfront = tickcount() - 601; };
    // Caught in its dark phase, the cursor is drawn once more, then rests.
    rest();
    setcursor();
    emcursoff();
    EXPECT_LE(ahead(), 31);
    blinks();
    EXPECT_TRUE(w.cursordrawn) << "the cursor came to rest hidden";

    struct Case {
        const char* what;
        uint32_t TermWindow::*tick;
    };
    const Case cases[] = {
        {"a key", &TermWindow::lastkey},
        {"output", &TermWindow::lastdata},
        {"the window coming to the front", &TermWindow::lastfront},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rest();
        setcursor();
        ASSERT_TRUE(w.cursordrawn);
        EXPECT_GT(ahead(), 60) << "a resting cursor wakes the loop";
        EXPECT_FALSE(blinks()) << "the cursor blinked at rest";
        EXPECT_TRUE(w.cursordrawn) << "a resting cursor is drawn";
        w.*c.tick = tickcount();
        EXPECT_LE(ahead(), 31);
        EXPECT_TRUE(blinks()) << "no blink after " << c.what;
    }
}

using WindowService = WindowTest;

// The loop hands a window's update to updatewind; a dialog outside the
// modeless table or a plain window of a low kind must have its update taken,
// or the same update comes back at once and the loop polls without sleeping.
TEST_F(WindowService, AnUpdateOfAWindowWithNothingOfASessionIsTaken)
{
    Rect b{60, 60, 160, 260};
    DialogTemplate t;
    t.bounds = b;
    t.visible = true;
    t.title = "Dialog";
    struct Case {
        const char* what;
        WindowPtr w;
    } cases[] = {
        {"a dialog", newdialog(t, {}, kInFront)},
        {"a plain window", newwindow(&b, "Plain", 0, true, false, nullptr)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.w, nullptr) << c.what;
        Rect all{0, 0, 100, 200};
        invalrect(c.w, &all);
        EventRecord ev;
        bool found = false;
        for (int i = 0; i < 20 && !found && eventavail(eventmaskbit(updateEvt), &ev); i++) {
            found = ev.window == c.w;
            getnextevent(eventmaskbit(updateEvt), &ev);
            updatewind(static_cast<WindowPtr>(ev.window));
        }
        EXPECT_TRUE(found) << c.what << ": no update to take";
        EXPECT_FALSE(eventavail(eventmaskbit(updateEvt), &ev)) << c.what << ": the update stayed";
    }
    disposedialog(cases[0].w);
    disposewindow(cases[1].w);
}

TEST_F(WindowService, AResizeTheScreenRefusesKeepsTheOldSizeAndScreen)
{
    Rect before;
    getportbounds(getwindowport(s->termwindow), &before);
    // 400 rows cannot be a screen (at most 256): the window stays as it was.
    EXPECT_EQ(emwindowresized(s, before.right, int16_t(s->term.win.texttop + 400 * s->term.win.cellheight + 40)), -1);
    Rect after;
    getportbounds(getwindowport(s->termwindow), &after);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(s->term.screen.screenrows, 24);
    // A size that fits whole cells changes the screen and the window follows.
    int16_t w = int16_t(s->term.win.textleft + 100 * s->fontwidth + 20);
    int16_t h = int16_t(s->term.win.texttop + 30 * s->term.win.cellheight + s->term.win.statusheight + 4);
    EXPECT_EQ(emwindowresized(s, w, h), 0);
    getcontext(s);
    EXPECT_EQ(s->term.screen.screenrows, 30);
    EXPECT_EQ(linelength, 100);
    getportbounds(getwindowport(s->termwindow), &after);
    EXPECT_EQ(after.right - after.left, w);
    // The wider window may hold the button bar in fewer rows: the text moves up with it.
    EXPECT_EQ(after.bottom - after.top,
              s->term.win.texttop + 30 * s->term.win.cellheight + s->term.win.statusheight + 4);
}

TEST_F(WindowService, EventsForAClosedWindowOrAReleasedSessionAreDropped)
{
    WindowPtr term = s->termwindow;
    EventRecord ev;
    ev.what = activateEvt;
    ev.modifiers = activeFlag;
    ev.window = term;
    postevent(ev);
    ev.what = windowResizeEvt;
    ev.message = (300u << 16) | 200u;
    postevent(ev);
    closesessionwindow(s);
    s = nullptr;
    EXPECT_EQ(conncount, 0);
    EXPECT_FALSE(windowexists(term));
    settle(); // nothing reaches the freed session
    EXPECT_EQ(keydp, nullptr);
}

TEST_F(WindowService, KeysWaitInOrderWhileTheKeySessionIsBusy)
{
    settle();
    ASSERT_EQ(keydp, s);
    s->busy = 1;
    for (char c : {'a', 'b'}) {
        EventRecord ev;
        ev.what = keyDown;
        ev.message = uint8_t(c);
        postevent(ev);
    }
    user_act(1);
    EventRecord peek;
    ASSERT_TRUE(eventavail(eventmaskbit(keyDown), &peek));
    EXPECT_EQ(peek.message & charCodeMask, uint32_t('a'));
    s->busy = 0;
    user_act(1);
    EXPECT_FALSE(eventavail(eventmaskbit(keyDown), &peek)) << "the queued keys were not taken once idle";
}

TEST_F(WindowService, TheScrollBarThumbFollowsItsValue)
{
    ControlHandle c = s->term.win.vscroll;
    ASSERT_NE(c, nullptr);
    setcontrolmaximum(c, 100);
    Rect b;
    getcontrolbounds(c, &b);
    setcontrolvalue(c, 0);
    EXPECT_EQ(testcontrol(c, Point{int16_t(b.top + kScrollBarArrow + 1), int16_t(b.left + 4)}), kControlIndicatorPart);
    setcontrolvalue(c, 100);
    EXPECT_EQ(testcontrol(c, Point{int16_t(b.bottom - kScrollBarArrow - 2), int16_t(b.left + 4)}),
              kControlIndicatorPart);
    EXPECT_EQ(testcontrol(c, Point{int16_t(b.top + 2), int16_t(b.left + 4)}), kControlUpButtonPart);
    EXPECT_EQ(scrollvalueforthumb(c, int16_t(b.top + kScrollBarArrow)), 0);
    EXPECT_EQ(scrollvalueforthumb(c, int16_t(b.bottom)), 100);
}

// The cancel key (Command-period) drops what the host is spooling for the
// printer and ends the controller mode: what the host sends next is shown;
// its next job spools again.
using PrintCancel = WindowTest;
TEST_F(PrintCancel, TheCancelKeyDropsTheSpooledJobAndShowsWhatFollows)
{
    printserialdefault = 0;
    s->settings.vtprinteject = 0; // the controller's end keeps the job open
    auto spool = [this] { return std::string(s->term.printer.spool.begin(), s->term.printer.spool.end()); };
    feed("\x1b[2J\x1b[H\x1b[5ione\r\ntwo");
    ASSERT_EQ(spool(), "one\rtwo");
    user_cancel(s);
    EXPECT_EQ(spool(), "");
    EXPECT_EQ(s->term.printctl, 0);
    EXPECT_EQ(s->menustate.stopretry, 1);
    feed("three");
    EXPECT_EQ(spool(), "");
    const ScreenBuffer& screen = s->term.screen;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(emrowchars(screen, 0)), 5), "three");
    feed("\x1b[5ifour");
    EXPECT_EQ(spool(), "four");
    feed("\x1b[4i");
}

namespace {

int32_t swallow(uint8_t)
{
    return 0;
}

} // namespace

TEST_F(Painter, TheDrawnCursorFollowsTeletypeTextAndLocalEcho)
{
    struct Case {
        const char* name;
        void (*write)();
        int16_t col, row; // where the cursor is left
    };
    const Case cases[] = {
        {"the protocol log's teletype lines",
         [] { ttystr(reinterpret_cast<const uint8_t*>("Sent password\r\nAuth"), 19); }, 4, 1},
        {"a line typed with local echo",
         [] {
             for (uint8_t c : {'b', 'o', 'b', '\r'})
                 asciisendchar(c);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed("\x1b[2J\x1b[H");
        getcontext(s);
        connectfortyping(2, 1, swallow);
        c.write();
        s->transport.putbyte = nullptr;
        s->connected = 0;
        ASSERT_EQ(xpos, c.col);
        ASSERT_EQ(ypos, c.row);
        Rect at;
        newcurs(&at);
        const Rect& drawn = s->term.win.cursorrect;
        EXPECT_TRUE(drawn.top == at.top && drawn.left == at.left && drawn.bottom == at.bottom &&
                    drawn.right == at.right)
            << "the cursor is drawn at " << drawn.left << "," << drawn.top << ", the text ends at " << at.left << ","
            << at.top;
    }
}
