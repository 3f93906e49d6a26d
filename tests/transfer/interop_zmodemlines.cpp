// ZMODEM both ways against lrzsz over the transports besides the local
// shell: a serial line (a socat pty whose far end runs a shell on a pty of
// its own), Debian's telnetd with BINARY negotiated both ways and without
// it, and Debian's sshd.  The host's sz is typed at its prompt and started
// by the ZRQINIT header; our sender types rz and sends a folder.  Every file
// is compared byte for byte.
#include "hostlines.h"
#include "app/zmodemshell.h"

#include "net/serial.h"
#include "app/sshsession_fixture.h"
#include "support/sshd.h"
#include "telnet/services.h"
#include "telnet/telnet.h"
#include "telnet/telnetdfixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace zmodemtest;
using conntest::Peer;
using testpeers::TempDir;

// A shell at the host's end answers a marker: the session is at its prompt.
bool atprompt(SessionRecord* s)
{
    static int n = 0;
    std::string mark = "PROMPT" + std::to_string(++n);
    ConnTest::type(s, "echo " + mark.substr(0, 3) + "''" + mark.substr(3) + "\r");
    // A line end of CR LF, or of LF alone from a telnetd whose terminal went binary.
    return ConnTest::pump(
        [&] {
            const std::string& g = ConnTest::got(s);
            return g.find(mark + "\r\n") != std::string::npos || g.find(mark + "\n") != std::string::npos;
        },
        20000);
}

void bothways(SessionRecord* s, const std::string& what)
{
    TempDir src, down, up;
    writetestfiles(src.path);
    ASSERT_NO_FATAL_FAILURE(hostsends(s, src.path, down.path, "-b", what + ", sz"));
    ASSERT_TRUE(atprompt(s)) << what << ": " << ConnTest::got(s);
    ASSERT_NO_FATAL_FAILURE(hostreceives(s, src.path, up.path, what + ", rz"));
}

struct ZmodemSerial : ConnTest {
    TempDir dir;
    Peer socat;
    void SetUp() override
    {
        ConnTest::SetUp();
        conn_emulatorinput = autostart;
    }
    void TearDown() override
    {
        ConnTest::TearDown();
        socat.stop();
    }
};

TEST_F(ZmodemSerial, BothWaysOverASerialLine)
{
    REQUIRE_PEER("sz", "lrzsz");
    // The far end of the line: a shell on a terminal, as a host's console port.
    SessionRecord* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(hostlines::openserialshell(*this, socat, dir.path, &s));
    ASSERT_TRUE(atprompt(s)) << got(s);
    ASSERT_NO_FATAL_FAILURE(bothways(s, "serial"));
    closeconn(s);
}

struct ZmodemTelnet : telnetdtest::Telnetd {
    void SetUp() override
    {
        Telnetd::SetUp();
        conn_emulatorinput = autostart;
    }
};

TEST_F(ZmodemTelnet, BothWaysThroughTelnetdInBinaryAndWithout)
{
    REQUIRE_PEER("sz", "lrzsz");
    for (bool binary : {true, false}) {
        SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port));
        ASSERT_EQ(openconn(s), 0);
        ASSERT_NO_FATAL_FAILURE(login(s));
        getcontext(s);
        if (binary) {
            // The Network menu's 8-bit binary asks the host to send binary; this side offers it too.
            settnbinary(1, 1);
            s->telnet.us[kOptBinary] = kOptWantYes;
            tn_sendcmd(kTnWillCmd, kOptBinary);
            ASSERT_TRUE(pump([s] {
                return (s->telnet.him[kOptBinary] == kOptYes && s->telnet.us[kOptBinary] == kOptYes) || ended(s);
            })) << "binary both ways";
        } else {
            EXPECT_NE(s->telnet.us[kOptBinary], kOptYes);
            EXPECT_NE(s->telnet.him[kOptBinary], kOptYes);
        }
        ASSERT_TRUE(atprompt(s)) << got(s);
        ASSERT_NO_FATAL_FAILURE(bothways(s, binary ? "telnet binary" : "telnet"));
        closeconn(s);
        pump([s] { return ended(s); }, 5000);
        releaseconn(s, 0);
    }
}

struct ZmodemSsh : sshtest::SshTest {
    testpeers::Sshd sshd;
    testpeers::TestAccount account;
    void SetUp() override
    {
        SshTest::SetUp();
        conn_emulatorinput = autostart;
    }
};

TEST_F(ZmodemSsh, BothWaysThroughAnSshSession)
{
    REQUIRE_PEER("sz", "lrzsz");
    SessionRecord* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(hostlines::openaccountssh(*this, sshd, account, &s));
    ASSERT_TRUE(atprompt(s)) << got(s);
    // The host's programs run as the test account: it reads the sources and writes where rz runs.
    TempDir src, down, up;
    writetestfiles(src.path);
    ASSERT_EQ(testpeers::runcommand("chmod 755 '" + src.path + "' && chmod 644 '" + src.path + "'/* && chown '" +
                                    account.name + "' '" + up.path + "'"),
              0);
    ASSERT_NO_FATAL_FAILURE(hostsends(s, src.path, down.path, "-b", "ssh, sz"));
    ASSERT_TRUE(atprompt(s)) << got(s);
    ASSERT_NO_FATAL_FAILURE(hostreceives(s, src.path, up.path, "ssh, rz"));
}

} // namespace
