// Selection and the clipboard on a real X display (Xvfb): a drag with the X
// server's mouse selects text that xclip reads from the primary selection,
// a copy is what xclip reads from the clipboard, and what xclip puts on the
// clipboard (8-bit text included) pastes into a shell.
#include "app/startup.h"
#include "core/mainloop.h"
#include "terminal/clipboard.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "platform/events.h"
#include "support/peers.h"
#include "terminal/copy.h"
#include "terminal/keyout.h"
#include "app/sessiondocument.h"
#include "terminal/terminal.h"
#include "actions/actions.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}

} // namespace

TEST(ClipboardOnDisplay, DragSelectsForXclipAndXclipTextPastesIntoTheShell)
{
    xtest::Display display;
    ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"xclip", "xclip"}}));
    testpeers::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(startwithshelldocument(dir.path, "Clip Test", 1));
    SessionRecord* s = conns[0];
    auto pass = [] { runpass(); };
    ASSERT_TRUE(xtest::until(
        20, [&] { return s->connected != 0; }, pass));
    std::string id = xtest::findwindow("Clip Test", 20, pass);
    ASSERT_FALSE(id.empty());
    xtest::until(
        1, [] { return false; }, pass); // the prompt and the first repaint

    getcontext(s);
    const char* shown = "\x1b[12;1Hpick this text please";
    s->term.input.str(reinterpret_cast<const uint8_t*>(shown), std::strlen(shown));
    modflg = 2;
    xtest::until(
        1, [] { return false; }, pass);

    // Drag from column 5 to column 14 of row 11 with the X server's mouse, in
    // screen points: the window's menu bar lies above the content.
    const TermWindow& w = s->term.win;
    Rect wb;
    getwindowbounds(s->termwindow, &wb);
    std::string y = std::to_string(wb.top + w.texttop + 11 * w.cellheight + w.cellheight / 2);
    int x0 = wb.left + w.textleft + 5 * s->fontwidth + 1, x1 = wb.left + w.textleft + 14 * s->fontwidth + 1;
    int status = xtest::waitfor(xtest::spawn({"xdotool",
                                              "mousemove",
                                              std::to_string(x0),
                                              y,
                                              "mousedown",
                                              "1",
                                              "sleep",
                                              "0.3",
                                              "mousemove",
                                              std::to_string((x0 + x1) / 2),
                                              y,
                                              "sleep",
                                              "0.3",
                                              "mousemove",
                                              std::to_string(x1),
                                              y,
                                              "sleep",
                                              "0.3",
                                              "mouseup",
                                              "1"}),
                                30, pass);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(xtest::until(
        10, [&] { return s->term.sel.selpresent && s->term.sel.selendcol == 14; }, pass))
        << s->term.sel.selstartrow << "," << s->term.sel.selstartcol << " " << s->term.sel.selendrow << ","
        << s->term.sel.selendcol;
    EXPECT_EQ(xtest::output({"xclip", "-o", "-selection", "primary"}, 10, pass), "this text");

    // Copy, as the Edit menu's Copy does, and read it from another program.
    getcontext(s);
    char* text = nullptr;
    int32_t n = getselection(&text, 1, 0);
    ASSERT_EQ(puttextscrap(text, n), 0);
    delete[] text;
    EXPECT_EQ(xtest::output({"xclip", "-o", "-selection", "clipboard"}, 10, pass), "this text");

    // Another program's 8-bit text pastes into the shell as Mac Roman bytes.
    std::string out = dir.path + "/out.txt";
    std::string in = dir.path + "/in.txt";
    const std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac\n";
    std::ofstream(in) << utf8;
    // xclip holds the clipboard in the foreground for as long as the test
    // needs it, and is known to hold it once another reader gets its text:
    // a count of requests to serve, or a background copy that takes the
    // clipboard after its parent ends, leaves the paste to a race.
    struct Owner {
        pid_t pid;
        ~Owner()
        {
            if (pid > 0) {
                kill(pid, SIGTERM);
                xtest::waitfor(pid, 10);
            }
        }
    } owner{xtest::spawn({"xclip", "-quiet", "-selection", "clipboard", "-i", in}, -1, true)};
    ASSERT_GT(owner.pid, 0);
    ASSERT_TRUE(xtest::until(
        20,
        [&] {
            return xtest::output({"xclip", "-o", "-selection", "clipboard"}, 10, pass) == utf8;
        },
        pass))
        << "xclip did not take the clipboard";
    getcontext(s);
    std::string cat = "cat > '" + out + "'\r";
    setpastehand(reinterpret_cast<const uint8_t*>(cat.data()), int32_t(cat.size()));
    putaction('E', 'v');
    // The shell makes the file only after it has given the terminal back its
    // line settings; a paste that came before would keep its CR as readline
    // left it.
    ASSERT_TRUE(xtest::until(
        20, [&] { return std::ifstream(out).good(); }, pass))
        << "the shell did not start cat";
    getcontext(s);
    needscrap = 1;
    putaction('E', 'v'); // the clipboard
    ASSERT_TRUE(xtest::until(
        10, [&] { return s->term.keys.pastehandle == nullptr && s->queue.actionavail == 0; }, pass));
    getcontext(s);
    const uint8_t eof[] = {'\r', 0x04};
    setpastehand(eof, 2);
    putaction('E', 'v');
    const std::string want = "caf\x8e \xdb\n\n"; // é and the euro sign in Mac Roman
    xtest::until(
        10, [&] { return slurp(out) == want; }, pass);
    EXPECT_EQ(slurp(out), want);
    closesessionwindow(s);
}
