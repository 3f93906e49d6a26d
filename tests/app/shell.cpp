#include "app/connect_fixture.h"
#include "net/shell.h"
#include "app/connection.h"
#include "core/connect.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string shellpath;
std::string testshell()
{
    return shellpath;
}

struct ShellStart : conntest::ConnTest {
    void TearDown() override
    {
        pty_loginshell = saved;
        ConnTest::TearDown();
    }
    std::string (*saved)() = pty_loginshell;
};

TEST_F(ShellStart, AShellThatCannotStartSaysWhyAndKeepsItsExitStatus)
{
    testpeers::TempDir dir;
    std::string plain = dir.path + "/not-a-program";
    std::ofstream(plain) << "text\n";
    chmod(plain.c_str(), 0644);
    struct Case {
        std::string path;
        int err;
    } cases[] = {{dir.path + "/missing", ENOENT}, {plain, EACCES}, {dir.path, EACCES}};
    pty_loginshell = testshell;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        shellpath = c.path;
        SessionRecord* s = newsession(kConnShell);
        EXPECT_EQ(openconn(s), -1);
        EXPECT_EQ(std::string(s->net.lastreport),
                  std::string(nosessionstr()) + ":  " + c.path + ": " + std::strerror(c.err));
        EXPECT_EQ(s->net.socket, -1);
        EXPECT_EQ(s->net.transportup, 0);
        EXPECT_EQ(s->net.childpid, -1) << "the child has been collected";
        EXPECT_TRUE(WIFEXITED(s->net.childstatus) && WEXITSTATUS(s->net.childstatus) == 127) << s->net.childstatus;
        releaseconn(s, 0);
    }
}

TEST(ShellEnvironment, TermAndTermcapAreSetForTheChildOnly)
{
    setenv("TERM", "xterm-parent", 1);
    std::vector<std::string> env = pty_childenvironment("vt100");
    int terms = 0, termcaps = 0;
    for (auto& e : env) {
        terms += e.compare(0, 5, "TERM=") == 0;
        termcaps += e.compare(0, 8, "TERMCAP=") == 0;
    }
    EXPECT_EQ(terms, 1);
    EXPECT_EQ(termcaps, 1);
    EXPECT_NE(std::find(env.begin(), env.end(), "TERM=vt100"), env.end());
    EXPECT_STREQ(getenv("TERM"), "xterm-parent") << "the program's own environment is untouched";
    env = pty_childenvironment("vt220");
    for (auto& e : env)
        EXPECT_NE(e.compare(0, 8, "TERMCAP="), 0) << "TERMCAP only for vt100";
    EXPECT_EQ(std::strlen(vt100cap), 397u);
}

// The shell is told the session's own terminal-type text, else the name of
// its current terminal type when the system has a terminfo entry for it: an
// H19 screen told "vt100" would be sent what it cannot show, and a name
// without an entry would stop the shell's programs.
TEST_F(ShellStart, TermNamesTheSessionsTerminalTypeWhenTheSystemKnowsIt)
{
    testpeers::TempDir info;
    for (const char* entry : {"h/h19", "76/vt220", "a/ansi", "v/vt100"}) {
        std::string path = info.path + "/" + entry;
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        std::ofstream(path) << "entry\n";
    }
    const char* folders = pty_terminfofolders;
    pty_terminfofolders = info.path.c_str();
    std::string terminfo = getenv("TERMINFO") ? getenv("TERMINFO") : "";
    std::string terminfodirs = getenv("TERMINFO_DIRS") ? getenv("TERMINFO_DIRS") : "";
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
    struct Case {
        const char* own; // the session's own text, or none
        int16_t type;
        const char* term;
    } cases[] = {
        {nullptr, 0, "vt100"},  {nullptr, 2, "h19"},    {nullptr, 4, "vt220"},   {nullptr, 5, "ansi"},
        {nullptr, 6, "vt100"},  {nullptr, -1, "vt100"}, {nullptr, 12, "vt100"}, {"xterm-mono", 2, "xterm-mono"},
    };
    conntest::loadappstrings();
    SessionRecord* s = newsession(kConnShell);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.term);
        disposehandle(s->settings.termtypestring);
        s->settings.termtypestring = c.own ? newhandlefrom(c.own, std::strlen(c.own) + 1) : nullptr;
        s->term.termtype = c.type;
        EXPECT_STREQ(pty_termname(s), c.term);
    }
    disposehandle(s->settings.termtypestring);
    s->settings.termtypestring = nullptr;
    releaseconn(s, 0);
    pty_terminfofolders = folders;
    if (!terminfo.empty())
        setenv("TERMINFO", terminfo.c_str(), 1);
    if (!terminfodirs.empty())
        setenv("TERMINFO_DIRS", terminfodirs.c_str(), 1);
}

} // namespace
