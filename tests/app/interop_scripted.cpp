// Telnet sessions against a scripted host (tests/fixtures/telnet/scripted.py)
// that misbehaves on purpose: a host that acknowledges acknowledgements,
// request storms cut anywhere, the terminal-type walk, and an idle link kept
// alive.
#include "app/connect_fixture.h"

#include "app/connection.h"
#include "core/connect.h"
#include "core/timer.h"
#include "telnet/telnet.h"
#include "terminal/h19.h"
#include "terminal/vt.h"
#include "terminal/terminal.h"

namespace {

using conntest::alerts;
using conntest::ConnTest;
using conntest::Peer;

// Runs telnet sessions against a Python host whose mode picks how it misbehaves, then judges the
// program from both ends. start() launches the host, builds a 24 x 80 session to the port it got
// and opens it; the tests then pump the event loop until the session has received some text or the
// host has printed a line. What the host prints is the only view of what the program sent, so
// tests wait with hostsays() for a label before reading its number with reported(). Session
// options are set after start() returns and before the first pump.
struct ScriptedHost : ConnTest {
    Peer host;
    int port = 0;

    // Starts the host in a mode and a telnet session to it with a 24 x 80 screen.
    SessionRecord* start(const std::string& mode, const std::vector<std::string>& extra = {},
                         const std::string& hostname = "127.0.0.1")
    {
        EXPECT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
        std::string script = testpeers::sourcedir() + "/tests/fixtures/telnet/scripted.py";
        std::string why;
        // The port is known only inside startonport, so the argument list is built in the
        // callback; extra arguments follow the mode. A result of 0 means the host did not start,
        // and `why` then holds the reason.
        port = host.startonport(
            [&](int p) {
                std::vector<std::string> argv = {"python3", script, std::to_string(p), mode};
                argv.insert(argv.end(), extra.begin(), extra.end());
                return argv;
            },
            &why);
        EXPECT_NE(port, 0) << "the scripted host did not start: " << why;
        SessionRecord* s = newsession(kConnTelnet, hostname + " " + std::to_string(port));
        s->term.screen.screenrows = 24;
        linelength = 80;
        EXPECT_EQ(vt100reset(), 0);
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
        EXPECT_EQ(openconn(s), 0);
        return s;
    }
    // The base class is torn down while the host still runs; the host is stopped last.
    void TearDown() override
    {
        ConnTest::TearDown();
        host.stop();
    }
    // The number the host reported after `label`, or -1.
    long reported(const std::string& label)
    {
        // Only the first match counts. For the label "commands" and the output "commands 37", the
        // 8 letters and the space are skipped and atol reads 37.
        const std::string& out = host.output();
        size_t at = out.find(label + " ");
        return at == std::string::npos ? -1 : std::atol(out.c_str() + at + label.size() + 1);
    }
    bool hostsays(const std::string& text, int ms = 15000)
    {
        return pump([&] { return host.output().find(text) != std::string::npos; }, ms);
    }
};

TEST_F(ScriptedHost, AHostThatAcknowledgesAcknowledgementsDoesNotLoop)
{
    SessionRecord* s = start("mirror");
    ASSERT_TRUE(hostsays("commands ")) << host.output();
    // The limit needs hostsays() to have succeeded first: a missing report reads as -1, which
    // would also be below 40.
    EXPECT_LT(reported("commands"), 40) << "an option that keeps flipping is no longer answered";
    EXPECT_TRUE(pump([s] { return got(s).find("still talking") != std::string::npos; })) << got(s);
    EXPECT_EQ(s->settings.echomode, 2);
    EXPECT_EQ(s->settings.telnetbinary, 1);
}

TEST_F(ScriptedHost, StormsAndLongSubnegotiationsCutAnywhere)
{
    SessionRecord* s = start("storm");
    ASSERT_TRUE(pump([s] {
        // The literal is split because a hex escape takes in as many hex digits as follow:
        // unsplit, the e of "er" would join \xff.
        return got(s).find("mark\xff"
                           "er") != std::string::npos ||
            ended(s);
    })) << got(s);
    ASSERT_TRUE(hostsays("commands ")) << host.output();
    // One answer to each refused request and one to each option the first time: never more.
    EXPECT_LE(reported("commands"), 3000 + 4);
    EXPECT_GE(reported("commands"), 3000);
    EXPECT_TRUE(s->connected);
    EXPECT_EQ(got(s),
              "mark\xff"
              "er")
        << "nothing of the subnegotiations reached the screen";
}

TEST_F(ScriptedHost, TerminalTypeWalkEndsOnTheLastTypeAndSwitchesTheEmulator)
{
    conn_emulatorinput = nullptr; // the interpreter itself draws
    SessionRecord* s = start("ttype");
    // Only the first VT type and the H19 are offered (set before any byte arrives).
    for (auto& b : s->settings.termtypesbarred)
        b = 1;
    // Everything is barred first, then entries 0 and 2 are freed, so the walk has exactly two
    // names to give: vt100, then h19.
    s->settings.termtypesbarred[0] = s->settings.termtypesbarred[2] = 0;
    ASSERT_TRUE(hostsays("types ")) << host.output();
    EXPECT_NE(host.output().find("types vt100,h19\n"), std::string::npos) << host.output();
    // The emulator draws here, so the screen is read instead of the received text: row 3 from
    // column 5, 8 characters, the length of "h19 here". The context is set again on each turn
    // before the row is looked up.
    ASSERT_TRUE(pump([s] {
        getcontext(s);
        return std::string(reinterpret_cast<char*>(emrowchars(s->term.screen, 3) + 5), 8) == "h19 here";
    })) << "the H19 interpreter placed the text";
    EXPECT_EQ(s->term.termtype, kTermTypeH19);
}

TEST_F(ScriptedHost, KeepaliveOnAnIdleLink)
{
    SessionRecord* s = start("idle");
    s->settings.keepalive = 1;
    ASSERT_TRUE(pump([s] { return got(s).find("idle host") != std::string::npos; })) << got(s);
    // Timers fire from the main loop.
    auto idle = [&](const std::function<bool()>& done) {
        // pump() alone is not relied on to fire timers, so tm_main() runs before each look at the
        // condition.
        return pump([&] {
            tm_main();
            return done();
        });
    };
    EXPECT_TRUE(idle([&] {
        const std::string& out = host.output();
        // Two timing marks are needed, the second searched from one past the first, so a keepalive
        // that fires once and is not rearmed fails.
        size_t first = out.find("timing-mark");
        return first != std::string::npos && out.find("timing-mark", first + 1) != std::string::npos;
    })) << host.output();
    EXPECT_TRUE(s->connected);
    EXPECT_EQ(got(s), "idle host\r\n") << "the host's answers to the keepalive are consumed";
}

TEST_F(ScriptedHost, StartTlsSwitchesTheConnectionAndNegotiatesAgain)
{
    ASSERT_FALSE(testpeers::findprogram("openssl").empty()) << "peer program 'openssl' is missing";
    testpeers::TempDir dir;
    const std::string cert = dir.path + "/cert.pem", key = dir.path + "/key.pem";
    // The certificate is issued to localhost, which is why start() is given that name below
    // instead of its default 127.0.0.1.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key +
                           " -out " + cert +
                           " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1")
                              .c_str()),
              0);
    SessionRecord* s = start("starttls", {cert, key}, "localhost");
    s->settings.sslanyroot = 1; // a self-signed certificate, for its name
    // A session that ends also stops the wait, so a failed handshake is reported at once by the
    // next check, with the last report and the first alert if there is one.
    ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); })) << host.output() << alerts().size();
    ASSERT_TRUE(s->sslactive) << host.output() << s->net.lastreport << " / " << (alerts().empty() ? "" : alerts()[0]);
    EXPECT_EQ(s->starttlspending, 0);
    ASSERT_TRUE(pump([s] { return got(s).find("secure hello") != std::string::npos || ended(s); })) << got(s);
    EXPECT_TRUE(hostsays("secure WILL 31")) << "the offers are made again inside TLS: " << host.output();
    EXPECT_TRUE(s->connected);
}

} // namespace
