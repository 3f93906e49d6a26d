// Telnet sessions against the real telnetd on 127.0.0.1, started by the
// test under a private inetd with a test login, directly and through a real
// SOCKS4 proxy (dante).  The session runs headless: what reaches its
// emulator is read from the recorder or from the screen model.
#include "telnet/telnetdfixture.h"

#include "config/strings.h"
#include "app/connection.h"
#include "core/connect.h"
#include "net/socket.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "telnet/telnet.h"
#include "terminal/vt.h"
#include "actions/actions.h"
#include "platform/keys.h"
#include "terminal/terminal.h"

#include <Qt>

#include <fstream>
#include <sstream>

namespace {

using namespace telnetdtest;
using conntest::alerts;
using conntest::ConnTest;
using conntest::Peer;

// Each test opens a telnet session to the host, logs in through the fixture, sends shell commands
// and judges the result by the text or screen that comes back. Nothing moves by itself: pump runs
// the program until its condition holds, and run, login and sees wait for host output in the same
// spirit. Calls without a session argument act on the current session, so getcontext comes first.
// The later tests put a proxy between session and host and also check how its refusal or nonsense
// ends the session.
TEST_F(Telnetd, LogsInAndTheShellSeesTheSizeAndTheType)
{
    SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port), 30, 100);
    ASSERT_EQ(openconn(s), 0);
    login(s);
    EXPECT_EQ(s->telnet.us[kOptNaws], kOptYes) << "the host asked for window sizes";
    EXPECT_EQ(s->settings.echomode, 2) << "the host echoes";
    std::string out = run(s, "stty size; tput cols; echo \"type=$TERM\"");
    EXPECT_NE(out.find("30 100"), std::string::npos) << out;
    // The line breaks on both sides matter: the "30 100" from stty has a space before its 100, so
    // only the answer of tput, alone on its line, can match.
    EXPECT_NE(out.find("\r\n100\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("type=vt100"), std::string::npos) << out;
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(Telnetd, ResizingTheScreenReachesTheShell)
{
    SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    login(s);
    got(s).clear();
    // A foreground program that reports the size it is told of by SIGWINCH.
    type(s, "sh -c 'trap \"stty size; exit 0\" WINCH; echo wai\"\"ting; while :; do sleep 1; done'\r");
    // Waiting matters because SIGWINCH is ignored by default: a resize before the trap is set
    // would be lost. The split quotes in wai""ting keep the echoed command line from matching.
    ASSERT_TRUE(sees(s, "waiting")) << got(s);
    getcontext(s);
    ASSERT_EQ(setvtsize(40, 120), 0);
    // The shell runs its trap only once the current sleep returns, so the answer may take up to a
    // second.
    EXPECT_TRUE(sees(s, "40 120")) << got(s);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(Telnetd, BinaryCarriesAllByteValues)
{
    testpeers::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 256; i++)
        bytes += char(i);
    std::string path = dir.path + "/all";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // host's cat reads it.
    std::ofstream(path, std::ios::binary) << bytes;

    SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    login(s);
    getcontext(s);
    settnbinary(1, 1); // the Network menu's 8-bit binary
    ASSERT_TRUE(pump([s] { return s->telnet.him[kOptBinary] == kOptYes || ended(s); })) << "the host sends binary";
    // The markers are built by printf so that the echoed command line holds neither.
    std::string out = run(s, "stty -opost; printf '%s' BE GIN; cat " + path + "; printf '%s' EN D; stty opost");
    // printf reuses its format for each argument, so BE GIN comes out as BEGIN. With opost off the
    // terminal leaves byte 10 alone; otherwise it would arrive as CR LF and the payload would be
    // longer than 256 bytes.
    size_t begin = out.find("BEGIN");
    // The payload's bytes only ascend, so it cannot contain END itself, and the first match after
    // BEGIN is the closing marker.
    size_t end = out.find("END", begin == std::string::npos ? 0 : begin);
    ASSERT_NE(begin, std::string::npos) << out;
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(out.substr(begin + 5, end - begin - 5), bytes) << "CR NUL, IAC IAC and bit 7 are data in binary";
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(Telnetd, AFullScreenProgramDrawsOnTheScreenModel)
{
    SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    login(s);
    testpeers::TempDir dir;
    std::string path = dir.path + "/lines";
    {
        // The inner scope closes the file, and so flushes it, before less opens it.
        std::ofstream f(path);
        for (int i = 1; i <= 100; i++)
            f << "line " << i << "\n";
    }
    // From here the emulator itself takes the host's output.
    conn_emulatorinput = nullptr;
    getcontext(s);
    type(s, "less " + path + "\r");
    EXPECT_TRUE(pump([s] { return screenrow(s, 0) == "line 1" && screenrow(s, 22) == "line 23"; }))
        << screenrow(s, 0) << " / " << screenrow(s, 22) << " / " << screenrow(s, 23);
    type(s, " "); // the next page
    EXPECT_TRUE(pump([s] { return screenrow(s, 0) == "line 24"; })) << screenrow(s, 0);
    type(s, "q");
    EXPECT_TRUE(pump([s] { return screenrow(s, 23).find("quorvel$") != std::string::npos; })) << screenrow(s, 23);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(Telnetd, KeysTypedReachTheHostThroughTheKeyPath)
{
    SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    login(s);
    getcontext(s);
    settnbinary(1, 1);
    ASSERT_TRUE(pump([s] { return s->telnet.him[kOptBinary] == kOptYes || ended(s); })) << "the host sends binary";
    keydp = s;
    // Takes one key the whole way: Qt key to key code, character and modifiers, then the key map,
    // then token_service, so that each key is handled before the next is pressed.
    auto key = [&](int qtkey, uint32_t mods, const char* text) {
        KeyTranslation t;
        keytranslate(qtkey, mods, text, 0, &t);
        keymap(t.keycode, t.charcode, t.modifiers, 1);
        token_service();
    };
    got(s).clear();
    // READY is printed after stty raw, so no key is sent while the terminal would still treat
    // Control-C as a signal. od ends after exactly 12 bytes; a lost key would leave it waiting and
    // DONE would not appear.
    type(s, "stty raw -echo; echo RE\"\"ADY; od -An -tx1 -N12; stty sane; echo DO\"\"NE\r");
    ASSERT_TRUE(sees(s, "READY")) << got(s);
    // F5, Up, Control-C (raw: data, not a signal), and the byte 0xFF, which goes as IAC IAC.
    key(Qt::Key_F5, 0, "");
    key(Qt::Key_Up, 0, "");
    key(Qt::Key_C, Qt::ControlModifier, "\x03");
    putaction(' ', 0xFF);
    token_service();
    key(Qt::Key_Z, 0, "z");
    key(Qt::Key_Z, 0, "z");
    ASSERT_TRUE(sees(s, "DONE")) << got(s);
    // F5 gives five bytes (1b 5b 31 35 7e), Up three (1b 5b 41), then 03, ff and two 7a: 12 in
    // all. If the doubled IAC reached the program as two bytes, the last 7a would be pushed out of
    // the count.
    EXPECT_NE(got(s).find("1b 5b 31 35 7e 1b 5b 41 03 ff 7a 7a"), std::string::npos) << got(s);
    keydp = nullptr;
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

// ---- Through a SOCKS4 proxy ----

struct Dante : Telnetd {
    Peer dante;
    int proxyport = 0;
    int blockedport = 0;
    testpeers::TempDir dir;

    void SetUp() override
    {
        Telnetd::SetUp();
        std::string danted = testpeers::findprogram("danted");
        ASSERT_FALSE(danted.empty()) << "peer program 'danted' is missing; install it with: "
                                     << "apt-get install -y dante-server";
        // A destination the proxy refuses by its rules; nothing needs to listen there.
        blockedport = testpeers::freeport();
        std::string why;
        // The callback writes a configuration for the port it is offered and returns the command
        // line to run. A result of 0 means failure, with the reason in why.
        proxyport = dante.startonport(
            [&](int p) {
                std::ostringstream conf;
                conf << "logoutput: stderr\n"
                     << "internal: 127.0.0.1 port = " << p << "\n"
                     << "external: 127.0.0.1\n"
                     << "socksmethod: none\n"
                     << "clientmethod: none\n";
                if (geteuid() == 0)
                    conf << "user.privileged: root\nuser.unprivileged: nobody\n";
                // Dante takes the first rule that matches, so the block for the one port must
                // stand before the general pass.
                conf << "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
                     << "socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = " << blockedport << " }\n"
                     << "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 command: connect }\n";
                std::string path = dir.path + "/danted.conf";
                std::ofstream(path) << conf.str();
                return std::vector<std::string>{danted, "-f", path, "-N", "1"};
            },
            &why);
        ASSERT_NE(proxyport, 0) << "danted did not start: " << why;
    }
    // The sessions go first, while their proxy is still running.
    void TearDown() override
    {
        Telnetd::TearDown();
        dante.stop();
    }
    SessionRecord* throughproxy(int targetport)
    {
        SessionRecord* s = telnetsession("127.0.0.1 " + std::to_string(targetport));
        std::string proxy = "127.0.0.1 " + std::to_string(proxyport);
        s->settings.usesocks = 1;
        s->settings.globalsocks = 0;
        // The extra byte carries the terminating NUL into the handle, as sizeof does for the user
        // name below.
        s->settings.sockshost = newhandlefrom(proxy.c_str(), proxy.size() + 1);
        const char user[] = "bob";
        s->settings.socksuser = newhandlefrom(user, sizeof user);
        return s;
    }
};

TEST_F(Dante, SessionThroughTheProxyLogsIn)
{
    SessionRecord* s = throughproxy(port);
    ASSERT_EQ(openconn(s), 0);
    login(s);
    // The host can also be reached directly, so a login alone proves little; this shows that the
    // proxy's address was taken from the settings.
    EXPECT_EQ(s->net.proxy.port, uint32_t(proxyport));
    EXPECT_NE(run(s, "echo via\"\"proxy").find("viaproxy"), std::string::npos);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(Dante, RefusedDestinationEndsTheSessionWithTheProxysAnswer)
{
    SessionRecord* s = throughproxy(blockedport);
    // Opening still succeeds here, since the refusal only arrives while the session is pumped.
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return ended(s); }));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], generalmessage(400));
    EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + generalmessage(400));
    EXPECT_EQ(s->reconnectpending, 0) << "a refusal is not retried";
    EXPECT_EQ(got(s), "");
}

TEST_F(Dante, AProxyThatAnswersGarbageIsNotBelieved)
{
    // Not a SOCKS proxy at all: a web server's error page.
    Peer liar;
    ASSERT_TRUE(liar.start({"python3", "-c",
                            testpeers::pythonpeer("c.recv(100)\n"
                                                  "c.sendall(b'HTTP/1.0 400 Bad Request\\r\\n\\r\\n\\xff\\xfd\\x18')\n"
                                                  "c.recv(100)\n")}));
    ASSERT_TRUE(liar.waitoutput("\n", 10000));
    const int liarport = std::stoi(liar.output());
    // The target is the working telnetd, so only the false proxy can make this session fail.
    SessionRecord* s = throughproxy(port);
    std::string proxy = "127.0.0.1 " + std::to_string(liarport);
    // throughproxy already made a handle for the real proxy; it is released before the field is
    // overwritten.
    disposehandle(s->settings.sockshost);
    s->settings.sockshost = newhandlefrom(proxy.c_str(), proxy.size() + 1);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return ended(s); }));
    ASSERT_EQ(alerts().size(), 1u);
    // A SOCKS4 reply is eight bytes starting with 0, and here the first eight are "HTTP/1.0". The
    // message differs from the 400 of a genuine refusal.
    EXPECT_EQ(alerts()[0], generalmessage(403));
    EXPECT_EQ(got(s), "") << "nothing of the garbage reaches the screen";
}

} // namespace
