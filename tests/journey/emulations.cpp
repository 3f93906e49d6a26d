// A shell's programs switching the emulation under a person's eyes: what the
// VT52 mode draws, against what the VT100 mode draws for the same thing.
#include "support/journey.h"
#include "helpers.h"

#include <fstream>
#include <string>

using journey::Journey;

namespace {

// The left half of the window: the text and the status strip, without the
// counters and the clock at the right.
QImage lefthalf(const journey::Window& w)
{
    QImage p = journey::picture(w);
    return p.isNull() ? p : p.copy(0, 0, p.width() / 2, p.height());
}

// The left half once two looks at it agree and it differs from `unlike`; a
// null picture when it never settled so.
QImage settled(const journey::Window& w, const QImage& unlike)
{
    QImage last, now;
    bool ok = journey::waituntil(20, [&] {
        now = lefthalf(w);
        bool same = !now.isNull() && now != unlike && now == last;
        last = now;
        return same;
    });
    return ok ? now : QImage();
}

// A script that clears the screen, hides the cursor, prints `body` and waits.
std::string script(const std::string& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "printf '\\033[2J\\033[H\\033[?25l" << body << "'; sleep 600\n";
    return path;
}

} // namespace

// The VT52 graphics characters are DEC's line-drawing glyphs, not the letters
// of the text font standing at those codes.
TEST_F(Journey, VT52GraphicsDrawTheLineDrawingGlyphsOfTheVT100)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    // The same four glyphs (diamond, checkerboard, horizontal line, vertical
    // line) in both modes, then a hidden word that says the line is done.
    const std::string vt100 = script(desk.home.path, "vt100.sh", "\\033(0`aqx\\033(B\\r\\n\\033[8mvt100-drawn\\033[m");
    const std::string vt52 =
        script(desk.home.path, "vt52.sh", "\\033[?2l\\033F`aqx\\033G\\033<\\r\\n\\033[8mvt52-drawn\\033[m");
    const std::string blank = script(desk.home.path, "blank.sh", "\\033[8mblank-drawn\\033[m");

    journey::typeline(shell, "sh " + blank);
    ASSERT_TRUE(app.screenholds("blank-drawn", 180)) << app.screen() << app.lasterror;
    const QImage empty = settled(shell, QImage());
    ASSERT_FALSE(empty.isNull()) << "the blank screen never settled";

    journey::key(shell, "ctrl+c");
    journey::typeline(shell, "sh " + vt100);
    ASSERT_TRUE(app.screenholds("vt100-drawn")) << app.screen() << app.lasterror;
    const QImage drawn = settled(shell, empty);
    ASSERT_FALSE(drawn.isNull()) << "the VT100 glyphs never settled";

    journey::key(shell, "ctrl+c");
    journey::typeline(shell, "sh " + vt52);
    ASSERT_TRUE(app.screenholds("vt52-drawn")) << app.screen() << app.lasterror;
    QImage now;
    EXPECT_TRUE(journey::waituntil(20, [&] {
        now = lefthalf(shell);
        return now == drawn;
    })) << "the VT52 graphics are drawn otherwise than the VT100's";
}

// A shell session made for an H19 screen tells its programs so: told
// "vt100", they would send sequences the H19 cannot show.
TEST_F(Journey, AShellSessionForAnH19ScreenIsToldH19)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    journey::Window d = journeyhelpers::sessiondialog(appwin);
    ASSERT_TRUE(d.ok()) << journey::windowtitles();
    journeyhelpers::click(d, journeyhelpers::kNameField);
    journey::type(d, "Heath");
    journeyhelpers::click(d, journeyhelpers::kShellRadio);
    // The Terminal list: Any, ANSI, PC ANSI 25 lines, then H19.
    journeyhelpers::click(d, journeyhelpers::kTerminalPopup);
    ASSERT_TRUE(journey::menushown()) << "the Terminal list did not open";
    journey::run({"xdotool", "key", "--delay", "100", "Down", "Down", "Down", "Return"});
    journeyhelpers::click(d, journeyhelpers::kSessionOk);
    journey::Window heath = journey::findwindow("Heath", 60);
    ASSERT_TRUE(heath.ok()) << journey::windowtitles();
    journey::typeline(heath, "echo TERM-IS-$TERM-");
    EXPECT_TRUE(app.screenholds("TERM-IS-h19-", 180)) << app.screen() << app.lasterror;
}
