#include "app/connect_fixture.h"
#include "net/shell.h"
#include "config/strings.h"
#include "app/connection.h"
#include "core/connect.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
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
        {nullptr, 0, "vt100"}, {nullptr, 2, "h19"},    {nullptr, 4, "vt220"},  {nullptr, 5, "ansi"},
        {nullptr, 6, "vt100"}, {nullptr, -1, "vt100"}, {nullptr, 12, "vt100"}, {"xterm-mono", 2, "xterm-mono"},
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

namespace {

// A run written to the pty goes after what the send ring holds, never ahead
// of it: a key typed during a transfer keeps its place.  The "pty" here is a
// socket pair's end, which takes writes the same way.
TEST_F(ShellStart, ARunGoesStraightToThePtyOnlyBehindWhatIsQueued)
{
    SessionRecord* s = newsession(kConnShell);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    s->net.socket = sv[0];
    ASSERT_EQ(ring_make(&s->net.ring), 0);
    s->net.transportup = 1;
    s->connected = 1;
    getcontext(s);
    auto drain = [&] {
        std::string all;
        char buf[65536];
        ssize_t n;
        while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
            all.append(buf, size_t(n));
        return all;
    };
    std::string run(40000, 'r');
    for (size_t i = 0; i < run.size(); i++)
        run[i] = char('a' + i % 26);
    const auto* bytes = reinterpret_cast<const uint8_t*>(run.data());

    ASSERT_EQ(pty_put('k'), 0);
    EXPECT_EQ(pty_sendrun(bytes, run.size()), 0) << "the queued key goes first";
    ASSERT_EQ(pty_ex(), 0);
    EXPECT_EQ(s->net.ring.send_unsent, 0u);
    std::string got = drain();
    size_t sent = 0;
    for (int i = 0; i < 100 && sent < run.size(); i++) {
        int64_t n = pty_sendrun(bytes + sent, run.size() - sent);
        ASSERT_GE(n, 0);
        sent += size_t(n);
        got += drain();
    }
    EXPECT_EQ(got, "k" + run);
    EXPECT_LT(s->net.sendcount, 8u) << "large writes, not one per ring's worth";

    // The socket's closed peer says EPIPE as a pty's says EIO (its signal aside).
    void (*was)(int) = signal(SIGPIPE, SIG_IGN);
    close(sv[1]);
    EXPECT_EQ(pty_sendrun(bytes, run.size()), -1) << "a closed pty takes nothing";
    signal(SIGPIPE, was);
    EXPECT_NE(s->net.closereason, 0);
    EXPECT_EQ(s->net.socket, -1);
}

} // namespace
