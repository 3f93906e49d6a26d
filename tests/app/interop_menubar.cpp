// The menus with real sessions and a real display: a local shell opened from
// File > New follows its state in the Window menu, its typed input is kept
// out of captures while its terminal does not echo, and Window > Close
// Connection ends it; under Xvfb the menu bar of the application window and
// of a session window is opened with xdotool and compared with the golden
// images in tests/fixtures/menus (QUORVEL_WRITE_GOLDEN, or a missing golden,
// writes the capture there to be looked at and kept); the shortcuts the menus
// show are typed into a terminal window as X key events.  Missing tools fail.
#include "app/documents.h"
#include "menus/menus.h"

#include "config/sessionconfig.h"
#include "core/eventstate.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "app/appwindow.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "net/shell.h"
#include "dialogs/answerhook.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/scrap.h"
#include "platform/windows.h"
#include "support/golden.h"
#include "support/peers.h"
#include "support/xvfb.h"
#include "app/sessiondocument.h"
#include "app/windowtest.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void startprogram()
{
    static char arg0[] = "quorvel";
    static char* argv[] = {arg0, nullptr};
    ASSERT_EQ(quorvel_startup(1, argv), 0);
}

void sendtext(SessionRecord* s, const std::string& text)
{
    SessionScope in(s);
    for (char c : text)
        s->transport.putbyte(uint8_t(c));
    if (s->transport.flush)
        s->transport.flush();
}

int32_t answerclose(const char* name, const char*, char*, size_t)
{
    return std::string(name) == "querycloseconn" ? 0 : 1;
}

// Bash without line editing: readline turns the terminal's echo off while it
// reads a line, which would leave the echo state to the moment it is looked at.
std::string plainshell;
std::string plainbash()
{
    return plainshell;
}

std::string fixture(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/menus/" + name;
}

} // namespace

TEST(MenusWithAShell, NewShellFollowsItsStateAndClosesFromTheWindowMenu)
{
    REQUIRE_PEER("bash", "bash");
    REQUIRE_PEER("stty", "coreutils");
    testpeers::TempDir dir;
    privatehome(dir.path);
    plainshell = dir.path + "/plainbash";
    std::ofstream(plainshell) << "#!/bin/sh\nexec bash --noediting --norc --noprofile -i\n";
    chmod(plainshell.c_str(), 0755);
    struct Restore {
        std::string (*saved)() = pty_loginshell;
        ~Restore() { pty_loginshell = saved; }
    } restore;
    pty_loginshell = plainbash;
    startprogram();
    myEvent.modifiers = 0;
    docommand((156 << 16) | 3); // File > New > Shell
    ASSERT_EQ(conncount, 1);
    SessionRecord* s = conns[0];
    ASSERT_EQ(s->kind, kConnShell);
    auto pass = [] { runpass(); };
    ASSERT_TRUE(xtest::until(
        20, [&] { return s->connected != 0; }, pass))
        << "the shell did not start";
    menucheck(s);
    EXPECT_EQ(getitemmark(menu[3], 13), 0xA5);
    EXPECT_TRUE(ismenuitemenabled(menu[3], 1));
    EXPECT_FALSE(ismenuitemenabled(menu[3], 3));
    EXPECT_EQ(getitemcmd(menu[3], 13), '1');

    // A prompt that turns echo off (as a password prompt does) keeps typing out of captures.
    ASSERT_EQ(typedinputshown(s), 1);
    sendtext(s, "stty -echo\r");
    EXPECT_TRUE(xtest::until(
        10, [&] { return typedinputshown(s) == 0; }, pass));
    sendtext(s, "stty echo\r");
    EXPECT_TRUE(xtest::until(
        10, [&] { return typedinputshown(s) == 1; }, pass));

    dialoganswerhook = answerclose;
    myEvent.modifiers = 0;
    docommand((131 << 16) | 1); // Window > Close Connection
    bool closed = xtest::until(
        20, [&] { return invalidconn(s) || !s->connected; }, pass);
    dialoganswerhook = nullptr;
    ASSERT_TRUE(closed) << "the connection did not close";
    if (!invalidconn(s)) {
        menucheck(s);
        EXPECT_EQ(getitemmark(menu[3], 13), noMark);
        closesessionwindow(s);
    }
}

namespace {

struct MenusOnDisplay : ::testing::Test {
    xtest::Display display{1024, 768};
    testpeers::TempDir dir;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"import", "imagemagick"}}));
        privatehome(dir.path);
        startprogram();
    }
    // Clicks a menu title of a window's bar, shoots the window with the open
    // menu and compares the picture; Escape closes the menu again.
    void shoot(WindowPtr w, const std::string& title, const std::string& menutitle, const std::string& golden)
    {
        auto pass = [] { runpass(); };
        xtest::until(
            2, [] { return false; }, pass); // drawn and shown
        menubarsync();
        std::string id = xtest::findwindow(title, 20, pass);
        ASSERT_FALSE(id.empty()) << title << " is not on the display";
        auto* bar = static_cast<QMenuBar*>(menubarwidget(w));
        ASSERT_NE(bar, nullptr);
        QAction* action = nullptr;
        for (QAction* a : bar->actions())
            if (a->text().remove(QLatin1Char('&')) == QString::fromStdString(menutitle))
                action = a;
        ASSERT_NE(action, nullptr) << menutitle;
        QWidget* top = bar->window();
        id = std::to_string(top->winId()); // the window itself, not another of the same title
        QPoint at = bar->mapTo(top, bar->actionGeometry(action).center());
        ASSERT_EQ(xtest::waitfor(xtest::spawn({"xdotool", "mousemove", "--window", id, std::to_string(at.x()),
                                               std::to_string(at.y()), "click", "1"}),
                                 10, pass),
                  0);
        QWidget* popup = nullptr;
        ASSERT_TRUE(xtest::until(
            10,
            [&] {
                popup = QApplication::activePopupWidget();
                return popup && popup->isVisible();
            },
            pass))
            << "the menu did not open";
        xtest::until(
            1, [] { return false; }, pass); // painted
        std::string shot = dir.path + "/" + golden;
        ASSERT_EQ(xtest::waitfor(xtest::spawn({"import", "-window", "root", shot}), 30, pass), 0);
        QImage screen(QString::fromStdString(shot));
        ASSERT_FALSE(screen.isNull());
        QRect area = top->frameGeometry().united(popup->geometry()).intersected(screen.rect());
        QImage got = screen.copy(area).convertToFormat(QImage::Format_RGB32);
        std::string keep = std::getenv("QUORVEL_SHOT_DIR") ? std::getenv("QUORVEL_SHOT_DIR") : "";
        if (!keep.empty())
            got.save(QString::fromStdString(keep + "/" + golden));
        xtest::waitfor(xtest::spawn({"xdotool", "key", "Escape"}), 10, pass);
        xtest::until(
            5, [] { return QApplication::activePopupWidget() == nullptr; }, pass);
        expectsame(got, fixture(golden), 200);
    }
};

} // namespace

TEST_F(MenusOnDisplay, TheApplicationWindowsFileMenu)
{
    showappwindow(); // as a start without documents does
    WindowPtr app = frontwindow();
    ASSERT_NE(app, nullptr);
    char title[256];
    getwtitle(app, title, sizeof title);
    ASSERT_STREQ(title, "Quorvel");
    shoot(app, "Quorvel", "File", "appwindow-file.png");
}

TEST_F(MenusOnDisplay, ASessionWindowsWindowMenu)
{
    std::string doc = dir.path + "/Menu Shell";
    ASSERT_TRUE(writeshelldocument(doc));
    ASSERT_EQ(opendocumentpath(doc.c_str(), 0), 0);
    SessionRecord* s = conns[0];
    ASSERT_NE(s->termwindow, nullptr);
    menucheck(s);
    shoot(s->termwindow, "Menu Shell", "Window", "session-window.png");
    closesessionwindow(s);
}

// What a person types: the shortcuts the menus show, as X key events into a
// terminal window, reach the menus (Select All and Copy fill the clipboard,
// Ctrl+, opens Preferences).
TEST_F(MenusOnDisplay, TheShortcutsTheMenusShowWorkInATerminalWindow)
{
    REQUIRE_PEER("bash", "bash");
    std::string doc = dir.path + "/Keys Shell";
    ASSERT_TRUE(writeshelldocument(doc));
    ASSERT_EQ(opendocumentpath(doc.c_str(), 1), 0);
    ASSERT_EQ(conncount, 1);
    SessionRecord* s = conns[0];
    auto pass = [] { runpass(); };
    ASSERT_TRUE(xtest::until(
        20, [&] { return s->connected != 0; }, pass))
        << "the shell did not start";
    sendtext(s, "echo marker-$((6*7))\r");
    menubarsync();
    ASSERT_FALSE(xtest::findwindow("Keys Shell", 20, pass).empty());
    auto* bar = static_cast<QMenuBar*>(menubarwidget(s->termwindow));
    ASSERT_NE(bar, nullptr);
    const std::string id = std::to_string(bar->window()->winId());
    auto keys = [&](std::initializer_list<std::string> combos) {
        std::vector<std::string> args{"xdotool", "windowfocus", "--sync", id, "key", "--delay", "100"};
        args.insert(args.end(), combos.begin(), combos.end());
        ASSERT_EQ(xtest::waitfor(xtest::spawn(args), 20, pass), 0);
    };
    // The host's answer is on the screen before it is copied.
    ASSERT_TRUE(xtest::until(
        10, [&] { return screenshows(s, "marker-42"); }, pass));

    zeroscrap();
    keys({"ctrl+shift+a", "ctrl+shift+c"}); // Edit > Select All, Edit > Copy
    std::string copied;
    EXPECT_TRUE(xtest::until(
        10, [&] { return getscraptext(&copied) && copied.find("marker-42") != std::string::npos; }, pass))
        << "the clipboard holds: " << copied;

    ASSERT_EQ(gcdial, nullptr);
    keys({"ctrl+comma"}); // Quorvel > Preferences...
    EXPECT_TRUE(xtest::until(
        10, [&] { return gcdial != nullptr && iswindowvisible(gcdial); }, pass))
        << "Preferences did not open the Global settings";
    if (gcdial)
        if (ModelessDialogRecord* r = mdialogfind(gcdial))
            mdialogdispose(r);
    closesessionwindow(s);
}
