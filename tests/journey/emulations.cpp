// A shell's programs switching the emulation under a person's eyes: what the
// VT52 mode draws, against what the VT100 mode draws for the same thing.
#include "support/journey.h"
#include "helpers.h"

#include <fstream>
#include <string>
#include <vector>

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

// A new shell session named `name` whose terminal type is the one `downs`
// steps down the dialog's Terminal list (Any, ANSI, PC ANSI 25 lines, H19,
// ...); its window once it shows, or an empty one.
journey::Window typedshell(const std::string& name, int downs)
{
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    EXPECT_TRUE(appwin.ok()) << journey::windowtitles();
    journey::Window d = journeyhelpers::sessiondialog(appwin);
    if (!d.ok()) {
        ADD_FAILURE() << "no session dialog: " << journey::windowtitles();
        return d;
    }
    journeyhelpers::click(d, journeyhelpers::kNameField);
    journey::type(d, name);
    journeyhelpers::click(d, journeyhelpers::kShellRadio);
    journeyhelpers::click(d, journeyhelpers::kTerminalPopup);
    if (!journey::menushown()) {
        ADD_FAILURE() << "the Terminal list did not open";
        return journey::Window{};
    }
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "100"};
    keys.insert(keys.end(), size_t(downs), "Down");
    keys.push_back("Return");
    journey::run(keys);
    journeyhelpers::click(d, journeyhelpers::kSessionOk);
    return journey::findwindow(name, 60);
}

// The pixels of a picture whose `main` channels (a mask of 4 red, 2 green,
// 1 blue) stand clearly above the others.
int huedpixels(const QImage& p, int main)
{
    int n = 0;
    for (int y = 0; y < p.height(); y++)
        for (int x = 0; x < p.width(); x++) {
            const QRgb c = p.pixel(x, y);
            const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
            bool clear = true;
            for (int a = 0; a < 3; a++)
                for (int b = 0; b < 3; b++)
                    if ((main & (4 >> a)) && !(main & (4 >> b)) && v[a] <= v[b] + 0x40)
                        clear = false;
            n += clear;
        }
    return n;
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
    const std::string vt52 = script(desk.home.path, "vt52.sh",
                                    "\\033[?2l\\033F`aqx\\033G\\033<\\r\\n\\033[8mvt52-drawn\\033[m");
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

// A shell session made for an ANSI screen tells its programs so: told
// "vt100", they would send sequences an ANSI screen does not know.
TEST_F(Journey, AShellSessionForAnAnsiScreenIsToldAnsi)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window ansi = typedshell("Ansi", 1);
    ASSERT_TRUE(ansi.ok()) << journey::windowtitles();
    journey::typeline(ansi, "echo TERM-IS-$TERM-");
    EXPECT_TRUE(app.screenholds("TERM-IS-ansi-", 180)) << app.screen() << app.lasterror;
}

// An ANSI session draws the host's colours as the host names them: a red
// background is red and a blue one blue.
TEST_F(Journey, AnAnsiSessionDrawsTheColoursTheHostAsksFor)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window ansi = typedshell("Colours", 1);
    ASSERT_TRUE(ansi.ok()) << journey::windowtitles();
    const std::string blocks = script(desk.home.path, "blocks.sh",
                                      "\\033[41m          \\033[0m \\033[44m          \\033[0m\\r\\n"
                                      "\\033[8mcolours-drawn\\033[m");
    journey::typeline(ansi, "sh " + blocks);
    ASSERT_TRUE(app.screenholds("colours-drawn", 180)) << app.screen() << app.lasterror;
    int red = 0, blue = 0;
    EXPECT_TRUE(journey::waituntil(20,
                                   [&] {
                                       const QImage p = lefthalf(ansi);
                                       red = huedpixels(p, 4);
                                       blue = huedpixels(p, 1);
                                       return red > 100 && blue > 100;
                                   }))
        << red << " red and " << blue << " blue pixels";
}
