// Sessions set up in the session configuration dialog and opened against
// real peers: a local shell on a pseudo-terminal, and telnet to telnetd on
// 127.0.0.1 under a private inetd with a test login.  The dialog is
// answered by the test's script as a user would fill it in.
#include "app/connect_fixture.h"
#include "dialogs/sessionanswers.h"

#include "config/strings.h"
#include "app/connection.h"
#include "core/connect.h"
#include "dialogs/dialogs.h"
#include "platform/files.h"
#include "platform/resources.h"

namespace {

using namespace answer;
using conntest::ConnTest;
using conntest::Peer;

std::string zstring(Handle h)
{
    if (!h || !hptr(h))
        return "";
    const char* p = reinterpret_cast<const char*>(hptr(h));
    return std::string(p, strnlen(p, gethandlesize(h)));
}

struct FromTheDialog : ConnTest {
    void SetUp() override
    {
        ConnTest::SetUp();
        static bool strings = false; // the application's templates and messages, once
        if (!strings && openresfilepath(applicationresourcepath(), fsRdPerm) > 0)
            getstringtables();
        strings = true;
    }
    void TearDown() override
    {
        setpopupmenuscript(nullptr, nullptr);
        ConnTest::TearDown();
    }
    static bool sees(SessionRecord* s, const std::string& text, int ms = 15000)
    {
        return pump([&] { return got(s).find(text) != std::string::npos || ended(s); }, ms) &&
            got(s).find(text) != std::string::npos;
    }
};

TEST_F(FromTheDialog, ALocalShellChosenInTheDialogRuns)
{
    REQUIRE_PEER("sh", "dash");
    SessionRecord* s = newsession(kConnTelnet, "127.0.0.1:23");
    Answers a({all({click(6), settext(5, "my shell"), returnkey()})});
    ASSERT_EQ(namewindow(0), 0);
    EXPECT_EQ(s->kind, kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    type(s, "echo MARK$((6*7))\r");
    EXPECT_TRUE(sees(s, "MARK42")) << got(s);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(FromTheDialog, ATelnetSessionToTheHostTypedInTheDialogLogsIn)
{
    Peer inetd;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(conntest::starttelnetd(inetd, &port));

    SessionRecord* s = newsession(kConnNone);
    Answers a({all({settext(5, "telnetd"), click(8), settext(11, "127.0.0.1"), settext(12, std::to_string(port)),
                    settext(13, "vt100"), returnkey()})});
    ASSERT_EQ(namewindow(1), 0);
    EXPECT_EQ(s->kind, kConnTelnet);
    EXPECT_EQ(zstring(s->hostspec), "127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(sees(s, "login: ")) << got(s);
    type(s, "quorvel\r");
    ASSERT_TRUE(sees(s, "Password: ")) << got(s);
    type(s, "test-password\r");
    ASSERT_TRUE(sees(s, "quorvel$ ")) << got(s);
    got(s).clear();
    type(s, "echo MARK$((6*7))\r");
    EXPECT_TRUE(sees(s, "MARK42")) << got(s);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
    inetd.stop();
}

} // namespace
