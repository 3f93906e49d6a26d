// Dialogs from templates driven by synthetic input: items, controls, edit
// fields, the standard filter and the modal loop.
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/dragqt.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/navigation.h"
#include "platform/qd.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "support/cputime.h"

#include <QApplication>
#include <QFileDialog>
#include <Qt>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

DialogItemTemplate item(uint8_t type, int16_t top, int16_t left, int16_t bottom, int16_t right,
                        const std::string& text = "", int16_t resid = 0)
{
    DialogItemTemplate t;
    t.type = type;
    t.bounds = Rect{top, left, bottom, right};
    t.text = text;
    t.resid = resid;
    return t;
}

std::string pstring(const uint8_t* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

Point centre(WindowPtr d, int16_t n)
{
    Rect r;
    getdialogitem(d, n, nullptr, nullptr, &r);
    return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
}

void click(WindowPtr d, int16_t n)
{
    feedmouse(d, centre(d, n), true, 0);
    feedmouse(d, centre(d, n), false, 0);
}

void type(WindowPtr d, const std::string& s)
{
    for (char c : s)
        feedkeypress(d, c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : Qt::Key_0 + (c - '0'), 0,
                     std::string(1, c).c_str(), false);
}

// Runs the modal loop with a script that acts once and then waits for the
// dialog to answer (with a deadline, answering -1 when it passes).
int16_t runwith(const std::function<void(WindowPtr)>& act, ModalFilterProc filter = nullptr)
{
    struct State {
        const std::function<void(WindowPtr)>* act;
        bool done = false;
        uint32_t deadline;
    } st{&act, false, tickcount() + 600};
    setmodaldialogscript(
        [](WindowPtr d, int16_t* item, void* arg) {
            auto* s = static_cast<State*>(arg);
            if (!s->done) {
                s->done = true;
                (*s->act)(d);
            }
            if (tickcount() > s->deadline) {
                *item = -1;
                return true;
            }
            return false;
        },
        &st);
    int16_t hit = 0;
    runmodaldialog(filter, &hit);
    setmodaldialogscript(nullptr, nullptr);
    return hit;
}

struct Dialogs : ::testing::Test {
    WindowPtr d = nullptr;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        DialogTemplate t;
        t.bounds = Rect{100, 100, 260, 460};
        t.visible = true;
        t.title = "Test";
        std::vector<DialogItemTemplate> items = {
            item(btnCtrl, 120, 280, 140, 350, "OK"),        // 1
            item(btnCtrl, 120, 190, 140, 260, "Cancel"),    // 2
            item(statText, 10, 10, 30, 350, "Name of ^0:"), // 3
            item(editText, 40, 13, 56, 200, "start"),       // 4
            item(chkCtrl, 70, 10, 90, 200, "Remember"),     // 5
            item(editText, 40, 213, 56, 347, ""),           // 6
            item(statText, 95, 10, 110, 100, "static"),     // 7
        };
        items[6].disabled = true;
        Str255 p0 = {4, 'h', 'o', 's', 't'};
        paramtext(p0, nullptr, nullptr, nullptr);
        d = newdialog(t, items, kInFront);
        ASSERT_NE(d, nullptr);
        setdialogcancelitem(d, 2);
        // Let the window system show and activate it.
        EventRecord ev;
        for (int i = 0; i < 5; i++)
            if (getnextevent(everyEvent, &ev)) {
                WindowPtr w;
                int16_t it;
                dialogselect(&ev, &w, &it);
            }
    }
    void TearDown() override
    {
        disposedialog(d);
        flushevents(everyEvent);
    }
};

} // namespace

TEST_F(Dialogs, ItemsFromTheTemplate)
{
    EXPECT_EQ(countditems(d), 7);
    int16_t type;
    ControlHandle c;
    Rect r;
    getdialogitem(d, 1, &type, &c, &r);
    EXPECT_EQ(type, btnCtrl);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(iscontroldefault(c)) << "item 1 is the default button";
    getdialogitem(d, 7, &type, &c, &r);
    EXPECT_EQ(type, statText | itemDisable);
    EXPECT_EQ(c, nullptr);
    Str255 t;
    getdialogitemtext(d, 4, t);
    EXPECT_EQ(pstring(t), "start");
    getdialogitemtext(d, 5, t);
    EXPECT_EQ(pstring(t), "Remember") << "a control item's text is its title";
    EXPECT_EQ(getdialogkeyboardfocus(d), 4) << "the first edit item has the focus";
    EXPECT_EQ(getdialogdefaultitem(d), 1);
    EXPECT_EQ(getdialogcancelitem(d), 2);
}

TEST_F(Dialogs, ButtonsHitByClicksReturnAndEscape)
{
    EXPECT_EQ(runwith([](WindowPtr dd) { click(dd, 2); }), 2);
    EXPECT_EQ(runwith([](WindowPtr dd) { feedkeypress(dd, Qt::Key_Return, 0, "\r", false); }), 1);
    EXPECT_EQ(runwith([](WindowPtr dd) { feedkeypress(dd, Qt::Key_Escape, 0, "\x1b", false); }), 2);
    // Inactive controls and disabled items answer nothing.
    hilitecontrol(getdialogitemcontrol(d, 2), kControlInactive);
    EXPECT_EQ(runwith([](WindowPtr dd) {
                  click(dd, 2);
                  click(dd, 7);
                  click(dd, 5);
              }),
              5);
}

TEST_F(Dialogs, TypingReachesTheFocusedFieldAndTabMovesOn)
{
    EXPECT_EQ(runwith([](WindowPtr dd) { type(dd, "x"); }), 4);
    TEHandle te = getdialogitemte(d, 4);
    EXPECT_EQ(tegettext(te), "x") << "the selected start text was replaced";
    feedkeypress(d, Qt::Key_Tab, 0, "\t", false);
    EXPECT_EQ(runwith([](WindowPtr dd) { type(dd, "a"); }), 6);
    EXPECT_EQ(getdialogkeyboardfocus(d), 6);
    EXPECT_EQ(tegettext(getdialogitemte(d, 6)), "a");
    // A click in another field moves the focus there.
    EXPECT_EQ(runwith([](WindowPtr dd) { click(dd, 4); }), 4);
    EXPECT_EQ(getdialogkeyboardfocus(d), 4);
}

// A scripting event that comes while a modal dialog is up waits in the queue
// until the dialog has closed: the dialog keeps its focus and its keys.
TEST_F(Dialogs, ScriptingEventsWaitUntilTheDialogCloses)
{
    static int seen;
    seen = 0;
    auto filter = [](WindowPtr, EventRecord* ev, int16_t*) -> int32_t {
        if (ev->what == kHighLevelEvent)
            seen++;
        return 0;
    };
    EventRecord scripted;
    scripted.what = kHighLevelEvent;
    scripted.message = 4242;
    postevent(scripted);
    EXPECT_EQ(runwith(
                  [](WindowPtr dd) {
                      EventRecord again;
                      again.what = kHighLevelEvent;
                      again.message = 4243;
                      postevent(again);
                      type(dd, "q");
                  },
                  filter),
              4);
    EXPECT_EQ(seen, 0) << "no scripting event reached the dialog's loop";
    EXPECT_EQ(tegettext(getdialogitemte(d, 4)), "q") << "the typed key reached the focused field";
    EventRecord ev;
    ASSERT_TRUE(getnextevent(eventmaskbit(kHighLevelEvent), &ev)) << "the events wait for the main loop";
    EXPECT_EQ(ev.message, 4242u);
    ASSERT_TRUE(getnextevent(eventmaskbit(kHighLevelEvent), &ev));
    EXPECT_EQ(ev.message, 4243u);
}

TEST_F(Dialogs, DigitsOnlyCapacityAndPasswordFields)
{
    setdialogitemdigits(d, 4, true);
    setdialogitemlimit(d, 4, 3);
    selectdialogitemtext(d, 4, 0, 100);
    int32_t beeps = beepcount();
    for (const char* k : {"1", "a", "2", "3", "4"}) {
        EventRecord ev;
        ev.what = keyDown;
        ev.message = uint8_t(k[0]);
        WindowPtr w;
        int16_t it;
        postevent(ev);
        ASSERT_TRUE(getnextevent(eventmaskbit(keyDown), &ev));
        dialogselect(&ev, &w, &it);
    }
    EXPECT_EQ(tegettext(getdialogitemte(d, 4)), "123");
    EXPECT_EQ(beepcount() - beeps, 2) << "the letter and the fourth digit beep";
    setdialogitempassword(d, 6, true);
    selectdialogitemtext(d, 6, 0, 0);
    EXPECT_EQ(runwith([](WindowPtr dd) { type(dd, "p"); }), 6);
    EXPECT_TRUE(getdialogitemte(d, 6)->password);
}

// Ctrl+A in a field selects its text, as the desktop's fields do: what is
// typed next replaces it, and no control character goes in.
TEST_F(Dialogs, CtrlASelectsTheFieldsText)
{
    selectdialogitemtext(d, 4, 0, 0);
    auto key = [&](uint8_t c, uint16_t modifiers) {
        EventRecord ev;
        ev.what = keyDown;
        ev.message = c;
        ev.modifiers = modifiers;
        WindowPtr w;
        int16_t it;
        postevent(ev);
        ASSERT_TRUE(getnextevent(eventmaskbit(keyDown), &ev));
        dialogselect(&ev, &w, &it);
    };
    for (char c : std::string("junk"))
        key(uint8_t(c), 0);
    key(1, controlKey);
    for (char c : std::string("new"))
        key(uint8_t(c), 0);
    EXPECT_EQ(tegettext(getdialogitemte(d, 4)), "new");
}

TEST_F(Dialogs, ItemsAreDrawnIntoThePort)
{
    drawdialog(d);
    GrafPtr port = getwindowport(d);
    RGBColor face = {0, 0, 0};
    pushport(port);
    getbackcolor(&face);
    popport();
    uint32_t back = (uint32_t(face.red >> 8) << 16) | (uint32_t(face.green >> 8) << 8) | (face.blue >> 8);
    auto inked = [&](int16_t n) {
        Rect r;
        getdialogitem(d, n, nullptr, nullptr, &r);
        int count = 0;
        for (int16_t y = r.top; y < r.bottom; y++)
            for (int16_t x = r.left; x < r.right; x++)
                count += getportpixel(port, x, y) != back;
        return count;
    };
    for (int16_t n : {1, 2, 3, 4, 5, 7})
        EXPECT_GT(inked(n), 0) << "item " << n;
    hidedialogitem(d, 5);
    drawdialog(d);
    EXPECT_EQ(inked(5), 0) << "a hidden item is not drawn";
    EXPECT_TRUE(isdialogitemhidden(d, 5));
}

TEST(DialogTemplatesMissing, GivesNoDialog)
{
    EXPECT_EQ(getnewdialog(32000, kInFront), nullptr);
    EXPECT_EQ(getnewalert(32000, kInFront), nullptr);
}

// A descriptor that is ready but read by nobody (a socket whose up-call raised
// the alert, a socket waiting to be written) leaves the modal loop to its timed
// wait: a second of alert is a few dozen passes and little CPU, not a spin.
TEST_F(Dialogs, AModalLoopIdlesBesideADescriptorNobodyReads)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    struct Case {
        const char* what;
        int fd;
        bool wantwrite;
    } cases[] = {{"readable", fds[0], false}, {"writable", fds[1], true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchfd(c.fd, c.wantwrite);
        struct State {
            uint32_t passes = 0;
            uint32_t start, end;
        } st;
        st.start = tickcount();
        st.end = st.start + 60;
        long cpu = cputicks(getpid());
        auto began = std::chrono::steady_clock::now();
        setmodaldialogscript(
            [](WindowPtr, int16_t* item, void* arg) {
                auto* s = static_cast<State*>(arg);
                s->passes++;
                if (tickcount() < s->end)
                    return false;
                *item = 1;
                return true;
            },
            &st);
        int16_t hit = 0;
        runmodaldialog(nullptr, &hit);
        setmodaldialogscript(nullptr, nullptr);
        cpu = cputicks(getpid()) - cpu;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        unwatchfd(c.fd);
        EXPECT_EQ(hit, 1);
        // The wait is a tick long: about one pass a tick, whatever the load.
        EXPECT_LE(st.passes, 2 * (tickcount() - st.start) + 10);
        EXPECT_LE(double(cpu), 0.25 * seconds * double(sysconf(_SC_CLK_TCK)))
            << cpu << " ticks of CPU in " << seconds << " s";
    }
    close(fds[0]);
    close(fds[1]);
}

namespace {

WindowPtr closedbyfilter = nullptr;

// Background work done in the filter closes another window (as the splash's
// timer does) after its update event has been taken from the queue.
int32_t closeswindow(WindowPtr, EventRecord* ev, int16_t*)
{
    if (closedbyfilter && ev->what == updateEvt && ev->window == closedbyfilter) {
        disposewindow(closedbyfilter);
        closedbyfilter = nullptr;
    }
    return 0;
}

} // namespace

TEST_F(Dialogs, AWindowClosedWhileItsEventIsInHandIsLeftAlone)
{
    const Rect b{300, 300, 360, 400};
    closedbyfilter = newwindow(&b, "Other", 0, true, false, nullptr);
    ASSERT_NE(closedbyfilter, nullptr);
    const Rect all{0, 0, 60, 100};
    invalrect(closedbyfilter, &all);
    int passes = 0;
    const int16_t hit = runwith(
        [&](WindowPtr) {
            // Ended by the script once the other window is gone.
            setmodaldialogscript(
                [](WindowPtr, int16_t* item, void* arg) {
                    if (closedbyfilter == nullptr || ++*static_cast<int*>(arg) > 400) {
                        *item = 2;
                        return true;
                    }
                    return false;
                },
                &passes);
        },
        closeswindow);
    EXPECT_EQ(hit, 2);
    EXPECT_EQ(closedbyfilter, nullptr) << "the window's update event never came";
    if (closedbyfilter)
        disposewindow(closedbyfilter);
    closedbyfilter = nullptr;
}

// The window system may activate a window behind an open modal dialog: a click
// on its frame, or its own activation notice arriving late on a busy machine.
// The dialog keeps the front and the keys; once it is answered, activation
// brings the other window forward again.
TEST_F(Dialogs, AWindowActivatedBehindTheModalDialogStaysBehindIt)
{
    const Rect b{300, 300, 360, 400};
    WindowPtr other = newwindow(&b, "Other", 0, true, true, nullptr);
    ASSERT_NE(other, nullptr);
    wm_selectwindow(d);
    feedactivate(d); // the window system's own notice of the dialog's activation
    flushevents(everyEvent);
    WindowPtr front = nullptr;
    const int16_t hit = runwith([&](WindowPtr dd) {
        feedactivate(other);
        front = frontwindow();
        type(dd, "x");
    });
    EXPECT_EQ(front, d) << "the window behind came ahead of the modal dialog";
    EXPECT_EQ(hit, 4) << "the key went past the dialog";
    EXPECT_EQ(tegettext(getdialogitemte(d, 4)), "x");
    EXPECT_TRUE(iswindowhilited(d));
    EXPECT_FALSE(iswindowhilited(other));
    feedactivate(d);     // the notice of the dialog's return to the front
    feedactivate(other); // no modal loop now: the window comes forward
    EXPECT_EQ(frontwindow(), other);
    disposewindow(other);
}

// Return typed into another window (a terminal the question stood hidden
// behind) does not press the question's default button: the dialog beeps and
// comes forward.  Return in the dialog, and Escape anywhere, still answer.
TEST_F(Dialogs, ReturnTypedIntoAnotherWindowIsNotTheAnswer)
{
    const Rect b{300, 300, 360, 400};
    WindowPtr other = newwindow(&b, "Other", 0, true, true, nullptr);
    ASSERT_NE(other, nullptr);
    wm_selectwindow(d);
    flushevents(everyEvent);
    struct Case {
        const char* what;
        bool inother;
        int qtkey;
        const char* text;
        int16_t answer; // -1: none before the deadline
    } cases[] = {
        {"Return in the other window", true, Qt::Key_Return, "\r", -1},
        {"Enter in the other window", true, Qt::Key_Enter, "\x03", -1},
        {"Escape in the other window", true, Qt::Key_Escape, "\x1b", 2},
        {"Return in the dialog", false, Qt::Key_Return, "\r", 1},
    };
    for (const Case& c : cases) {
        struct Arg {
            const Case* c;
            WindowPtr other;
        };
        static Arg arg;
        arg = {&c, other};
        const int16_t hit = runwith(
            [](WindowPtr dd) { feedkeypress(arg.c->inother ? arg.other : dd, arg.c->qtkey, 0, arg.c->text, false); });
        EXPECT_EQ(hit, c.answer) << c.what;
        EXPECT_EQ(frontwindow(), d) << c.what;
        flushevents(everyEvent);
    }
    disposewindow(other);
}

// A click the window system delivers to the dialog is the dialog's, even
// where the program's list still has another window ahead of it there (its
// restacking not yet seen on a loaded display): the click is not refused.
TEST_F(Dialogs, AClickDeliveredToTheDialogIsItsWhereverTheListPutsItsWindows)
{
    Rect cancel;
    getdialogitem(d, 2, nullptr, nullptr, &cancel);
    Rect db;
    getwindowbounds(d, &db);
    const Rect over{int16_t(db.top + cancel.top - 20), int16_t(db.left + cancel.left - 20),
                    int16_t(db.top + cancel.bottom + 20), int16_t(db.left + cancel.right + 20)};
    WindowPtr other = newwindow(&over, "Over", 0, true, true, nullptr);
    ASSERT_NE(other, nullptr);
    WindowPtr listed = nullptr;
    Point at{int16_t(db.top + (cancel.top + cancel.bottom) / 2), int16_t(db.left + (cancel.left + cancel.right) / 2)};
    findwindow(at, &listed);
    EXPECT_EQ(listed, other) << "the fixture needs the other window listed ahead at the click";
    EXPECT_EQ(runwith([](WindowPtr dd) { click(dd, 2); }), 2);
    disposewindow(other);
}

// A chooser opened without a title keeps its own, after what it does; a
// title given (a save prompt) is shown as it stands.
TEST_F(Dialogs, AChooserIsTitledAfterWhatItDoes)
{
    struct Case {
        NavKind kind;
        std::string title, shown;
    } cases[] = {
        {kNavGetFile, "", "Open"},
        {kNavChooseObject, "", "Find Directory"},
        {kNavChooseFolder, "", "Find Directory"},
        {kNavPutFile, "", "Save As"},
        {kNavPutFile, "Save the file", "Save the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QString seen;
        setnavscript(
            [](void* dlg, void* arg) {
                *static_cast<QString*>(arg) = static_cast<QFileDialog*>(dlg)->windowTitle();
                navreject(dlg);
            },
            &seen);
        NavRequest request;
        request.kind = c.kind;
        request.title = c.title;
        FileSpec chosen;
        EXPECT_FALSE(navrun(request, &chosen, nullptr, nullptr));
        setnavscript(nullptr, nullptr);
        EXPECT_EQ(seen.toStdString(), c.shown);
    }
}

// A chooser is a window of Qt's own, above the window it was opened from
// (a modal dialog, or a modeless one such as the transfer dialogs): a late
// notice for one of the program's windows keeps the chooser in front and
// leaves it the keys, rather than bringing that window over it.
TEST_F(Dialogs, AChooserStaysInFrontOfTheWindowsItWasOpenedOver)
{
    const Rect b{300, 300, 360, 400};
    WindowPtr other = newwindow(&b, "Other", 0, true, true, nullptr);
    ASSERT_NE(other, nullptr);
    struct Seen {
        WindowPtr activated;
        QWidget* active = nullptr;
        QWidget* chooser = nullptr;
        int passes = 0;
    };
    auto choose = [](Seen* seen) {
        setnavscript(
            [](void* dlg, void* arg) {
                auto* s = static_cast<Seen*>(arg);
                if (++s->passes < 3)
                    return; // shown and active first
                s->chooser = static_cast<QFileDialog*>(dlg);
                // The window system's activation: the window takes the focus, then its notice.
                static_cast<QWidget*>(windowcontentwidget(s->activated))->window()->activateWindow();
                feedactivate(s->activated);
                for (int i = 0; i < 3; i++)
                    QCoreApplication::processEvents();
                s->active = QApplication::activeWindow();
                navreject(dlg);
            },
            seen);
        NavRequest request;
        request.kind = kNavGetFile;
        FileSpec chosen;
        EXPECT_FALSE(navrun(request, &chosen, nullptr, nullptr));
        setnavscript(nullptr, nullptr);
    };
    for (bool inmodal : {true, false}) {
        SCOPED_TRACE(inmodal ? "opened from a modal dialog, a window behind it activated"
                             : "opened from a modeless window, that window activated");
        wm_selectwindow(d);
        feedactivate(d);
        flushevents(everyEvent);
        Seen seen{inmodal ? other : d};
        if (inmodal)
            runwith([&](WindowPtr) {
                choose(&seen);
                type(d, "x");
            });
        else
            choose(&seen);
        ASSERT_NE(seen.chooser, nullptr) << "the chooser never ran";
        EXPECT_EQ(seen.active, seen.chooser) << "the window came over the chooser opened from it";
        EXPECT_EQ(frontwindow(), d);
    }
    disposewindow(other);
}
