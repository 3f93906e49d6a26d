// The menus, settings and windows of daily work, as a person meets them: the
// shortcuts the menus show typed into a terminal window, Preferences by its
// item and its key, scrolling back by the wheel and the thumb, new windows
// side by side with no empty text window, the session dialog refusing an
// empty name and coming back when minimised, and quitting with a session open.
#include "app/connect_fixture.h"
#include "helpers.h"
#include "support/golden.h"
#include "support/journey.h"

#include <QImage>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

using journey::Journey;

namespace {

// A shell opened from the application window's File menu; empty when none came.
journey::Window newshell(journey::Window from, const std::string& title)
{
    std::string why;
    EXPECT_TRUE(journey::menupick(from, {"File", "New", "Shell"}, &why)) << why;
    journey::Window w = journey::findwindow(title, 60);
    EXPECT_TRUE(w.ok()) << "no window \"" << title << "\": " << journey::windowtitles();
    return w;
}

using journeyhelpers::clipboard;
using journeyhelpers::setclipboard;

using journeyhelpers::filetext;

// The program's windows that are shown, menus and tooltips left out: the
// list of a menu just picked from can still be closing when they are counted.
int shownwindows()
{
    std::istringstream in(journey::searchwindows({"--onlyvisible", "--class", "quorvel"}).out);
    int n = 0;
    for (std::string id; in >> id;)
        if (journey::run({"xwininfo", "-id", id}, 10).out.find("Override Redirect State: yes") == std::string::npos)
            n++;
    return n;
}

// The first visible window whose title starts with the text.
bool windowstarting(const std::string& prefix)
{
    return journey::searchwindows({"--onlyvisible", "--name", "^" + prefix}).out.size() > 1;
}

// The terminal's visible rows: selected from the top row down by a click and
// a Shift-click, then copied by Edit > Copy's key.
std::string visiblescreen(const journey::Window& w)
{
    setclipboard("nothing-copied");
    journey::click(w, 14, 110);
    journey::run({"xdotool", "mousemove", "--window", w.id, std::to_string(w.width - 40), std::to_string(w.height - 60),
                  "keydown", "shift", "click", "1", "keyup", "shift"});
    journey::key(w, "ctrl+shift+c");
    std::string text;
    journey::waituntil(10, [&] {
        text = clipboard();
        return text != "nothing-copied" && !text.empty();
    });
    // A copy that never came (a loaded machine) reads as nothing, never as the marker.
    if (text == "nothing-copied")
        text.clear();
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

// The number the first whole row starting with a number shows (-1: none);
// the copy begins inside the top row, so that row is left out.
int firstnumber(const std::string& screen)
{
    std::istringstream in(screen);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            return std::atoi(line.c_str());
    return -1;
}

} // namespace

TEST_F(Journey, TheShortcutsTheMenusShowCopyAndPasteInAShellWindow)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    journey::Window shell = newshell(appwin, "Shell 1");
    ASSERT_TRUE(shell.ok());
    journey::typeline(shell, "echo copy-$((6*7))");
    ASSERT_TRUE(app.screenholds("copy-42")) << app.screen() << app.lasterror;

    // Edit > Select All and Edit > Copy by the keys the Edit menu shows.
    setclipboard("before-the-copy");
    journey::key(shell, "ctrl+shift+a ctrl+shift+c");
    std::string copied;
    EXPECT_TRUE(journey::waituntil(10,
                                   [&] {
                                       copied = clipboard();
                                       return copied.find("copy-42") != std::string::npos;
                                   }))
        << "the clipboard holds: " << copied;

    // Edit > Paste by its key: the host gets the clipboard's text as typed.
    std::string marker = desk.home.path + "/pasted";
    setclipboard("echo pasted-$((7*8)) > '" + marker + "'");
    journey::key(shell, "ctrl+shift+v");
    journey::key(shell, "Return");
    EXPECT_TRUE(journey::waituntil(20, [&] { return filetext(marker) == "pasted-56\n"; }))
        << "the host did not run the pasted line: [" << filetext(marker) << "]";
}

TEST_F(Journey, PreferencesOpensByItsItemAndItsKeyAndASettingApplies)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    journey::Window shell = newshell(appwin, "Shell 1");
    ASSERT_TRUE(shell.ok());

    // The key the item shows opens the Global settings.
    journey::key(shell, "ctrl+comma");
    ASSERT_TRUE(journey::waituntil(20, [] { return windowstarting("Preferences"); }))
        << "Ctrl+, opened no settings: " << journey::windowtitles();
    journey::Window prefs = journey::activewindow();
    ASSERT_TRUE(prefs.ok());
    // Behind the terminal window, the item brings it to the front again.
    journey::activate(shell);
    ASSERT_TRUE(journey::waituntil(10, [&] { return journey::activewindow().id == shell.id; }));
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"Quorvel", "Preferences…"}, &why)) << why;
    EXPECT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id == prefs.id; }))
        << "the item did not bring the settings to the front: " << journey::windowtitles();

    // A global setting takes effect at once: the session's text window, shown from the Window
    // menu (a new session keeps it hidden), goes.  The splash, which closes by itself, must not be counted.
    ASSERT_TRUE(journey::waituntil(30, [] { return !journey::findwindow("Welcome to Quorvel", 0).ok(); }))
        << "the splash stayed: " << journey::windowtitles();
    const int alone = shownwindows();
    journey::activate(shell);
    ASSERT_TRUE(journey::menupick(shell, {"Window", "Text Window"}, &why)) << why;
    ASSERT_TRUE(journey::waituntil(20, [&] { return shownwindows() == alone + 1; }))
        << "Window > Text Window showed nothing: " << journey::windowtitles();
    EXPECT_TRUE(journey::findwindow("Shell 1 \\(text\\)", 10).ok())
        << "the text window is not titled after its session: " << journey::windowtitles();
    journey::activate(prefs);
    const int before = shownwindows();
    ASSERT_TRUE(journey::clicktext(prefs, "Hide the text windows", &why)) << why;
    EXPECT_TRUE(journey::waituntil(20, [&] { return shownwindows() == before - 1; }))
        << "the text window is still shown: " << before << " windows, now " << shownwindows();
}

TEST_F(Journey, TheWheelScrollsThreeLinesANotchAndTheThumbFollows)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    journey::Window shell = newshell(appwin, "Shell 1");
    ASSERT_TRUE(shell.ok());
    journey::typeline(shell, "seq 1 200; echo seq-$((2*50))-done");
    ASSERT_TRUE(app.screenholds("seq-100-done")) << app.screen() << app.lasterror;
    const std::string shown = visiblescreen(shell);
    const int live = firstnumber(shown);
    ASSERT_GT(live, 100) << "the last screenful shows the end of the output:\n" << shown;

    // The bar's thumb stands at the end while the live screen shows; the
    // picture is taken once the window is drawn and still (a loaded display
    // draws it late, and a difference in a half-drawn picture is no thumb).
    const int barx = shell.width - 8;
    QImage atend;
    journey::waituntil(20, [&] {
        QImage now = journey::picture(shell);
        const QRect column(barx, 0, 1, shell.height);
        const bool still = !now.isNull() && !atend.isNull() && now.copy(column) == atend.copy(column);
        atend = now;
        return still;
    });
    journey::wheel(shell, shell.width / 2, shell.height / 2, -1);
    int back = -1;
    ASSERT_TRUE(journey::waituntil(20, [&] {
        back = firstnumber(visiblescreen(shell));
        return back > 0 && back != live;
    })) << "the wheel did not scroll";
    EXPECT_EQ(back, live - 3) << "one notch scrolls three lines";
    journey::wheel(shell, shell.width / 2, shell.height / 2, -2);
    ASSERT_TRUE(journey::waituntil(20, [&] { return firstnumber(visiblescreen(shell)) == live - 9; }))
        << "two more notches: six more lines";

    // The thumb dragged to the top of the bar shows the first lines.
    // Pressed, moved and released with pauses: the thumb follows the mouse while the button is down.
    // Where the thumb is depends on the window's layout (a narrow window wraps
    // its button bar and has a shorter bar): it lies where the bar's column
    // first differs from its picture at the end, the thumb having moved up.
    int thumby = -1;
    journey::waituntil(10, [&] {
        QImage now = journey::picture(shell);
        for (int y = 40; !now.isNull() && y < shell.height - 20 && thumby < 0; y++)
            if (now.pixel(barx, y) != atend.pixel(barx, y))
                thumby = y + 4;
        return thumby >= 0;
    });
    ASSERT_GE(thumby, 0) << "the thumb did not move from the end of the bar";
    journey::activate(shell);
    journey::run({"xdotool",
                  "mousemove",
                  "--window",
                  shell.id,
                  std::to_string(barx),
                  std::to_string(thumby),
                  "mousedown",
                  "1",
                  "sleep",
                  "0.5",
                  "mousemove",
                  "--window",
                  shell.id,
                  std::to_string(barx),
                  std::to_string(shell.height / 2),
                  "sleep",
                  "0.5",
                  "mousemove",
                  "--window",
                  shell.id,
                  std::to_string(barx),
                  "20",
                  "sleep",
                  "1",
                  "mouseup",
                  "1"});
    std::string top;
    EXPECT_TRUE(journey::waituntil(20,
                                   [&] {
                                       top = visiblescreen(shell);
                                       return top.find("seq 1 200") != std::string::npos && firstnumber(top) == 1;
                                   }))
        << top << "\nthe whole scrollback begins:\n"
        << app.screen().substr(0, 400);
    // The thumb is drawn where the view is: the bar no longer looks as it did at the end.
    QImage attop = journey::picture(shell);
    ASSERT_FALSE(atend.isNull());
    ASSERT_FALSE(attop.isNull());
    QRect bar(barx - 6, 40, 12, shell.height - 80);
    EXPECT_NE(atend.copy(bar), attop.copy(bar)) << "the thumb did not move";
}

TEST_F(Journey, NewWindowsOpenSteppedAndTheEmptySessionNameIsRefusedSayingWhy)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    // The first window shows its whole menu bar and how to start.
    EXPECT_GE(appwin.width, 500);
    EXPECT_TRUE(journey::textshown(appwin, "File > New > Shell")) << "no hint on starting a session";
    expectsame(journey::picture(appwin), testpeers::sourcedir() + "/tests/fixtures/journey/appwindow.png", 100);

    journey::Window one = newshell(appwin, "Shell 1");
    ASSERT_TRUE(one.ok());
    journey::Window two = newshell(one, "Shell 2");
    ASSERT_TRUE(two.ok());
    // Each session shows its terminal window alone: its text window stays hidden until asked for.
    ASSERT_TRUE(journey::waituntil(30, [] { return !journey::findwindow("Welcome to Quorvel", 0).ok(); }))
        << "the splash stayed: " << journey::windowtitles();
    EXPECT_EQ(shownwindows(), 3) << "more than the application window and two terminal windows: "
                                 << journey::windowtitles();
    // Where each window lies once the window manager has framed and placed
    // both (a loaded machine can report one of them before its frame).
    journey::Window first, second;
    journey::waituntil(10, [&] {
        first = journey::findwindow("\\(?Shell 1\\)?", 0);
        second = journey::findwindow("\\(?Shell 2\\)?", 0);
        return first.ok() && second.ok() && second.x - first.x >= 16 && second.y - first.y >= 16;
    });
    EXPECT_GE(second.x - first.x, 16) << "the second window lies on the first";
    EXPECT_GE(second.y - first.y, 16) << "the second window lies on the first";

    // File > New > Session... with no name: OK says why and changes nothing.
    journey::key(two, "ctrl+shift+n");
    journey::Window dialog;
    ASSERT_TRUE(journey::waituntil(20, [&] {
        dialog = journey::findwindow("Configure Terminal Session", 1);
        return dialog.ok();
    })) << journey::windowtitles();
    journey::key(dialog, "Return");
    journey::Window alert;
    ASSERT_TRUE(journey::waituntil(20,
                                   [&] {
                                       alert = journey::activewindow();
                                       return alert.ok() && alert.id != dialog.id;
                                   }))
        << "OK did nothing: " << journey::windowtitles();
    // "The session needs a name: ..." (the word is looked for alone: the alert's kerning differs from Qt's).
    EXPECT_TRUE(journey::textshown(alert, "needs")) << "the alert does not say why";
    journey::key(alert, "Return");
    // The name field has the focus again: what is typed names the session.
    ASSERT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id == dialog.id; }));
    journey::type(dialog, "Named");
    journey::key(dialog, "Escape");
    EXPECT_TRUE(journey::waituntil(20, [&] { return !journey::findwindow("Configure Terminal Session", 0.2).ok(); }));
}

// File > New > Session...'s dialog opened by its key from the application
// window; empty when it did not come.
static journey::Window sessiondialog()
{
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    EXPECT_TRUE(appwin.ok()) << "no application window: " << journey::windowtitles();
    if (!appwin.ok())
        return appwin;
    journey::key(appwin, "ctrl+shift+n");
    return journey::findwindow("Configure Terminal Session", 30);
}

// Whether a window is mapped and its frame too: not iconified, not withdrawn.
static bool viewable(const journey::Window& w)
{
    return journey::run({"xwininfo", "-id", w.id}, 10).out.find("Map State: IsViewable") != std::string::npos;
}

// How many desktops the window manager keeps.
static int desktops()
{
    return std::atoi(journey::run({"xdotool", "get_num_desktops"}, 10).out.c_str());
}

TEST_F(Journey, AMinimisedSessionDialogComesBackAtOnceAndKeepsTheKeys)
{
    REQUIRE_PEER("xwininfo", "x11-utils");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window dialog = sessiondialog();
    ASSERT_TRUE(dialog.ok()) << journey::windowtitles();
    ASSERT_TRUE(journey::waituntil(20, [&] { return viewable(dialog) && journey::activewindow().id == dialog.id; }));
    // What the title bar's minimise button sends: the ICCCM WM_CHANGE_STATE
    // request.  The window manager takes its requests in turn: once it has
    // taken a later one (one more desktop), it has iconified the dialog.
    const int n = desktops();
    ASSERT_GT(n, 0);
    journey::run({"xdotool", "windowminimize", dialog.id});
    journey::run({"xdotool", "set_num_desktops", std::to_string(n + 1)});
    ASSERT_TRUE(journey::waituntil(20, [&] { return desktops() == n + 1; })) << "the window manager took no request";
    journey::run({"xdotool", "set_num_desktops", std::to_string(n)});
    EXPECT_TRUE(journey::waituntil(30, [&] { return viewable(dialog) && journey::activewindow().id == dialog.id; }))
        << "the dialog stayed out of sight: " << journey::windowtitles();
    // Typed where the keyboard focus is, as a person types: an activation
    // would bring an iconified window back by itself.
    journey::run({"xdotool", "type", "--clearmodifiers", "--delay", "25", "Named"});
    EXPECT_TRUE(journey::textshown(dialog, "Named")) << "the name went elsewhere";
    journey::run({"xdotool", "key", "--clearmodifiers", "Escape"});
    EXPECT_TRUE(journey::waituntil(20, [&] { return !journey::findwindow("Configure Terminal Session", 0.2).ok(); }))
        << "the dialog did not take Escape: " << journey::windowtitles();
}

TEST_F(Journey, QuittingWithANewTelnetSessionAsksToSaveIt)
{
    REQUIRE_PEER("socat", "socat");
    // A host that greets and waits, on a port of its own (suites run side by
    // side), stopped when the test ends however it ends.
    conntest::Peer host;
    std::string why;
    const std::string port = std::to_string(host.startonport(
        [](int p) {
            return std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1,reuseaddr",
                                            "SYSTEM:echo host-$((3*14)); sleep 300"};
        },
        &why));
    ASSERT_NE(port, "0") << "socat did not start: " << why;
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window dialog = sessiondialog();
    ASSERT_TRUE(dialog.ok()) << journey::windowtitles();
    journey::type(dialog, "Greeter");
    ASSERT_TRUE(journey::clicktext(dialog, "Telnet", &why)) << why;
    journey::key(dialog, "Tab");
    journey::type(dialog, "127.0.0.1");
    journey::key(dialog, "Tab");
    journey::type(dialog, port);
    journey::key(dialog, "Return");
    journey::Window session = journey::findwindow("Greeter", 60);
    ASSERT_TRUE(session.ok()) << journey::windowtitles();
    ASSERT_TRUE(app.screenholds("host-42")) << app.screen() << app.lasterror;

    journey::key(session, "ctrl+shift+q");
    // First the connection, then the new session's settings.
    journey::Window ask;
    ASSERT_TRUE(journey::waituntil(30, [&] {
        ask = journey::activewindow();
        return ask.ok() && ask.id != session.id && journey::textshown(ask, "Close the connection", 0.5);
    })) << journey::windowtitles();
    journey::key(ask, "Return");
    // The second question stands where the first stood: until the first has
    // gone, its window shows the second's words.
    const std::string first = ask.id;
    ASSERT_TRUE(journey::waituntil(30,
                                   [&] {
                                       ask = journey::activewindow();
                                       return ask.ok() && ask.id != first &&
                                           journey::textshown(ask, "Save the new session", 0.5);
                                   }))
        << "no question on the new session: " << journey::windowtitles();
    // Cancel keeps the session and ends the quit.
    journey::key(ask, "Escape");
    EXPECT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id != ask.id; }));
    EXPECT_TRUE(app.running()) << "Cancel ended the program";
}

TEST_F(Journey, AShellWindowAtItsDefaultWidthShowsHelpInItsMenuBar)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    journey::Window shell = newshell(appwin, "Shell 1");
    ASSERT_TRUE(shell.ok());
    EXPECT_LE(shell.width, 600) << "the window opened wider than its default of 80 columns";
    // Help is a title of the bar itself, not hidden behind the bar's extension button.
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"Help", "Terminal Help"}, &why)) << why;
    EXPECT_TRUE(journey::findwindow("Terminal Help", 30).ok()) << journey::windowtitles();
}
