// The local shell on a real pseudo-terminal: the user's login shell starts,
// sees the session's size and terminal type, carries bytes both ways, follows
// a resize, and its exit ends the session with its child collected.
#include "app/connect_fixture.h"
#include "net/shell.h"
#include "app/connection.h"
#include "core/connect.h"

#include <pwd.h>
#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace {

using conntest::ConnTest;

int32_t thirtyrows(SessionRecord*)
{
    return 30;
}

struct ShellTest : ConnTest {
    void SetUp() override
    {
        ConnTest::SetUp();
        conn_screenrows = thirtyrows;
    }
    void TearDown() override
    {
        ConnTest::TearDown();
        conn_screenrows = saved;
    }
    ScreenRowsProc saved = conn_screenrows;
};

// The state letter of a process in /proc (Z for a zombie), or 0 once it is gone.
// Looking never collects the process, so the program's own collection is what is seen.
char procstate(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// The user's login shell as the password database names it.
std::string loginshell()
{
    const passwd* pw = getpwuid(getuid());
    std::string shell = pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
    return shell.substr(shell.rfind('/') + 1);
}

TEST_F(ShellTest, LoginShellRunsWithTheSessionsSizeAndEndsOnExit)
{
    REQUIRE_PEER(loginshell(), "bash");
    REQUIRE_PEER("stty", "coreutils");

    SessionRecord* s = newsession(kConnShell);
    s->ctx.linelength = 100;
    // The user is the one the password database names for this process, not the environment's.
    const char* wasuser = getenv("USER");
    std::string saveduser = wasuser ? wasuser : "";
    setenv("USER", "somebody-else", 1);
    int32_t opened = openconn(s);
    if (wasuser)
        setenv("USER", saveduser.c_str(), 1);
    else
        unsetenv("USER");
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(s->transport.putbyte, pty_put);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    pid_t child = s->net.childpid;
    ASSERT_GT(child, 0);

    type(s, "stty size; echo T=$TERM C=${TERMCAP:0:9}; echo Z=$0 U=$USER H=$HOME; echo MARK$((6*7))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("MARK42") != std::string::npos; })) << got(s);
    EXPECT_NE(got(s).find("30 100"), std::string::npos) << got(s);
    EXPECT_NE(got(s).find("T=vt100 C=d0|vt100|"), std::string::npos) << got(s);
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_NE(got(s).find("Z=-" + loginshell() + " U=" + pw->pw_name + " H=" + pw->pw_dir + "\r"), std::string::npos)
        << "a login shell of the process's own user: " << got(s);
    EXPECT_GT(s->net.receivedbytes, 0u);

    // A resize reaches the shell.
    linelength = 120;
    ASSERT_NE(s->transport.resize, nullptr);
    s->transport.resize(); // as the terminal does when its window changes
    got(s).clear();
    type(s, "stty size; echo DONE$((1+1))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("DONE2") != std::string::npos; })) << got(s);
    EXPECT_NE(got(s).find("30 120"), std::string::npos) << got(s);

    type(s, "exit\r");
    ASSERT_TRUE(pump([s] { return ended(s); })) << got(s);
    EXPECT_STREQ(s->net.lastreport, nosessionstr()) << "an orderly end";
    EXPECT_EQ(s->net.socket, -1);
    EXPECT_EQ(s->net.childpid, -1);
    // Asked without collecting it ourselves: gone from the process table means collected.
    EXPECT_TRUE(pump([child] {
        siginfo_t info{};
        return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    })) << "the shell has been collected";
}

// Ctrl-U in a program that reads whole lines (cat) wipes the line from the
// screen, as the terminal's line-kill echo asks, instead of showing "^U";
// the line the program then gets is what was typed after it.
TEST_F(ShellTest, ALineKilledInAProgramReadingLinesIsWipedFromTheScreen)
{
    REQUIRE_PEER(loginshell(), "bash");
    REQUIRE_PEER("cat", "coreutils");
    SessionRecord* s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    pid_t shell = s->net.childpid;
    type(s, "cat; echo CAT$((2+3))\r");
    ASSERT_TRUE(pump([shell] { return testpeers::childrunning(shell, "cat"); })) << got(s);
    got(s).clear();
    type(s, "abc\x15xy\r\x04");
    ASSERT_TRUE(pump([s] { return got(s).find("CAT5") != std::string::npos; })) << got(s);
    EXPECT_EQ(got(s).find("^U"), std::string::npos) << got(s);
    EXPECT_NE(got(s).find("abc\b \b\b \b\b \bxy\r\nxy\r\n"), std::string::npos) << got(s);
    type(s, "exit\r");
    ASSERT_TRUE(pump([s] { return ended(s); })) << got(s);
}

// The bits of a "SigXxx:" line of /proc/<pid>/status in the shell's output.
uint64_t sigmaskline(const std::string& out, const std::string& name)
{
    size_t at = out.find(name + ":");
    return at == std::string::npos ? ~0ull : std::strtoull(out.c_str() + at + name.size() + 1, nullptr, 16);
}

TEST_F(ShellTest, ShellStartsWithDefaultSignalsWhateverTheProgramIgnoresOrBlocks)
{
    REQUIRE_PEER(loginshell(), "bash");
    REQUIRE_PEER("grep", "grep");
    // As when the program is started under nohup, or in the background of a script.
    struct sigaction ign {
    }, oldquit{}, oldhup{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGQUIT, &ign, &oldquit);
    sigaction(SIGHUP, &ign, &oldhup);
    sigset_t block, oldmask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &oldmask);

    SessionRecord* s = newsession(kConnShell);
    int32_t opened = openconn(s);
    sigaction(SIGQUIT, &oldquit, nullptr);
    sigaction(SIGHUP, &oldhup, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldmask, nullptr);
    ASSERT_EQ(opened, 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    type(s, "grep -E '^Sig(Blk|Ign)' /proc/self/status; echo SIGS$((1+2))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("SIGS3") != std::string::npos; })) << got(s);
    uint64_t ignored = sigmaskline(got(s), "SigIgn"), blocked = sigmaskline(got(s), "SigBlk");
    EXPECT_EQ(ignored & (1ull << (SIGQUIT - 1)), 0u) << got(s);
    EXPECT_EQ(ignored & (1ull << (SIGHUP - 1)), 0u) << got(s);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << got(s);
    EXPECT_EQ(blocked & (1ull << (SIGUSR2 - 1)), 0u) << got(s);
    closeconn(s);
}

TEST_F(ShellTest, TheUsersCloseEndsTheShellOnce)
{
    REQUIRE_PEER(loginshell(), "bash");
    SessionRecord* s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    type(s, "echo UP$((2+3))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("UP5") != std::string::npos; })) << got(s);
    pid_t child = s->net.childpid;
    ASSERT_GT(child, 0);
    closeconn(s);
    EXPECT_TRUE(ended(s)) << "the shell's close wraps up at once";
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
    EXPECT_FALSE(pump([s] { return s->net.closereason != 0; }, 100)) << "and only once";
    EXPECT_TRUE(pump([child] { return procstate(child) == 0; }, 5000))
        << "the shell is left as '" << procstate(child) << "'";
}

TEST_F(ShellTest, AChildThatLetsGoOfTheTerminalIsCollectedWhenItEnds)
{
    REQUIRE_PEER(loginshell(), "bash");
    REQUIRE_PEER("sleep", "coreutils");
    // With the signal, and without it (another part of the process took SIGCHLD): the timer still collects.
    for (bool signalseen : {true, false}) {
        SCOPED_TRACE(signalseen ? "SIGCHLD" : "no SIGCHLD");
        SessionRecord* s = newsession(kConnShell);
        ASSERT_EQ(openconn(s), 0);
        ASSERT_TRUE(pump([s] { return s->connected != 0; }));
        pid_t child = s->net.childpid;
        ASSERT_GT(child, 0);
        struct sigaction old {
        }, dfl{};
        dfl.sa_handler = SIG_DFL;
        if (!signalseen)
            sigaction(SIGCHLD, &dfl, &old);
        // The shell becomes a program that holds no descriptor of the terminal and ignores the hang-up.
        type(s, "trap '' HUP; exec sleep 1 </dev/null >/dev/null 2>&1\r");
        EXPECT_TRUE(pump([s] { return ended(s); })) << got(s);
        EXPECT_TRUE(pump([child] { return procstate(child) == 0; }, 10000))
            << "the child is left as '" << procstate(child) << "'";
        if (!signalseen)
            sigaction(SIGCHLD, &old, nullptr);
        releaseconn(s, 0);
    }
}

TEST_F(ShellTest, DescriptorsOfTheProgramDoNotReachTheShell)
{
    REQUIRE_PEER(loginshell(), "bash");
    // Descriptors without close-on-exec, as a program may inherit them from whatever started it.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 37), 37);
    ASSERT_EQ(dup2(fd, 300), 300);
    close(fd);
    SessionRecord* s = newsession(kConnShell);
    int32_t opened = openconn(s);
    close(37);
    close(300);
    ASSERT_EQ(opened, 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    type(s, "for n in 37 300; do [ -e /proc/$$/fd/$n ] && echo OPEN$n || echo SHUT$n; done; echo FDS$((3+4))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("FDS7") != std::string::npos; })) << got(s);
    EXPECT_NE(got(s).find("SHUT37"), std::string::npos) << got(s);
    EXPECT_NE(got(s).find("SHUT300"), std::string::npos) << got(s);
    closeconn(s);
}

TEST_F(ShellTest, AbortedShellIsClosedAndOpensAgain)
{
    REQUIRE_PEER(loginshell(), "bash");
    SessionRecord* s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    EXPECT_EQ(resetsendbuf(), 0);
    EXPECT_EQ(s->net.socket, -1) << "the pty is closed, not left running";
    EXPECT_TRUE(ended(s));
    ASSERT_EQ(openconn(s), 0);
    EXPECT_TRUE(pump([s] { return s->connected != 0; })) << "a fresh shell starts";
    closeconn(s);
}

// A shell that floods its terminal is read a slice at a time: each servicing
// pass ends once its slice is spent (here each delivery takes 5 ms, so at most
// three fit), and every byte still arrives, once and in order.
TEST_F(ShellTest, AFloodIsReadInSlicesAndNothingIsLost)
{
    REQUIRE_PEER(loginshell(), "bash");
    REQUIRE_PEER("seq", "coreutils");
    static int32_t deliveries;
    deliveries = 0;
    conn_emulatorinput = [](SessionRecord* r, const uint8_t* p, int32_t n) {
        conntest::capture(r, p, n);
        deliveries++;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    SessionRecord* s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    type(s, "stty -echo; seq 1 60000; echo FLOOD$((40+2))\r");
    int32_t most = 0;
    ASSERT_TRUE(waituntil(
        [&] {
            int32_t before = deliveries;
            io_service();
            tm_main();
            most = std::max(most, deliveries - before);
            return got(s).find("FLOOD42") != std::string::npos;
        },
        120000, 1))
        << got(s).size();
    EXPECT_LE(most, 3) << "a pass took more than its slice";
    std::string expected;
    for (int i = 1; i <= 60000; i++)
        expected += std::to_string(i) + "\r\n";
    expected += "FLOOD42";
    EXPECT_NE(got(s).find(expected), std::string::npos) << "bytes were lost or reordered";
    closeconn(s);
}

// A pty gives at most a page a read: output already waiting in the terminal
// is gathered over several reads and reaches the emulator in one piece, whole.
TEST_F(ShellTest, OutputWaitingInTheTerminalReachesTheEmulatorInOnePiece)
{
    REQUIRE_PEER(loginshell(), "bash");
    REQUIRE_PEER("head", "coreutils");
    static size_t largest;
    largest = 0;
    conn_emulatorinput = [](SessionRecord* r, const uint8_t* p, int32_t n) {
        conntest::capture(r, p, n);
        largest = std::max(largest, size_t(n));
    };
    testpeers::TempDir dir;
    const std::string mark = dir.path + "/written";
    SessionRecord* s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    type(s, "echo READY$((1+1))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("READY2") != std::string::npos; })) << got(s);
    // 6000 bytes (more than a read gives, and well under what a pty holds with
    // no reader: about 12 KB here when written in large pieces, so 10000 could
    // stall the writer) written while nothing reads; the file says they are in
    // the terminal.
    type(s, "head -c 6000 /dev/zero | tr '\\0' x; echo END$((40+2)); : > " + mark + "\r");
    // The command goes out whole (a flush may leave some of the ring for the next pass).
    ASSERT_TRUE(waituntil(
        [&] {
            getcontext(s);
            s->transport.flush();
            return access(mark.c_str(), F_OK) == 0;
        },
        30000, 1));
    got(s).clear();
    ASSERT_TRUE(pump([s] { return got(s).find("END42") != std::string::npos; })) << got(s).size();
    EXPECT_GT(largest, size_t(4096)) << "handed on a read at a time";
    EXPECT_NE(got(s).find(std::string(6000, 'x') + "END42"), std::string::npos) << "bytes were lost";
    closeconn(s);
}

} // namespace
