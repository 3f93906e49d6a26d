// The local shell on a real pseudo-terminal: the user's login shell starts,
// sees the session's size and terminal type, carries bytes both ways, follows
// a resize, and its exit ends the session with its child collected.
#include "connect_fixture.h"

#include <pwd.h>

namespace {

using conntest::ConnTest;

// A fixed row count makes the first number printed by stty size predictable.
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
        // The row hook is put back after the base teardown, so whatever that runs still sees 30
        // rows.
        ConnTest::TearDown();
        conn_screenrows = saved;
    }
    // Initialised when the fixture object is built, which is before SetUp replaces the hook.
    ScreenRowsProc saved = conn_screenrows;
};

TEST_F(ShellTest, LoginShellRunsWithTheSessionsSizeAndEndsOnExit)
{
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // An empty shell field in the password entry conventionally means /bin/sh.
    std::string shell = pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
    // The commands typed below use the substring form ${TERMCAP:0:9}, which a plain POSIX shell
    // does not have to support.
    REQUIRE_PEER(shell.substr(shell.rfind('/') + 1), "bash");
    REQUIRE_PEER("stty", "coreutils");

    SessionRecord* s = newsession(kConnShell);
    s->ctx.linelength = 100;
    ASSERT_EQ(openconn(s), 0);
    EXPECT_EQ(s->transport.putbyte, pty_put);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    pid_t child = s->net.childpid;
    ASSERT_GT(child, 0);

    // The terminal echoes what is typed, so the marker is written as arithmetic. The echo holds
    // MARK$((6*7)), and MARK42 appears once the shell has run the line, after the output of the
    // earlier commands.
    type(s, "stty size; echo T=$TERM C=${TERMCAP:0:9}; echo MARK$((6*7))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("MARK42") != std::string::npos; })) << got(s);
    EXPECT_NE(got(s).find("30 100"), std::string::npos) << got(s);
    EXPECT_NE(got(s).find("T=vt100 C=d0|vt100|"), std::string::npos) << got(s);
    EXPECT_GT(s->net.receivedbytes, 0u);

    // A resize reaches the shell.
    linelength = 120;
    pty_size();
    // The old text is dropped so that the searches below cannot match anything received before the
    // resize.
    got(s).clear();
    type(s, "stty size; echo DONE$((1+1))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("DONE2") != std::string::npos; })) << got(s);
    EXPECT_NE(got(s).find("30 120"), std::string::npos) << got(s);

    type(s, "exit\r");
    ASSERT_TRUE(pump([s] { return ended(s); })) << got(s);
    EXPECT_STREQ(s->net.lastreport, nosessionstr()) << "an orderly end";
    EXPECT_EQ(s->net.socket, -1);
    EXPECT_EQ(s->net.childpid, -1);
    // The condition never holds, so this simply runs the loop for 200 ms and gives the core time
    // to collect the child.
    pump([] { return false; }, 200);
    // With WNOHANG, 0 would mean the child still runs and its pid would mean it was left as a
    // zombie for this call. The result -1 means there is no such child any more.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << "the shell has been collected";
}

TEST_F(ShellTest, TheUsersCloseEndsTheShellOnce)
{
    SessionRecord* s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    type(s, "echo UP$((2+3))\r");
    ASSERT_TRUE(pump([s] { return got(s).find("UP5") != std::string::npos; })) << got(s);
    closeconn(s);
    EXPECT_TRUE(ended(s)) << "the shell's close wraps up at once";
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
    EXPECT_FALSE(pump([s] { return s->net.closereason != 0; }, 100)) << "and only once";
}

TEST_F(ShellTest, AbortedShellIsClosedAndOpensAgain)
{
    SessionRecord* s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    // Aborts the current session, which is s. The checks follow without a pump, so the close has
    // to be complete when the call returns.
    EXPECT_EQ(resetsendbuf(), 0);
    EXPECT_EQ(s->net.socket, -1) << "the pty is closed, not left running";
    EXPECT_TRUE(ended(s));
    // The same record is opened a second time, so the abort must leave nothing in it that blocks a
    // new start.
    ASSERT_EQ(openconn(s), 0);
    EXPECT_TRUE(pump([s] { return s->connected != 0; })) << "a fresh shell starts";
    closeconn(s);
}

} // namespace
