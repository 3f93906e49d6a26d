// The terminal screen in a shell window as a person uses it: a window made
// smaller or larger, or given another font size, keeps the lines on the
// screen and in the scrollback and tells the shell its new size.
#include "support/journey.h"
#include "helpers.h"

#include <regex>
#include <sstream>
#include <string>

namespace {

struct TerminalScreen : journey::Journey {
    journey::Window shell;

    // File > New > Shell from the application window, then the shell's first prompt.
    void openshell()
    {
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        shell = journeyhelpers::newshell();
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(journey::waituntil(60, [&] {
            std::string t = app.screen();
            return t.find('$') != std::string::npos || t.find('#') != std::string::npos;
        })) << "no prompt:\n" << app.screen() << app.lasterror;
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
        EXPECT_TRUE(journey::waituntil(30, [&] {
            now = journey::activewindow();
            return now.ok() && now.id == shell.id && std::abs(now.width - width) < 40;
        })) << "the window is " << now.width << " wide, not about " << width;
        if (now.ok() && now.id == shell.id)
            shell = now;
    }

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
        EXPECT_TRUE(journey::waituntil(30, [&] {
            journey::Window now = journey::activewindow();
            if (now.ok() && now.id == shell.id && now.width != width)
                shell = now;
            return shell.width != width;
        })) << "the window did not follow the font to size " << size;
        const std::pair<int, int> after = sttysize(std::string("at") + size);
        EXPECT_EQ(after, before) << "at size " << size << ":\n" << app.screen();
        EXPECT_TRUE(hasnumbers(app.screen(), 12)) << "lost at size " << size << ":\n" << app.screen();
    }
}
