// Journey tests: the built program on a real X display, driven as a person
// drives it.  A `journey::Desktop` is an Xvfb server with a window manager
// (openbox) and a private home; a `journey::Program` is the built quorvel
// started there, its first-run notice answered.  Keys, typing, clicks and the
// wheel go in as real X events through xdotool; menus are picked by finding
// their titles' text on the screen and clicking it; what the screen shows is
// read back through the scripting client (Select All and Copy) and kept as a
// screenshot when a test fails.
//
// Every wait is a condition with a deadline, never a fixed sleep.
#pragma once
#include "support/peers.h"
#include "support/xvfb.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace journey {

// Waits until `done` holds, looking every 20 ms; false when the time passes.
bool waituntil(double seconds, const std::function<bool()>& done);

// What a program printed and how it ended (-1: killed at its deadline).
struct Run {
    int status = -1;
    std::string out, err;
};
Run run(const std::vector<std::string>& args, double seconds = 30);

// An X server with a window manager and a private home; HOME, the XDG
// folders and DISPLAY name them while it lives.  Call `start` through
// ASSERT_NO_FATAL_FAILURE.
struct Desktop {
    xtest::Display display;
    testpeers::TempDir home;
    pid_t wm = -1;
    std::string runtime; // XDG_RUNTIME_DIR: the program's event socket lies here
    void start();
    ~Desktop();
};

// A window on the display.
struct Window {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0; // the client area, in root coordinates
    bool ok() const { return !id.empty(); }
};

// `xdotool search` with the criteria, the ids one a line; a search that
// met a window going away while it looked is made again.
Run searchwindows(const std::vector<std::string>& criteria, double seconds = 10);
// The window of a title (an exact match) once it shows, or an empty one.
Window findwindow(const std::string& title, double seconds = 30);
// The window that has the keyboard focus.
Window activewindow();
// The titles of every visible window (for failure messages).
std::string windowtitles();
// Brings a window to the front and gives it the focus.
void activate(const Window& w);
// Moves a window as a person drags it (its frame's corner to x, y); the
// window where it then lies, or an empty one when it did not move.
Window movewindow(const Window& w, int x, int y);

// Real X input to a window (activated first).  `keys` are xdotool key
// names joined by '+', several separated by spaces: "ctrl+shift+c", "Return",
// "Tab Tab".
void key(const Window& w, const std::string& keys);
void type(const Window& w, const std::string& text);
void typeline(const Window& w, const std::string& text); // the text, then Return
// A click at a point of the window's client area (button 1 left, 3 right).
void click(const Window& w, int x, int y, int button = 1);
// `notches` turns of the wheel over a point (negative: up, away from the user).
void wheel(const Window& w, int x, int y, int notches);
// Presses at one point and releases at another.
void drag(const Window& w, int x0, int y0, int x1, int y1);

// Picks a menu item as a person does: clicks the title in the window's menu
// bar, then each item of the path ("File", "New", "Shell").  False (with
// the reason in *why) when a title or item is not on the screen.
bool menupick(const Window& w, const std::vector<std::string>& path, std::string* why = nullptr);

// Waits until one of the program's menus (a menu bar's, or a pop-up's list)
// is open on the screen; false when none opened in the time.
bool menushown(double seconds = 30);

// Text drawn in the window (a dialog's labels, an alert's message) in the
// application's font, looked for until the time passes; clicktext also clicks
// its middle (`clicks` times: 2 is a double click).  False (with the reason
// in *why) when it is not found.
bool textshown(const Window& w, const std::string& text, double seconds = 10);
bool clicktext(const Window& w, const std::string& text, std::string* why = nullptr, int clicks = 1);
// The picture of a window's client area (empty when it cannot be taken).
QImage picture(const Window& w);

// The screen as a picture file (the whole display), for failures and goldens.
bool shot(const std::string& path);

// The built program on the desktop.
struct Program {
    Desktop* desk = nullptr;
    pid_t pid = -1;
    std::string log;       // its standard output and error
    std::string lasterror; // why the last screen() came back empty

    // Starts it with these arguments; answers the first-run notice when
    // `notice` (the first start in a fresh home always shows it).  With
    // $QUORVEL_JOURNEY_WRAP set, that command runs it (to cap its CPU, say).
    void start(Desktop& d, const std::vector<std::string>& args = {}, bool notice = true);
    bool running();
    // The program's output so far (for failure messages).
    std::string output() const;
    // `quorvel --send EVENT ARGS...` from this test, as a script would.
    Run send(const std::string& event, const std::vector<std::string>& args = {}, double seconds = 30);
    // The text of the front session's screen and scrollback (Select All and
    // Copy through the scripting suite, read from the clipboard); lines end
    // in '\n'.  It replaces the clipboard and leaves everything selected.
    std::string screen();
    // Waits until the front session's screen holds the text.
    bool screenholds(const std::string& text, double seconds = 30);
    // Waits for the program to end; its exit status, or -1 at the deadline.
    int wait(double seconds = 30);
    // Ends it (TERM, then KILL after a while) if it still runs.
    void stop();
    ~Program();
};

// The fixture of a journey: a desktop and the program; when the test fails,
// the screen is kept as a picture (in $QUORVEL_SHOT_DIR, else the build's
// journey-shots folder) and the program's output is printed.
struct Journey : ::testing::Test {
    Desktop desk;
    Program app;
    void SetUp() override;
    void TearDown() override;
};

} // namespace journey
