// vttest's first menu in a shell window, screen by screen, against xterm
// running vttest on the same display: the autowrap screen must read the same.
#include "support/journey.h"
#include "helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using journey::Journey;

namespace {

const char kAutowrapTitle[] = "Test of autowrap, mixing control and print characters.";

std::string rstrip(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The lines of the last screen in `text` that starts with `title`, up to and
// with the line holding `last`; trailing blanks dropped.
std::vector<std::string> block(const std::string& text, const std::string& title, const std::string& last)
{
    std::vector<std::string> lines;
    size_t at = text.rfind(title);
    if (at == std::string::npos)
        return lines;
    std::istringstream in(text.substr(at));
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(rstrip(line));
        if (line.find(last) != std::string::npos)
            break;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "|" + l + "\n";
    return out;
}

// A line of `n` asterisks: the border of vttest's first screen at that width.
bool hasborder(const std::string& text, size_t n)
{
    return text.find(std::string(n, '*') + "\n") != std::string::npos ||
        text.find(std::string(n, '*') + " \n") != std::string::npos;
}

// vttest has drawn the whole screen and waits for Return.  A Return typed
// while it still draws is thrown away with the rest of the typed-ahead
// input, and the screen would never move on.
bool prompted(const std::string& text)
{
    return text.find("Push <RETURN>") != std::string::npos;
}

// xterm running vttest, its screen printed to a file on a key of its own.
struct Xterm {
    pid_t pid = -1;
    std::string printed;
    void start(const std::string& dir)
    {
        printed = dir + "/xterm-screen";
        // The 132-column switch asks the window manager for the new size; a
        // loaded one may answer later than the toolkit's five seconds, and
        // xterm then stays 80 columns wide for good.  It waits 20 seconds: a
        // size asked before the window is mapped waits as long, and the
        // window is looked for for 90.
        std::vector<std::string> args = {"xterm",
                                         "-geometry",
                                         "80x24+700+40",
                                         "-T",
                                         "xterm-vttest",
                                         "-xrm",
                                         "XTerm*c132: true",
                                         "-xrm",
                                         "XTerm*wmTimeout: 20000",
                                         "-xrm",
                                         "XTerm*printAttributes: 0",
                                         "-xrm",
                                         "XTerm*printerCommand: cat > '" + printed + "'",
                                         "-xrm",
                                         "XTerm*VT100.translations: #override Ctrl<Key>F9: print()",
                                         "-e",
                                         "vttest"};
        pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    // The screen as xterm prints it now.
    std::string screen(const journey::Window& w)
    {
        unlink(printed.c_str());
        journey::key(w, "ctrl+F9");
        std::string text;
        journey::waituntil(10, [&] {
            std::ifstream f(printed);
            std::stringstream ss;
            ss << f.rdbuf();
            text = ss.str();
            return text.find("\n") != std::string::npos;
        });
        return text;
    }
    ~Xterm()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// vttest started in our shell window and taken through the first menu's
// 80- and 132-column screens, each with its whole border, to the autowrap
// screen; the last screen read is in *ours.
void uptoautowrap(journey::Program& app, const journey::Window& shell, std::string* ours)
{
    // A menu pick that had to be tried again may have sent its Escapes to the
    // shell, where each takes the key after it: the line is cleared first.
    journey::key(shell, "ctrl+u");
    journey::key(shell, "ctrl+u");
    journey::typeline(shell, "vttest");
    ASSERT_TRUE(app.screenholds("Choose test type")) << app.screen() << app.lasterror;
    journey::typeline(shell, "1");
    auto oursholds = [&](const std::function<bool(const std::string&)>& done) {
        return journey::waituntil(30, [&] {
            *ours = app.screen();
            return done(*ours);
        });
    };
    ASSERT_TRUE(oursholds([](const std::string& t) { return hasborder(t, 80) && prompted(t); })) << *ours;
    journey::key(shell, "Return");
    ASSERT_TRUE(oursholds([](const std::string& t) { return hasborder(t, 132) && prompted(t); })) << *ours;
    journey::key(shell, "Return");
    ASSERT_TRUE(oursholds([](const std::string& t) {
        size_t at = t.rfind(kAutowrapTitle);
        return at != std::string::npos && t.find("Push <RETURN>", at) != std::string::npos;
    })) << *ours;
}

} // namespace

TEST_F(Journey, VttestAutowrapScreenReadsAsInXterm)
{
    REQUIRE_PEER("vttest", "vttest");
    REQUIRE_PEER("xterm", "xterm");

    // xterm first: the reference, on the same display.
    Xterm xt;
    xt.start(desk.home.path);
    journey::Window xw = journey::findwindow("xterm-vttest", 90);
    ASSERT_TRUE(xw.ok()) << journey::windowtitles();
    std::string xtext;
    auto xtermholds = [&](const std::function<bool(const std::string&)>& done) {
        return journey::waituntil(30, [&] {
            xtext = xt.screen(xw);
            return done(xtext);
        });
    };
    ASSERT_TRUE(xtermholds([](const std::string& t) { return t.find("Choose test type") != std::string::npos; }))
        << xtext;
    journey::typeline(xw, "1");
    ASSERT_TRUE(xtermholds([](const std::string& t) { return hasborder(t, 80) && prompted(t); })) << xtext;
    journey::key(xw, "Return");
    ASSERT_TRUE(xtermholds([](const std::string& t) { return hasborder(t, 132) && prompted(t); })) << xtext;
    journey::key(xw, "Return");
    ASSERT_TRUE(xtermholds([](const std::string& t) {
        return t.find("Push <RETURN>") != std::string::npos && t.find(kAutowrapTitle) != std::string::npos;
    })) << xtext;
    std::vector<std::string> expected = block(xtext, kAutowrapTitle, "Push <RETURN>");
    ASSERT_EQ(expected.size(), 22u) << joined(expected);

    // The same steps in a shell window of ours.
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell(xw);
    ASSERT_TRUE(shell.ok());
    std::string ours;
    ASSERT_NO_FATAL_FAILURE(uptoautowrap(app, shell, &ours));
    std::vector<std::string> got = block(ours, kAutowrapTitle, "Push <RETURN>");
    EXPECT_EQ(joined(got), joined(expected)) << "the autowrap screen differs from xterm's";
    journey::key(shell, "Return"); // on to the next screen, so vttest is left where a person leaves it
}

// A shell window given a larger font before vttest runs: the 132-column
// screen still has its whole frame, and the screens after it draw.
TEST_F(Journey, VttestAfterAFontChangeDrawsThe132ColumnScreenAndTheNext)
{
    REQUIRE_PEER("vttest", "vttest");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    const int width = shell.width;
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"Control", "Font Size", "Larger"}, &why)) << why;
    ASSERT_TRUE(journey::waituntil(30, [&] {
        journey::Window now = journey::activewindow();
        return now.ok() && now.id == shell.id && now.width > width;
    })) << "the window did not grow with the font";
    std::string ours;
    ASSERT_NO_FATAL_FAILURE(uptoautowrap(app, shell, &ours));
    journey::key(shell, "Return");
}
