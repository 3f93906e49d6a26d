// Text windows, documents, help, the page format and the control font, used
// as a person uses them: typing into a new text window and saving it, the
// saved text opened again as a document, a help document from the Help menu,
// Page Setup kept in a saved session document, and the Control Font menu
// changing how the button bar is drawn.
#include "helpers.h"
#include "support/journey.h"

#include <QImage>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

using journey::Journey;
using journeyhelpers::choosefile;
using journeyhelpers::newfront;

namespace {

std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::set<std::string> files(const std::string& folder)
{
    std::set<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

} // namespace

TEST_F(Journey, TypingIntoATextWindowAndItsSavedTextOpeningAgain)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    std::string why;
    // File > New > Text Window by the menu keys, as a person may go.
    ASSERT_TRUE(journey::menupick(appwin, {"File"}, &why)) << why;
    journey::run({"xdotool", "key", "--delay", "150", "Down", "Right", "Down", "Return"});
    journey::Window text = newfront(appwin);
    ASSERT_TRUE(text.ok()) << "no text window came to the front: " << journey::windowtitles();
    journey::type(text, "hello text window");
    journey::key(text, "Return");
    journey::type(text, "abc");
    journey::key(text, "Left BackSpace End");
    journey::type(text, "!");

    const std::string saved = desk.home.path + "/notes.txt";
    ASSERT_TRUE(journey::menupick(text, {"File", "Save Text…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(choosefile(text, saved));
    // Its lines end with LF, as text files here do.
    ASSERT_TRUE(journey::waituntil(30, [&] { return readfile(saved) == "hello text window\nac!"; }))
        << "saved: [" << readfile(saved) << "]";

    // The saved text opens again as a document, with its text.
    app.stop();
    ASSERT_NO_FATAL_FAILURE(app.start(desk, {saved}, false));
    journey::Window again = journey::findwindow("notes.txt", 60);
    ASSERT_TRUE(again.ok()) << journey::windowtitles();
    // What the window holds, saved once more elsewhere.
    const std::string copy = desk.home.path + "/copy.txt";
    ASSERT_TRUE(journey::menupick(again, {"File", "Save Text…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(choosefile(again, copy));
    EXPECT_TRUE(journey::waituntil(30, [&] { return readfile(copy) == "hello text window\nac!"; }))
        << "the reopened window held [" << readfile(copy) << "]";
}

TEST_F(Journey, AHelpDocumentFromTheHelpMenuShowsItsTextAndCreatesNothing)
{
    const std::string helpfolder = std::string(QUORVEL_BINARY_DIR) + "/Quorvel Help";
    const std::set<std::string> before = files(helpfolder);
    ASSERT_TRUE(before.count("Menu Help")) << helpfolder;
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    std::string why;
    // A text window's menu bar shows every menu, Help the last.
    ASSERT_TRUE(journey::menupick(appwin, {"File"}, &why)) << why;
    journey::run({"xdotool", "key", "--delay", "150", "Down", "Right", "Down", "Return"});
    journey::Window text = newfront(appwin);
    ASSERT_TRUE(text.ok()) << journey::windowtitles();
    ASSERT_TRUE(journey::menupick(text, {"Help", "Menu Help"}, &why)) << why;
    journey::Window help = journey::findwindow("Menu Help", 30);
    ASSERT_TRUE(help.ok()) << journey::windowtitles();
    // What the help window holds, saved as a person would keep it.
    const std::string copy = desk.home.path + "/help.txt";
    ASSERT_TRUE(journey::menupick(help, {"File", "Save Text…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(choosefile(help, copy));
    EXPECT_TRUE(journey::waituntil(
        30, [&] { return readfile(copy).find("\"Page Setup\xC9\": chooses the paper") != std::string::npos; }))
        << "the help window held [" << readfile(copy).substr(0, 300) << "]";
    app.stop();
    EXPECT_EQ(files(helpfolder), before) << "opening help created a file";
}

// Page Setup's choice is stored in the session's document: saved, closed and
// opened again, the page set-up dialog starts from it.
TEST_F(Journey, PageSetupIsKeptInTheSessionDocument)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    std::string why;
    ASSERT_TRUE(journey::menupick(appwin, {"File", "New", "Shell"}, &why)) << why;
    journey::Window shell = newfront(appwin);
    ASSERT_TRUE(shell.ok() && shell.width > 300) << journey::windowtitles();

    // A new window's menu bar is built as it comes forward: a menu opened in
    // that moment can still be the application window's, so ask again.
    bool picked = false;
    for (int tries = 0; tries < 3 && !picked; tries++) {
        picked = journey::menupick(shell, {"File", "Page Setup…"}, &why);
        if (!picked)
            journey::key(shell, "Escape");
    }
    ASSERT_TRUE(picked) << why;
    journey::Window setup = journey::findwindow("Page Setup", 30);
    ASSERT_TRUE(setup.ok()) << journey::windowtitles();
    journey::type(setup, "Leg"); // the paper list has the focus: Legal
    journey::key(setup, "Tab");
    journey::type(setup, "L"); // Landscape
    journey::key(setup, "Return");
    ASSERT_TRUE(journey::waituntil(30, [&] { return !journey::findwindow("Page Setup", 0).ok(); }));

    const std::string doc = desk.home.path + "/paged";
    ASSERT_TRUE(journey::menupick(shell, {"File", "Save Settings…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(choosefile(shell, doc));
    ASSERT_TRUE(journey::waituntil(30, [&] { return access((desk.home.path + "/._paged").c_str(), F_OK) == 0; }))
        << "the document was not written";
    app.stop();

    // Opened again, the dialog starts from the document's format; taken as
    // it is, the document keeps Legal landscape.
    const std::string fork = readfile(desk.home.path + "/._paged");
    ASSERT_NE(fork.find("PREK"), std::string::npos) << "the page format is in the document";
    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}, false));
    journey::Window reopened = journey::findwindow("paged", 60);
    if (!reopened.ok())
        reopened = journey::findwindow("(paged)", 10);
    ASSERT_TRUE(reopened.ok()) << journey::windowtitles();
    ASSERT_TRUE(journey::menupick(reopened, {"File", "Page Setup…"}, &why)) << why;
    setup = journey::findwindow("Page Setup", 30);
    ASSERT_TRUE(setup.ok()) << journey::windowtitles();
    const std::string shotpath = desk.home.path + "/setup.png";
    ASSERT_TRUE(journey::shot(shotpath));
    journey::key(setup, "Return");
    ASSERT_TRUE(journey::waituntil(30, [&] { return !journey::findwindow("Page Setup", 0).ok(); }));
    auto format = [](const std::string& f) {
        const size_t at = f.find("QPF1");
        return at == std::string::npos ? std::string() : f.substr(at, 16);
    };
    const std::string stored = format(fork);
    ASSERT_EQ(stored.size(), 16u) << "no page format in the document";
    EXPECT_EQ(stored.substr(6, 10), std::string("\0\1\0\0\2\x64\0\0\3\xF0", 10))
        << "Legal (612 x 1008 points), landscape";
    EXPECT_EQ(format(readfile(desk.home.path + "/._paged")), stored) << "the document's format stayed as it was";
    app.stop();
}

// The Control Font menu changes the font the button bar is drawn in.
TEST_F(Journey, TheControlFontRedrawsTheButtonBar)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    std::string why;
    ASSERT_TRUE(journey::menupick(appwin, {"File", "New", "Shell"}, &why)) << why;
    journey::Window shell = newfront(appwin);
    ASSERT_TRUE(shell.ok() && shell.width > 300) << journey::windowtitles();
    ASSERT_TRUE(journey::waituntil(30, [&] { return !app.screen().empty(); }))
        << "the shell shows nothing" << app.lasterror;
    const std::string a = desk.home.path + "/before.png", b = desk.home.path + "/after.png";
    ASSERT_TRUE(journey::shot(a));
    ASSERT_TRUE(journey::menupick(shell, {"Control", "Control Font"}, &why)) << why;
    // The third font of the submenu (the first is the default, the second its
    // alias): the pointer goes right into the submenu, two items down.
    journey::run({"xdotool", "mousemove_relative", "--", "260", "0"});
    journey::run({"xdotool", "mousemove_relative", "--", "0", "44", "click", "1"});
    // The bar is the strip under the menu bar: its pixels change with the font.
    auto bar = [&](const std::string& path) {
        QImage img(QString::fromStdString(path));
        return img.copy(shell.x, shell.y, shell.width, 80);
    };
    ASSERT_TRUE(journey::waituntil(30, [&] { return journey::shot(b) && bar(b) != bar(a); }))
        << "the button bar looks as before (" << a << ", " << b << ")";
}
