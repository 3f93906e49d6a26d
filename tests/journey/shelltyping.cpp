// Typing into a local shell as a person does: each key reaches the shell as
// it is typed and the shell alone echoes it, so a command line shows once,
// Tab completes before Return, and one key works full-screen programs.
#include "support/journey.h"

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
        ASSERT_TRUE(journey::waituntil(30, [&] {
            shell = journey::activewindow();
            return shell.ok() && shell.id != appwin.id && shell.width > 300;
        })) << "no shell window came to the front: " << journey::windowtitles();
        ASSERT_TRUE(journey::waituntil(30, [&] {
            std::string t = app.screen();
            return t.find('$') != std::string::npos || t.find('#') != std::string::npos;
        })) << "no prompt:\n" << app.screen() << app.lasterror;
    }
    static bool exists(const std::string& path) { return std::ifstream(path).good(); }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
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
    ASSERT_TRUE(journey::waituntil(20, [&] {
        std::string t = app.screen();
        t.erase(std::remove(t.begin(), t.end(), '\n'), t.end());
        return t.find("cat tabtarget-unique-name") != std::string::npos;
    })) << "Tab did not complete:\n" << app.screen();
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
        << "Space did not page on from row " << firstpage << ":\n" << app.screen();
    journey::key(shell, "q");
    EXPECT_TRUE(journey::waituntil(20, [&] { return exists(lessended); })) << "q did not end less:\n" << app.screen();
}
