// The menu model, command-key lookup and the rendering on a window's QMenuBar.
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/windows.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

#include "support/pstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string itemtext(MenuHandle m, int16_t item)
{
    Str255 t;
    getmenuitemtext(m, item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

struct Menus : ::testing::Test {
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        clearmenubar();
    }
    void TearDown() override
    {
        for (int16_t id : {128, 129, 130, 143, 200})
            disposemenu(getmenuhandle(id));
    }
    // A terminal window with the bar rendered on it.
    QMenuBar* termwithbar(WindowPtr* w)
    {
        Rect r{40, 10, 140, 210};
        *w = newwindow(&r, "term", kTerminalWindowKind, true, true, nullptr);
        menubarsync();
        return static_cast<QMenuBar*>(menubarwidget(*w));
    }
    MenuHandle make(int16_t id, const char* title, const char* items)
    {
        MenuHandle m = newmenu(id, PStr(title).b);
        appendmenu(m, PStr(items).b);
        return m;
    }
};

} // namespace

TEST_F(Menus, AppendmenuReadsMetacharactersAndTextStaysLiteral)
{
    MenuHandle m = make(129, "File", "New/N;(Open;(-;Bold<B;Marked!\xA5;Quit/Q");
    ASSERT_EQ(countmenuitems(m), 6);
    EXPECT_EQ(itemtext(m, 1), "New");
    EXPECT_EQ(getitemcmd(m, 1), 'N');
    EXPECT_FALSE(ismenuitemenabled(m, 2));
    EXPECT_TRUE(ismenuitemseparator(m, 3));
    EXPECT_EQ(getitemstyle(m, 4), bold);
    EXPECT_EQ(getitemmark(m, 5), 0xA5);
    // A file name with metacharacters stays as it is when set as text.
    appendmenuitemtext(m, PStr("a;b/c(d").b);
    EXPECT_EQ(countmenuitems(m), 7);
    EXPECT_EQ(itemtext(m, 7), "a;b/c(d");
    EXPECT_EQ(getitemcmd(m, 7), 0);
    insertmenuitemtext(m, PStr("Top").b, 0);
    EXPECT_EQ(itemtext(m, 1), "Top");
    deletemenuitem(m, 1);
    EXPECT_EQ(itemtext(m, 1), "New");
    EXPECT_EQ(itemtext(m, 99), "") << "a missing item reads empty";
}

TEST_F(Menus, BarOrderInsertBeforeAndDelete)
{
    MenuHandle a = make(128, "\x14", "About");
    MenuHandle f = make(129, "File", "New");
    MenuHandle e = make(130, "Edit", "Undo");
    insertmenu(a, 0);
    insertmenu(e, 0);
    insertmenu(f, 130);
    int16_t ids[8];
    ASSERT_EQ(getmenubarids(ids, 8), 3);
    EXPECT_EQ(ids[0], 128);
    EXPECT_EQ(ids[1], 129);
    EXPECT_EQ(ids[2], 130);
    insertmenu(f, 0);
    EXPECT_EQ(getmenubarids(ids, 8), 3) << "a menu is in the bar once";
    deletemenu(129);
    EXPECT_FALSE(ismenuinbar(129));
    EXPECT_TRUE(getmenuhandle(129)) << "taken out of the bar, not freed";
}

// Command keys are found in the bar's menus and their submenus; disabled
// items and menus, and menus outside the bar, give nothing.
TEST_F(Menus, MenukeyFindsEnabledItemsOnly)
{
    MenuHandle f = make(129, "File", "New/N;Open/O;Sub;Close/W");
    MenuHandle e = make(130, "Edit", "Copy/C");
    MenuHandle s = make(143, "Font", "Monaco/M");
    MenuHandle out = make(200, "Loose", "Loose/L");
    (void)out;
    setmenuitemhierarchicalid(f, 3, 143);
    insertmenu(f, 0);
    insertmenu(e, 0);
    insertmenu(s, -1);
    struct Case {
        uint8_t key;
        int32_t want;
    } cases[] = {
        {'n', (129 << 16) | 1},
        {'N', (129 << 16) | 1},
        {'c', (130 << 16) | 1},
        {'m', (143 << 16) | 1},
        {'L', 0},
        {'Z', 0},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menukey(c.key), c.want) << c.key;
    disablemenuitem(f, 2);
    EXPECT_EQ(menukey('O'), 0) << "disabled item";
    disablemenuitem(e, 0);
    EXPECT_EQ(menukey('C'), 0) << "disabled menu";
    EXPECT_TRUE(ismenuitemenabled(e, 1)) << "the item's own flag is kept";
    disablemenuitem(f, 3);
    EXPECT_EQ(menukey('M'), 0) << "disabled parent item of the submenu";
}

TEST_F(Menus, EnableMarkStyleAndSeparatorRules)
{
    MenuHandle m = make(129, "File", "A;-;B");
    enablemenuitem(m, 2);
    EXPECT_FALSE(ismenuitemenabled(m, 2)) << "a separator is never enabled";
    checkmenuitem(m, 1, true);
    EXPECT_EQ(getitemmark(m, 1), checkMark);
    checkmenuitem(m, 1, false);
    EXPECT_EQ(getitemmark(m, 1), noMark);
    setitemstyle(m, 3, italic | bold);
    EXPECT_EQ(getitemstyle(m, 3), italic | bold);
    // Calls on a freed or missing menu do nothing.
    disposemenu(m);
    enablemenuitem(m, 1);
    EXPECT_EQ(countmenuitems(m), 0);
    EXPECT_EQ(getmenuhandle(129), nullptr);
}

// The rendering: items carry the mark column, the command key as text only,
// '&' escaped, styles as fonts; a pick posts a menu event with the modifiers.
TEST_F(Menus, BarOnATerminalWindowPostsPicks)
{
    MenuHandle f = make(129, "File", "New/N;Save & Quit;Bold<B");
    setitemmark(f, 1, 0xA5);
    disablemenuitem(f, 2);
    insertmenu(f, 0);
    WindowPtr w = nullptr;
    QMenuBar* bar = termwithbar(&w);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    QMenu* qm = bar->actions()[0]->menu();
    ASSERT_NE(qm, nullptr);
    EXPECT_EQ(qm->title(), "File");
    auto acts = qm->actions();
    ASSERT_EQ(acts.size(), 3);
    EXPECT_TRUE(acts[0]->text().startsWith(QChar(0x2022))) << acts[0]->text().toStdString();
    EXPECT_TRUE(acts[0]->text().endsWith("\tCtrl+Shift+N")) << acts[0]->text().toStdString();
    EXPECT_TRUE(acts[0]->shortcut().isEmpty()) << "never a Qt shortcut";
    EXPECT_TRUE(acts[1]->text().contains("Save && Quit"));
    EXPECT_FALSE(acts[1]->isEnabled());
    EXPECT_TRUE(acts[2]->font().bold());

    flushevents(everyEvent);
    setinputmodifiers(shiftKey);
    acts[0]->trigger();
    EventRecord ev;
    ASSERT_TRUE(getnextevent(eventmaskbit(menuPickEvt), &ev));
    EXPECT_EQ(ev.message, uint32_t((129 << 16) | 1));
    EXPECT_TRUE(ev.modifiers & shiftKey);
    EXPECT_EQ(ev.window, w);
    setinputmodifiers(0);

    // A change to the model reaches the bar at the next sync.
    setmenuitemtext(f, 3, PStr("Plain").b);
    menubarsync();
    qm = bar->actions()[0]->menu();
    EXPECT_TRUE(qm->actions()[2]->text().contains("Plain"));
    disposewindow(w);
    flushevents(everyEvent);
}

// The program is asked to bring the model up to date as a menu opens and
// before a command key is looked up, so the open menu and the key both
// follow the state of that moment, not of the last rebuild.
TEST_F(Menus, AMenuOpeningOrAKeyLookupReadsTheModelFirst)
{
    MenuHandle f = make(129, "File", "New/N;Print/P;Quit/Q");
    MenuHandle sub = make(143, "Size", "9;10");
    insertmenu(f, 0);
    insertmenu(sub, -1);
    WindowPtr w = nullptr;
    QMenuBar* bar = termwithbar(&w);
    ASSERT_NE(bar, nullptr);
    QMenu* qm = bar->actions()[0]->menu();
    ASSERT_NE(qm, nullptr);
    ASSERT_TRUE(qm->actions()[1]->isEnabled());

    // What the program's state says now: Print has nothing to do, New is
    // renamed and marked, 10 is the size.
    static int asked;
    asked = 0;
    menusconsulted = [] {
        asked++;
        disablemenuitem(getmenuhandle(129), 2);
        setmenuitemtext(getmenuhandle(129), 1, PStr("New Window").b);
        setitemmark(getmenuhandle(129), 1, checkMark);
        setitemmark(getmenuhandle(143), 2, checkMark);
    };
    Q_EMIT qm->aboutToShow();
    EXPECT_EQ(asked, 1);
    auto acts = qm->actions();
    ASSERT_EQ(acts.size(), 3);
    EXPECT_FALSE(acts[1]->isEnabled()) << "the open menu shows the item disabled";
    EXPECT_TRUE(acts[0]->text().startsWith(QChar(0x2713))) << acts[0]->text().toStdString();
    EXPECT_TRUE(acts[0]->text().contains("New Window")) << acts[0]->text().toStdString();
    EXPECT_TRUE(acts[2]->text().contains("Quit")) << "an unmarked item keeps its place in the mark column";

    EXPECT_EQ(menukey('P'), 0) << "the key sees the same enabling as the menu";
    EXPECT_EQ(asked, 2);
    enablemenuitem(f, 2);
    EXPECT_EQ(menukey('P'), 0) << "read again at each lookup";

    setitemmark(sub, 2, noMark);
    setpopupmenuscript([](MenuHandle menu, int16_t, void*) -> int32_t { return getitemmark(menu, 2); }, nullptr);
    EXPECT_EQ(popupmenuselect(sub, 10, 10, 1), checkMark) << "a pop-up is read before it shows too";
    setpopupmenuscript(nullptr, nullptr);
    menusconsulted = nullptr;
    disposewindow(w);
    flushevents(everyEvent);
}

// Each rebuild replaces the bar's menus: the old ones (and all their items)
// go, so a long session does not gather a full set more per menu change.
TEST_F(Menus, RebuildsLeaveNoOldMenusBehind)
{
    MenuHandle f = make(129, "File", "New;Open");
    insertmenu(f, 0);
    WindowPtr w = nullptr;
    QMenuBar* bar = termwithbar(&w);
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < 5; i++) {
        setmenuitemtext(f, 2, PStr(i % 2 ? "Open" : "Close").b);
        menubarsync();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar->findChildren<QMenu*>().size(), 1);
    EXPECT_EQ(bar->findChildren<QAction*>().size(), 1 + 2) << "the menu's own action and its two items";
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_TRUE(bar->actions()[0]->menu()->actions()[1]->text().contains("Close"));
    disposewindow(w);
    flushevents(everyEvent);
}

TEST_F(Menus, EveryProgramWindowButDialogsCarriesTheBar)
{
    insertmenu(make(129, "File", "New"), 0);
    Rect r{40, 10, 140, 210};
    WindowPtr app = newwindow(&r, "Quorvel", kAppWindowKind, true, true, nullptr);
    WindowPtr text = newwindow(&r, "text", kTextWindowKind, true, true, nullptr);
    WindowPtr dlg = newwindow(&r, "dialog", dialogKind, true, false, nullptr);
    menubarsync();
    EXPECT_NE(menubarwidget(app), nullptr);
    EXPECT_NE(menubarwidget(text), nullptr);
    EXPECT_EQ(menubarwidget(dlg), nullptr);
    for (WindowPtr w : {app, text, dlg})
        disposewindow(w);
    menubarsync();
    EXPECT_EQ(menubarwidget(app), nullptr);
    flushevents(everyEvent);
}

TEST_F(Menus, PopupsAreAnsweredByTheScriptInTests)
{
    MenuHandle m = make(200, "Pop", "One;Two;Three");
    setpopupmenuscript(
        [](MenuHandle menu, int16_t item, void*) -> int32_t { return (int32_t(getmenuid(menu)) << 16) | (item + 1); },
        nullptr);
    EXPECT_EQ(popupmenuselect(m, 10, 10, 2), (200 << 16) | 3);
    setpopupmenuscript(nullptr, nullptr);
    EXPECT_EQ(popupmenuselect(nullptr, 0, 0, 1), 0);
}
