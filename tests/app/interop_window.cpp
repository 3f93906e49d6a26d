// A terminal window on a real X display (Xvfb): a local-shell document
// opens its window, keys typed through xdotool reach the shell, and what the
// display shows is what the window's port holds.  Missing X tools fail the test.
#include "config/sessionconfig.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "support/peers.h"
#include "support/xvfb.h"
#include "app/sessiondocument.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string screenrow(SessionRecord* s, int r)
{
    const ScreenBuffer& b = s->term.screen;
    uint16_t ll = s == emdp ? linelength : s->ctx.linelength; // the live width belongs to the current session
    std::string t(reinterpret_cast<const char*>(emrowchars(b, r)), ll);
    size_t end = t.find_last_not_of(' ');
    return end == std::string::npos ? "" : t.substr(0, end + 1);
}

bool screenholds(SessionRecord* s, const std::string& text, int* row = nullptr)
{
    for (int r = 0; r < s->term.screen.screenrows; r++) {
        if (screenrow(s, r).find(text) != std::string::npos) {
            if (row)
                *row = r;
            return true;
        }
    }
    return false;
}

// Types a line and Return into the window through the X server's keyboard.
int typeline(const std::string& id, const std::string& text, const std::function<void()>& meanwhile)
{
    int status = xtest::waitfor(xtest::spawn({"xdotool", "windowfocus", "--sync", id, "type", "--delay", "15", text}),
                                30, meanwhile);
    if (status != 0)
        return status;
    return xtest::waitfor(xtest::spawn({"xdotool", "key", "--window", id, "Return"}), 30, meanwhile);
}

// A first start shows the cryptography notice: answered as a user does.
void acceptnotice(const std::function<void()>& wait)
{
    std::string id = xtest::findwindow("Cryptography", 30, wait);
    ASSERT_FALSE(id.empty()) << "no cryptography notice";
    // A key sent before the notice has the focus is lost: focus it and press
    // Return again until it goes.
    bool gone = xtest::until(
        30,
        [&] {
            xtest::waitfor(
                xtest::spawn({"xdotool", "windowfocus", "--sync", id, "key", "--window", id, "Return"}, -1, true), 10,
                wait);
            return xtest::until(
                2, [&] { return xtest::findwindow("Cryptography", 0, wait).empty(); }, wait);
        },
        wait);
    ASSERT_TRUE(gone) << "the cryptography notice stayed after Return";
}

} // namespace

TEST(WindowOnDisplay, TypedKeysReachTheShellAndTheDisplayShowsThePort)
{
    xtest::Display display;
    ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"import", "imagemagick"}}));
    testpeers::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(startwithshelldocument(dir.path, "Shell Test", 1));
    ASSERT_EQ(conncount, 1);
    SessionRecord* s = conns[0];
    ASSERT_NE(s->termwindow, nullptr);
    auto pass = [] { runpass(); };
    ASSERT_TRUE(xtest::until(
        20, [&] { return s->connected && !screenrow(s, 0).empty(); }, pass))
        << "no prompt; row 0: " << screenrow(s, 0) << " kind " << s->kind << " connected " << s->connected << " socket "
        << s->net.socket << " line25 " << s->term.line25.line25text << " received " << s->net.receivedbytes << " chars "
        << (void*)s->term.screen.screenchars << " ll " << linelength << " emdp " << (emdp == s) << " row1 "
        << screenrow(s, 1) << " y " << ypos << " x " << xpos << " mode " << mode << " first "
        << int(emrowchars(s->term.screen, 0)[0]);

    std::string id = xtest::findwindow("Shell Test", 20, pass);
    ASSERT_FALSE(id.empty()) << "the window is not on the display";
    ASSERT_EQ(typeline(id, "echo hello-$((6*7))", pass), 0);
    int row = -1;
    ASSERT_TRUE(xtest::until(
        20, [&] { return screenholds(s, "hello-42", &row) && row > 0; }, pass))
        << "row 0: " << screenrow(s, 0) << " row 1: " << screenrow(s, 1);
    EXPECT_NE(screenrow(s, row - 1).find("echo hello-$((6*7))"), std::string::npos);

    // Let the repaint and the cursor settle, then compare the display with the port.
    xtest::until(
        3, [&] { return false; }, pass);
    std::string shot = dir.path + "/shot.png";
    std::string keep = std::string(getenv("QUORVEL_SHOT_DIR") ? getenv("QUORVEL_SHOT_DIR") : "");
    // The window is its menu bar over a content area of the port's size.
    QWidget* bar = static_cast<QWidget*>(menubarwidget(s->termwindow));
    ASSERT_NE(bar, nullptr) << "a session window carries the menu bar";
    int top = bar->height();
    EXPECT_GT(top, 0);
    const uint32_t* px;
    int32_t w, h, stride;
    auto portcopy = [&] {
        getportpixels(getwindowport(s->termwindow), &px, &w, &h, &stride);
        return std::vector<uint32_t>(px, px + size_t(h) * size_t(stride));
    };
    // The port may change while the display is read (the status strip's clock
    // ticks): the comparison is made of a port that stayed the same meanwhile.
    QImage img;
    std::vector<uint32_t> port;
    for (int attempt = 0; attempt < 5; attempt++) {
        s->term.win.cursorpending = 0;
        std::vector<uint32_t> before = portcopy();
        int status = xtest::waitfor(xtest::spawn({"import", "-window", id, shot}), 30, pass);
        ASSERT_EQ(status, 0);
        img = QImage(QString::fromStdString(shot));
        ASSERT_FALSE(img.isNull());
        port = portcopy();
        if (port == before)
            break;
        xtest::until(
            1, [&] { return false; }, pass);
    }
    if (!keep.empty())
        img.save(QString::fromStdString(keep + "/window.png"));
    ASSERT_EQ(img.width(), w);
    ASSERT_EQ(img.height(), h + top);
    // The cursor may blink between the two reads: its cell is left out.
    Rect cur = s->term.win.cursorrect;
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (x >= cur.left && x < cur.right && y >= cur.top && y < cur.bottom)
                continue;
            if ((img.pixel(x, y + top) & 0xFFFFFF) != (port[size_t(y) * size_t(stride) + size_t(x)] & 0xFFFFFF))
                differ++;
        }
    EXPECT_EQ(differ, 0) << "pixels on the display that differ from the port";

    closesessionwindow(s);
    EXPECT_EQ(conncount, 0);
}

// The program itself on the display, in a private home.
struct ProgramOnDisplay : ::testing::Test {
    xtest::Display display;
    testpeers::TempDir dir;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"import", "imagemagick"}}));
        privatehome(dir.path);
    }
};

TEST_F(ProgramOnDisplay, OpensTheDocumentOnItsCommandLineAndQuitsOnTerm)
{
    std::string doc = dir.path + "/Command Line";
    ASSERT_TRUE(writeshelldocument(doc));
    pid_t pid = xtest::spawn({QUORVEL_BINARY, doc});
    ASSERT_GT(pid, 0);
    auto wait = [] { usleep(20000); };
    acceptnotice(wait);
    int ended;
    std::string id = xtest::findprogramwindow(pid, "Command Line", 60, &ended);
    ASSERT_FALSE(id.empty()) << "the document's window did not show; exit status " << ended;
    std::string marker = dir.path + "/typed";
    ASSERT_EQ(typeline(id, "echo ok > '" + marker + "'", wait), 0);
    EXPECT_TRUE(xtest::until(
        20, [&] { return std::ifstream(marker).good(); }, wait))
        << "the shell never ran the typed line";
    kill(pid, SIGTERM);
    EXPECT_EQ(xtest::waitfor(pid, 20), 0);
}

TEST_F(ProgramOnDisplay, ShowsTheApplicationWindowWithoutADocument)
{
    pid_t pid = xtest::spawn({QUORVEL_BINARY});
    ASSERT_GT(pid, 0);
    acceptnotice([] { usleep(20000); });
    int ended;
    std::string id = xtest::findprogramwindow(pid, "Quorvel", 60, &ended);
    ASSERT_FALSE(id.empty()) << "no application window; exit status " << ended;
    kill(pid, SIGTERM);
    EXPECT_EQ(xtest::waitfor(pid, 20), 0);
}
