// The terminal screen in a shell window as a person uses it: a window made
// smaller or larger, or given another font size, keeps the lines on the
// screen and in the scrollback and tells the shell its new size.
#include "support/journey.h"
#include "helpers.h"

#include <QImage>

#include <chrono>
#include <fstream>
#include <regex>
#include <utility>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct TerminalScreen : journey::Journey {
    journey::Window shell;

    // File > New > Shell from the application window, then the shell's first prompt.
    void openshell()
    {
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        shell = journeyhelpers::newshell();
        ASSERT_TRUE(shell.ok());
        // A login shell's start-up files can take a minute or more on a loaded machine.
        ASSERT_TRUE(journey::waituntil(180,
                                       [&] {
                                           std::string t = app.screen();
                                           return t.find('$') != std::string::npos || t.find('#') != std::string::npos;
                                       }))
            << "no prompt:\n"
            << app.screen() << app.lasterror;
    }

    // The rows and columns the shell's terminal has, as `stty size` answers
    // after `tag`; {0, 0} when no answer came.
    std::pair<int, int> sttysize(const std::string& tag)
    {
        journey::typeline(shell, "echo " + tag + "-$(stty size | tr ' ' x)");
        std::pair<int, int> size{0, 0};
        const std::regex answer(tag + "-([0-9]+)x([0-9]+)\n");
        journey::waituntil(60, [&] {
            std::smatch m;
            std::string t = app.screen();
            if (!std::regex_search(t, m, answer))
                return false;
            size = {std::stoi(m[1]), std::stoi(m[2])};
            return true;
        });
        return size;
    }

    // The window resized as the window manager does it, once it has the new width.
    void resize(int width, int height)
    {
        journey::run({"xdotool", "windowsize", shell.id, std::to_string(width), std::to_string(height)});
        journey::Window now;
        EXPECT_TRUE(journey::waituntil(30,
                                       [&] {
                                           now = journey::activewindow();
                                           return now.ok() && now.id == shell.id && std::abs(now.width - width) < 40;
                                       }))
            << "the window is " << now.width << " wide, not about " << width;
        if (now.ok() && now.id == shell.id)
            shell = now;
    }

    // The middle of the text's row 0 and of column `col` in it (the window
    // is at the default font: text 4 pixels in, 20 on the right), once the
    // row shows ink; y is -1 when it never did.
    struct Spot {
        int x = 0, y = -1;
    };
    Spot cellmiddle(int col)
    {
        std::vector<std::pair<int, int>> bands;
        journey::waituntil(20, [&] {
            bands = journeyhelpers::inkbands(journey::picture(shell));
            return bands.size() >= 3;
        });
        // From the middle up: the prompt (row 1), row 0, then the window's bars.
        if (bands.size() < 3)
            return Spot{};
        const int cell = (shell.width - 24) / 80;
        return Spot{4 + col * cell + cell / 2, (bands[1].first + bands[1].second) / 2};
    }
    static std::string primary() { return journey::run({"xclip", "-selection", "primary", "-o"}, 5).out; }

    // The marked output is all there: the mark, then every number up to
    // `last`, each a line of its own, in order (the shell's own redraws of
    // its prompt may come between them).
    static bool hasnumbers(const std::string& text, int last)
    {
        std::istringstream in(text);
        std::string line;
        int next = 0; // 0: the mark
        while (next <= last && std::getline(in, line))
            if (line == (next == 0 ? std::string("MARK") : std::to_string(next)))
                next++;
        return next > last;
    }
};

} // namespace

// Smaller, then wider than before: the output that went into the scrollback
// and the lines on the screen are all still there, and the shell hears each
// new size.
TEST_F(TerminalScreen, AResizedWindowKeepsTheScreenAndTheScrollback)
{
    ASSERT_NO_FATAL_FAILURE(openshell());
    const std::pair<int, int> before = sttysize("was");
    ASSERT_GT(before.second, 0) << app.screen();
    journey::typeline(shell, "echo MARK; seq 1 40");
    ASSERT_TRUE(journey::waituntil(30, [&] { return hasnumbers(app.screen(), 40); })) << app.screen();

    resize(shell.width * 3 / 4, shell.height / 2);
    const std::pair<int, int> smaller = sttysize("smaller");
    EXPECT_LT(smaller.first, before.first) << app.screen();
    EXPECT_LT(smaller.second, before.second) << app.screen();
    EXPECT_TRUE(hasnumbers(app.screen(), 40)) << "lost after a smaller window:\n" << app.screen();

    resize(shell.width * 2, shell.height * 3);
    const std::pair<int, int> larger = sttysize("larger");
    EXPECT_GT(larger.first, smaller.first) << app.screen();
    EXPECT_GT(larger.second, before.second) << app.screen();
    const std::string after = app.screen();
    EXPECT_TRUE(hasnumbers(after, 40)) << "lost after a larger window:\n" << after;
    EXPECT_NE(after.find("smaller-"), std::string::npos) << after;
}

// Another font size from the Control menu: the screen keeps its rows,
// columns and text.
TEST_F(TerminalScreen, AFontSizeChangeKeepsTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(openshell());
    const std::pair<int, int> before = sttysize("was");
    ASSERT_GT(before.second, 0) << app.screen();
    journey::typeline(shell, "echo MARK; seq 1 12");
    ASSERT_TRUE(journey::waituntil(30, [&] { return hasnumbers(app.screen(), 12); })) << app.screen();
    // Each size in turn, larger then smaller again.
    for (const char* size : {"14", "17", "11"}) {
        const int width = shell.width;
        std::string why;
        ASSERT_TRUE(journey::menupick(shell, {"Control", "Font Size", size}, &why)) << why;
        EXPECT_TRUE(journey::waituntil(30,
                                       [&] {
                                           journey::Window now = journey::activewindow();
                                           if (now.ok() && now.id == shell.id && now.width != width)
                                               shell = now;
                                           return shell.width != width;
                                       }))
            << "the window did not follow the font to size " << size;
        const std::pair<int, int> after = sttysize(std::string("at") + size);
        EXPECT_EQ(after, before) << "at size " << size << ":\n" << app.screen();
        EXPECT_TRUE(hasnumbers(app.screen(), 12)) << "lost at size " << size << ":\n" << app.screen();
    }
}

// The cursor blinks while a person works and rests, drawn, after ten
// seconds without a key or output; the next key starts the blink again.
TEST_F(TerminalScreen, TheCursorRestsAfterTenIdleSecondsAndBlinksAgainAtAKey)
{
    ASSERT_NO_FATAL_FAILURE(openshell());
    // Pictures over a second and a half (three blinks), and the box of the
    // lowest band of rows that changed in them: the cursor's cell, below the
    // status strip whose counters change too.
    struct Watch {
        QRect changed;
        std::vector<QImage> seen;
    };
    const auto watch = [&] {
        Watch w;
        for (int i = 0; i < 7; i++) {
            w.seen.push_back(journey::picture(shell));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        const QImage& a = w.seen.front();
        std::vector<std::pair<int, int>> rows(size_t(a.height()), {a.width(), -1}); // changed x range a row
        for (const QImage& b : w.seen)
            if (b.size() == a.size())
                for (int y = 0; y < a.height(); y++)
                    for (int x = 0; x < a.width(); x++)
                        if (a.pixel(x, y) != b.pixel(x, y))
                            rows[size_t(y)] = {std::min(rows[size_t(y)].first, x), std::max(rows[size_t(y)].second, x)};
        int y = a.height() - 1;
        while (y >= 0 && rows[size_t(y)].second < 0)
            y--;
        for (; y >= 0 && rows[size_t(y)].second >= 0; y--)
            w.changed |= QRect(QPoint(rows[size_t(y)].first, y), QPoint(rows[size_t(y)].second, y));
        return w;
    };
    // Dark pixels of a picture in a box: the drawn cursor darkens its cell.
    const auto dark = [](const QImage& img, const QRect& box) {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); y++)
            for (int x = box.left(); x <= box.right(); x++)
                n += qGray(img.pixel(x, y)) < 128;
        return n;
    };
    // A key, and its echo in (the box must hold the cursor alone).
    const auto typed = [&](const char* key, const std::string& line) {
        journey::type(shell, key);
        return journey::waituntil(30, [&] {
            const std::string t = app.screen();
            return t.find("# " + line) != std::string::npos || t.find("$ " + line) != std::string::npos;
        });
    };
    ASSERT_TRUE(typed("x", "x")) << app.screen();
    const Watch typing = watch();
    ASSERT_FALSE(typing.changed.isEmpty()) << "the cursor did not blink after a key";
    // The box is the cursor's cell, not the window's text at large.
    ASSERT_LT(typing.changed.width(), shell.width / 20);
    int drawn = 0;
    for (const QImage& img : typing.seen)
        drawn = std::max(drawn, dark(img, typing.changed));

    std::this_thread::sleep_for(std::chrono::seconds(11));
    const Watch idle = watch();
    EXPECT_FALSE(idle.changed.intersects(typing.changed)) << "the cursor still blinks after ten idle seconds";
    EXPECT_EQ(dark(idle.seen.back(), typing.changed), drawn) << "the resting cursor is not drawn";

    ASSERT_TRUE(typed("y", "xy")) << app.screen();
    EXPECT_FALSE(watch().changed.isEmpty()) << "a key did not start the blink again";
}

// A new shell window at the default font size beside xterm at its default
// on the same display: the 80 columns read at least about as large, not at
// a size meant for a screen of 72 dots an inch.
TEST_F(TerminalScreen, TheDefaultFontReadsAsLargeAsXtermsDefault)
{
    REQUIRE_PEER("xterm", "xterm");
    journey::run({"sh", "-c", "xterm -geometry 80x24+700+40 -T xterm-default -e sleep 600 >/dev/null 2>&1 &"});
    journey::Window xw = journey::findwindow("xterm-default", 60);
    ASSERT_TRUE(xw.ok()) << journey::windowtitles();
    ASSERT_NO_FATAL_FAILURE(openshell());
    const std::pair<int, int> size = sttysize("size");
    EXPECT_EQ(size.second, 80) << app.screen();
    // Our window has margins and a scroll bar of about the same room as xterm's.
    EXPECT_GE(shell.width * 10, xw.width * 9) << "80 columns in " << shell.width << " pixels, xterm's in " << xw.width;
    journey::run({"xdotool", "windowkill", xw.id});
}

// A selection made, then within the double-click time a second drag that
// starts inside it and ends outside: that makes a new selection (the primary
// selection holds it) and types nothing into the shell.  Done five times, as
// a person repeats it.
TEST_F(TerminalScreen, ADragStartedInASelectionSelectsAnewAndTypesNothing)
{
    REQUIRE_PEER("xclip", "xclip");
    ASSERT_NO_FATAL_FAILURE(openshell());
    journey::typeline(shell, "clear; printf '%s\\n' 'alpha-XYZZY beta-PLUGH gamma'");
    ASSERT_TRUE(app.screenholds("alpha-XYZZY beta-PLUGH gamma\n")) << app.screen();
    const Spot from = cellmiddle(0), to = cellmiddle(11), inside = cellmiddle(3), outside = cellmiddle(18);
    ASSERT_GE(from.y, 0) << "no text rows on the screen";
    journey::activate(shell);
    const auto at = [&](Spot p) {
        return std::vector<std::string>{"mousemove", "--window", shell.id, std::to_string(p.x), std::to_string(p.y)};
    };
    for (int round = 0; round < 5; round++) {
        // Both drags in one go, the second a tenth of a second after the first, at a hand's pace.
        const std::vector<std::string> pause{"sleep", "0.05"};
        std::vector<std::string> args{"xdotool"};
        for (const auto& step : {at(from),
                                 {"mousedown", "1"},
                                 pause,
                                 at(to),
                                 pause,
                                 {"mouseup", "1"},
                                 pause,
                                 at(inside),
                                 pause,
                                 {"mousedown", "1"},
                                 pause,
                                 at(outside),
                                 pause,
                                 {"mouseup", "1"}})
            args.insert(args.end(), step.begin(), step.end());
        journey::run(args);
        EXPECT_TRUE(journey::waituntil(10, [&] { return primary() == "ha-XYZZY beta-P"; }))
            << "round " << round << ": the second drag selected \"" << primary() << "\"";
    }
    // Whatever a drop typed would come before this line.
    journey::typeline(shell, "echo done-$((2+3))");
    ASSERT_TRUE(app.screenholds("done-5\n")) << app.screen();
    const std::string t = app.screen();
    EXPECT_EQ(t.find("not found"), std::string::npos) << t;
    // Typed, the selected text would follow a prompt.
    EXPECT_EQ(t.find("# alpha"), std::string::npos) << "the selection was typed:\n" << t;
    EXPECT_EQ(t.find("$ alpha"), std::string::npos) << "the selection was typed:\n" << t;
    EXPECT_EQ(t.find("# ha-"), std::string::npos) << "the selection was typed:\n" << t;
    EXPECT_EQ(t.find("$ ha-"), std::string::npos) << "the selection was typed:\n" << t;
}

// X habits: a double click selects a word and puts it on the primary
// selection; a middle click pastes the primary selection into the shell.
TEST_F(TerminalScreen, ADoubleClickSetsThePrimarySelectionAndAMiddleClickPastesIt)
{
    REQUIRE_PEER("xclip", "xclip");
    ASSERT_NO_FATAL_FAILURE(openshell());
    journey::typeline(shell, "clear; printf '%s\\n' 'alpha-XYZZY beta-PLUGH gamma'");
    ASSERT_TRUE(app.screenholds("alpha-XYZZY beta-PLUGH gamma\n")) << app.screen();
    const Spot word = cellmiddle(25);
    ASSERT_GE(word.y, 0) << "no text rows on the screen";
    journey::activate(shell);
    for (int tries = 0; tries < 3 && primary() != "gamma"; tries++) {
        journey::run({"xdotool", "mousemove", "--window", shell.id, std::to_string(word.x), std::to_string(word.y),
                      "click", "--repeat", "2", "--delay", "80", "1"});
        journey::waituntil(5, [&] { return primary() == "gamma"; });
    }
    EXPECT_EQ(primary(), "gamma");

    // Another program's primary selection, pasted by the middle button.
    journey::run({"sh", "-c", "printf %s 'echo middle-$((4+5))' | xclip -selection primary -i >/dev/null 2>&1 &"});
    ASSERT_TRUE(journey::waituntil(10, [&] { return primary() == "echo middle-$((4+5))"; })) << primary();
    journey::click(shell, word.x, word.y, 2);
    ASSERT_TRUE(app.screenholds("echo middle-$((4+5))")) << app.screen();
    journey::key(shell, "Return");
    EXPECT_TRUE(app.screenholds("\nmiddle-9\n")) << app.screen();
}

// The resident memory of the program (VmRSS), in bytes; 0 when unknown.
static int64_t residentbytes(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// A shell that pours out three million lines: the program ends up holding
// no more than its scrollback's share of memory beyond what it held idle
// (the lines cost it 720 MB kept whole), and it still takes what is typed.
TEST_F(TerminalScreen, AFloodOfOutputKeepsTheProgramsMemoryBounded)
{
    ASSERT_NO_FATAL_FAILURE(openshell());
    const int64_t idle = residentbytes(app.pid);
    ASSERT_GT(idle, 0);
    const std::string done = desk.home.path + "/flooded";
    journey::typeline(shell, "seq 1 3000000; touch '" + done + "'");
    ASSERT_TRUE(journey::waituntil(280, [&] { return std::ifstream(done).good(); })) << "the flood never ended";
    const std::string typed = desk.home.path + "/typed";
    journey::typeline(shell, "echo after-$((6*7)) > '" + typed + "'");
    EXPECT_TRUE(journey::waituntil(60, [&] { return journeyhelpers::filetext(typed) == "after-42\n"; }))
        << "the shell did not take what was typed after the flood";
    const int64_t held = residentbytes(app.pid);
    EXPECT_LT(held - idle, int64_t(400) << 20)
        << "idle " << (idle >> 20) << " MB, after the flood " << (held >> 20) << " MB";
}
