// Typing into a local shell as a person does: each key reaches the shell as
// it is typed and the shell alone echoes it, so a command line shows once,
// Tab completes before Return, and one key works full-screen programs.
#include "support/journey.h"
#include "helpers.h"

#include <QImage>

#include <algorithm>
#include <fstream>
#include <regex>

namespace {

struct ShellTyping : journey::Journey {
    journey::Window shell;

    // File > New > Shell from the application window, then the shell's first prompt.
    void openshell()
    {
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        journey::Window appwin = journey::findwindow("Quorvel", 60);
        ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
        // The menus may come up slowly on a loaded machine: a pick that finds nothing is tried again.
        std::string why;
        bool picked = false;
        for (int attempt = 0; attempt < 3 && !picked; attempt++)
            picked = journey::menupick(appwin, {"File", "New", "Shell"}, &why);
        ASSERT_TRUE(picked) << why;
        ASSERT_TRUE(journey::waituntil(30,
                                       [&] {
                                           shell = journey::activewindow();
                                           return shell.ok() && shell.id != appwin.id && shell.width > 300;
                                       }))
            << "no shell window came to the front: " << journey::windowtitles();
        ASSERT_TRUE(journey::waituntil(30,
                                       [&] {
                                           std::string t = app.screen();
                                           return t.find('$') != std::string::npos || t.find('#') != std::string::npos;
                                       }))
            << "no prompt:\n"
            << app.screen() << app.lasterror;
    }
    static bool exists(const std::string& path) { return std::ifstream(path).good(); }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    // Whether `after` shows text that `before` did not: three rows running
    // that changed across more than 150 pixels.
    static bool newtextline(const QImage& before, const QImage& after)
    {
        if (before.isNull() || after.size() != before.size())
            return false;
        int band = 0;
        for (int y = 0; y < after.height(); y++) {
            int left = after.width(), right = -1;
            for (int x = 0; x < after.width(); x++)
                if (after.pixel(x, y) != before.pixel(x, y)) {
                    left = std::min(left, x);
                    right = x;
                }
            band = right - left > 150 ? band + 1 : 0;
            if (band >= 3)
                return true;
        }
        return false;
    }
    // The highest N of the "row-N" lines on the screen (0 when none shows).
    int lastrow()
    {
        std::string t = app.screen();
        int top = 0;
        static const std::regex row("row-([0-9]+)");
        for (auto it = std::sregex_iterator(t.begin(), t.end(), row); it != std::sregex_iterator(); ++it)
            top = std::max(top, std::stoi((*it)[1]));
        return top;
    }
};

} // namespace

TEST_F(ShellTyping, ACommandLineShowsOnceAndTabCompletesBeforeReturn)
{
    ASSERT_NO_FATAL_FAILURE(openshell());
    journey::typeline(shell, "echo once-$((20+22))");
    ASSERT_TRUE(app.screenholds("once-42")) << app.screen();
    EXPECT_EQ(count(app.screen(), "echo once-$((20+22))"), 1u) << "the line was echoed twice:\n" << app.screen();

    std::ofstream(desk.home.path + "/tabtarget-unique-name") << "completed-by-tab\n";
    journey::typeline(shell, "cd " + desk.home.path); // a short line: the name must not wrap
    journey::type(shell, "cat tabtarget-uni");
    journey::key(shell, "Tab");
    // The shell completes the name as soon as it has the Tab, before any Return (the
    // completed line may wrap where typed-ahead text came before the prompt).
    ASSERT_TRUE(journey::waituntil(20,
                                   [&] {
                                       std::string t = app.screen();
                                       t.erase(std::remove(t.begin(), t.end(), '\n'), t.end());
                                       return t.find("cat tabtarget-unique-name") != std::string::npos;
                                   }))
        << "Tab did not complete:\n"
        << app.screen();
    journey::key(shell, "Return");
    EXPECT_TRUE(app.screenholds("completed-by-tab")) << app.screen();
}

TEST_F(ShellTyping, OneKeyWorksTopAndLess)
{
    ASSERT_NO_FATAL_FAILURE(openshell());
    const std::string topended = desk.home.path + "/top-ended";
    journey::typeline(shell, "top; touch " + topended);
    ASSERT_TRUE(app.screenholds("load average")) << "top did not start:\n" << app.screen();
    journey::key(shell, "q");
    ASSERT_TRUE(journey::waituntil(20, [&] { return exists(topended); })) << "q did not end top:\n" << app.screen();

    const std::string numbers = desk.home.path + "/numbers.txt";
    {
        std::ofstream f(numbers);
        for (int i = 1; i <= 400; i++)
            f << "row-" << i << "\n";
    }
    const std::string lessended = desk.home.path + "/less-ended";
    journey::typeline(shell, "less " + numbers + "; touch " + lessended);
    ASSERT_TRUE(journey::waituntil(30, [&] { return lastrow() > 5; })) << "less did not start:\n" << app.screen();
    int firstpage = lastrow();
    journey::key(shell, "space");
    EXPECT_TRUE(journey::waituntil(20, [&] { return lastrow() > firstpage + 5; }))
        << "Space did not page on from row " << firstpage << ":\n"
        << app.screen();
    journey::key(shell, "q");
    EXPECT_TRUE(journey::waituntil(20, [&] { return exists(lessended); })) << "q did not end less:\n" << app.screen();
}

// While a macro records, typing keeps its pace (each key goes as soon as the
// shell echoed the one before), and stopping tells the person that the
// macro is on the clipboard, where it is.
TEST_F(ShellTyping, RecordingAMacroKeepsThePaceAndSaysWhereTheMacroWent)
{
    ASSERT_NO_FATAL_FAILURE(openshell());
    journey::typeline(shell, "cd /"); // a short prompt: the line below must not wrap
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"Macros", "Start Recording"}, &why)) << why;
    // Fifty keys: at a pause of a second a key they would not all be there in the time.
    const std::string line = "echo recorded-$((6*7)) abcdefghijklmnopqrstuvwxyz01";
    journey::typeline(shell, line);
    ASSERT_TRUE(app.screenholds("recorded-42 abcdefghijklmnopqrstuvwxyz01", 30)) << "typing crawled while recording:\n"
                                                                                 << app.screen();
    journeyhelpers::setclipboard("not the macro"); // the screen's text went there
    const QImage before = journey::picture(shell);
    ASSERT_TRUE(journey::menupick(shell, {"Macros", "Stop Recording"}, &why)) << why;
    // A line of text comes up where there was none (wider than the cursor's
    // blink could change); the unit tests hold its words.
    EXPECT_TRUE(journey::waituntil(20, [&] { return newtextline(before, journey::picture(shell)); }))
        << "nothing said where the macro went";
    // The keys as macro text, the Return as this desktop's line end; what
    // follows awaits the prompt (and holds the harness's own reading of the screen).
    std::string clip;
    EXPECT_TRUE(journey::waituntil(20,
                                   [&] {
                                       clip = journeyhelpers::clipboard();
                                       return clip.rfind(line + "\n!Z\\255", 0) == 0;
                                   }))
        << "the clipboard holds: " << clip;
}
