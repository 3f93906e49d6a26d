// The socket stream against a real TCP peer on 127.0.0.1 (a small Python
// program): echo, an orderly close, a reset, a refused connect, a host that
// resets every connection it accepts, a peer that reads slowly enough to
// fill the send ring, and a batched receive's mark.
#include "app/startup.h"
#include "app/connect_fixture.h"
#include "app/connection.h"
#include "core/connect.h"
#include "net/socket.h"

#include <sys/socket.h>

#include <openssl/evp.h>

namespace {

using conntest::ConnTest;
using conntest::Peer;

const char* peerscript = R"PY(
import hashlib, signal, socket, struct, sys, time
mode = sys.argv[1]
# The slow reader starts reading when the test signals that its ring is full.
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if mode == 'slow':
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
srv.bind(('127.0.0.1', 0))
srv.listen(1)
print(srv.getsockname()[1], flush=True)
while mode == 'flaky':
    # Every connection is accepted and reset at once.
    c, _ = srv.accept()
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    c.close()
c, _ = srv.accept()
if mode == 'echo':
    while True:
        d = c.recv(65536)
        if not d:
            break
        c.sendall(d)
elif mode == 'socks':
    # A SOCKS4 proxy: the request up to its user id's NUL is shown, then granted.
    req = b''
    while len(req) < 9 or req[-1] != 0:
        d = c.recv(1)
        if not d:
            break
        req += d
    print(req.hex(), flush=True)
    c.sendall(b'\x00\x5a' + bytes(6))
    while c.recv(65536):
        pass
elif mode == 'greet':
    c.sendall(b'hello from peer\r\n')
    c.shutdown(socket.SHUT_WR)
    time.sleep(0.5)
elif mode == 'reset':
    c.recv(100)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
elif mode == 'resetlater':
    # Up and quiet for a moment, then reset, with nothing sent either way.
    time.sleep(1)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    c.close()
    print('reset', flush=True)
elif mode == 'resetonsignal':
    signal.sigwait({signal.SIGUSR1})
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    c.close()
    print('reset', flush=True)
elif mode == 'slow':
    signal.sigwait({signal.SIGUSR1})
    total, h = 0, hashlib.sha256()
    while True:
        d = c.recv(65536)
        if not d:
            break
        total += len(d)
        h.update(d)
    print('got', total, h.hexdigest(), flush=True)
c.close()
)PY";

struct SocketPeer : ConnTest {
    Peer peer;
    int port = 0;
    void startpeer(const char* mode)
    {
        ASSERT_TRUE(peer.start({"python3", "-c", peerscript, mode}));
        ASSERT_TRUE(peer.waitoutput("\n")) << "the peer did not start";
        port = std::stoi(peer.output());
    }
    SessionRecord* open()
    {
        SessionRecord* s = newsession(kConnTelnet, "127.0.0.1 " + std::to_string(port));
        s->settings.telnetprotocol = 0; // raw TCP
        EXPECT_EQ(openconn(s), 0);
        EXPECT_TRUE(pump([s] { return s->connected != 0; })) << "no connect";
        return s;
    }
};

TEST_F(SocketPeer, EchoBothWaysThenOrderlyClose)
{
    REQUIRE_PEER("python3", "python3");
    startpeer("echo");
    SessionRecord* s = open();
    EXPECT_EQ(s->transport.putbyte, mactcp_put);
    type(s, "ping\r\n");
    EXPECT_TRUE(pump([s] { return got(s) == "ping\r\n"; }));
    EXPECT_GE(s->net.sendcount, 1u);
    EXPECT_GE(s->net.receivecount, 1u);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
    EXPECT_EQ(s->net.socket, -1);
}

// A bulk receive waits for its data in batches: the socket's low-water mark
// follows what is expected (a sixteenth of it in 4 KB steps, at most 64 KB,
// none below 64 KB), and bytes under the mark are still seen and read, so the
// tail of a transfer never waits for a batch that will not come.
TEST_F(SocketPeer, ABatchedReceiveStillReadsWhatIsBelowItsMark)
{
    REQUIRE_PEER("python3", "python3");
    startpeer("echo");
    SessionRecord* s = open();
    struct Case {
        uint64_t expected;
        int mark;
    } cases[] = {
        {0, 1}, {1000, 1}, {65535, 1}, {65536, 4096}, {100000, 4096}, {1 << 20, 65536}, {50ull << 20, 65536}, {0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        tcp_setbatch(s, c.expected);
        int mark = 0;
        socklen_t len = sizeof mark;
        ASSERT_EQ(getsockopt(s->net.socket, SOL_SOCKET, SO_RCVLOWAT, &mark, &len), 0);
        EXPECT_EQ(mark, c.mark);
    }
    tcp_setbatch(s, 50ull << 20);
    type(s, "ping\r\n");
    EXPECT_TRUE(pump([s] { return got(s) == "ping\r\n"; })) << "six bytes under a 64 KB mark were not read";
    tcp_setbatch(s, 0);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(SocketPeer, HostThatClosesEndsTheSessionWithoutAReason)
{
    REQUIRE_PEER("python3", "python3");
    startpeer("greet");
    // The greeting and the close may both be taken in the pass that connects,
    // so the test waits for the end alone.
    SessionRecord* s = newsession(kConnTelnet, "127.0.0.1 " + std::to_string(port));
    s->settings.telnetprotocol = 0; // raw TCP
    ASSERT_EQ(openconn(s), 0);
    EXPECT_TRUE(pump([s] { return ended(s); }));
    EXPECT_EQ(got(s), "hello from peer\r\n");
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
    EXPECT_EQ(s->reconnectpending, 0);
}

TEST_F(SocketPeer, ResetIsReportedWithTheSystemText)
{
    REQUIRE_PEER("python3", "python3");
    startpeer("reset");
    SessionRecord* s = open();
    type(s, "x");
    EXPECT_TRUE(pump([s] { return ended(s); }));
    EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + std::strerror(ECONNRESET));
    EXPECT_EQ(s->net.socket, -1);
}

// The program's own loop, not a test's pump: a reset of an idle connection is
// reported as it happens, also while the session holds its output back (XOFF,
// the scrollback shown) and so reads nothing.
TEST_F(SocketPeer, AResetIsReportedAtOnceEvenWhileOutputIsHeld)
{
    REQUIRE_PEER("python3", "python3");
    struct Case {
        const char* what;
        void (*hold)(SessionRecord*);
    } cases[] = {
        {"reading", [](SessionRecord*) {}},
        {"output held", [](SessionRecord* s) { s->outputhold = 1; }},
        {"scrollback shown", [](SessionRecord* s) { s->scrollbackview = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.stop();
        startpeer("resetlater");
        SessionRecord* s = open();
        c.hold(s);
        ASSERT_TRUE(waituntil(
            [&] {
                runpass();
                return peer.output().find("reset") != std::string::npos;
            },
            15000, 1));
        // Timed to the start of the pass that ended it: that pass's own sleep comes after.
        auto t0 = std::chrono::steady_clock::now(), passstart = t0;
        EXPECT_TRUE(waituntil(
            [&] {
                if (s->connected == 0)
                    return true;
                passstart = std::chrono::steady_clock::now();
                runpass();
                return s->connected == 0;
            },
            10000, 1));
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(passstart - t0);
        EXPECT_LT(took.count(), 1000) << "the session still showed Connected " << took.count() << " ms after the reset";
        EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + std::strerror(ECONNRESET));
        s->outputhold = s->scrollbackview = 0;
        releaseconn(s, 0);
    }
}

// A held session reads nothing, yet the host's reset of its socket ends the
// loop's wait at once rather than when the wait runs out.
TEST_F(SocketPeer, AResetOfAHeldSessionWakesTheLoopsWait)
{
    REQUIRE_PEER("python3", "python3");
    struct Case {
        const char* what;
        void (*hold)(SessionRecord*);
    } cases[] = {
        {"output held", [](SessionRecord* s) { s->outputhold = 1; }},
        {"scrollback shown", [](SessionRecord* s) { s->scrollbackview = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.stop();
        startpeer("resetonsignal");
        SessionRecord* s = open();
        c.hold(s);
        runpass(); // the pass chooses what its waits watch
        kill(peer.pid, SIGUSR1);
        ASSERT_TRUE(peer.waitoutput("reset"));
        auto t0 = std::chrono::steady_clock::now();
        EventRecord ev;
        waitnextevent(0, &ev, 600); // up to 10 s
        auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_LT(slept.count(), 5000) << "the wait slept through the reset"; // anything short of 10 s was woken
        EXPECT_TRUE(waituntil(
            [&] {
                runpass();
                return s->connected == 0;
            },
            10000, 1));
        EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + std::strerror(ECONNRESET));
        s->outputhold = s->scrollbackview = 0;
        releaseconn(s, 0);
    }
}

TEST_F(SocketPeer, RefusedConnectIsReportedAndReconnectsWhenAsked)
{
    testpeers::ClosedPort closed;
    SessionRecord* s = newsession(kConnTelnet, "127.0.0.1:" + std::to_string(closed.port));
    EXPECT_EQ(openconn(s), 0);
    EXPECT_TRUE(pump([s] { return ended(s); }));
    EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + std::strerror(ECONNREFUSED));
    EXPECT_EQ(s->net.socket, -1) << "the descriptor is closed";

    // With autoreconnect the abnormal end starts the next attempt after a delay.
    s->settings.autoreconnect = 1;
    s->net.lastreport[0] = 0;
    EXPECT_EQ(openconn(s), 0);
    EXPECT_TRUE(pump([s] { return s->net.lastreport[0] != 0; }));
    EXPECT_NE(std::string(s->net.lastreport).find("(attempt 1)"), std::string::npos) << s->net.lastreport;
    EXPECT_TRUE(pump([s] { return s->net.connecting || s->net.openpending; }, 5000)) << "a new attempt starts";
    s->settings.autoreconnect = 0;
    pump([s] { return ended(s); }, 2000);
}

// Each connection comes up and is reset: the waits still grow, for the count
// is of sessions that ended abnormally, not of connects.
TEST_F(SocketPeer, AHostThatAcceptsAndResetsIsRetriedLessAndLessOften)
{
    REQUIRE_PEER("python3", "python3");
    startpeer("flaky");
    SessionRecord* s = newsession(kConnTelnet, "127.0.0.1 " + std::to_string(port));
    s->settings.telnetprotocol = 0;
    s->settings.autoreconnect = 1;
    ASSERT_EQ(openconn(s), 0);
    struct Step {
        const char* report;
    } steps[] = {
        {"reconnecting in 1 s (attempt 1)"}, {"reconnecting in 2 s (attempt 2)"}, {"reconnecting in 4 s (attempt 3)"}};
    for (const Step& step : steps) {
        EXPECT_TRUE(pump([&] { return std::strstr(s->net.lastreport, step.report) != nullptr; }, 20000))
            << "wanted \"" << step.report << "\", the line reads \"" << s->net.lastreport << "\"";
    }
    EXPECT_NE(std::string(s->net.lastreport).find(std::strerror(ECONNRESET)), std::string::npos) << s->net.lastreport;
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s) && s->net.reconnectattempts == 0; }, 10000));
}

TEST_F(SocketPeer, SocksSessionConnectsToTheProxyAndSendsItsRequest)
{
    REQUIRE_PEER("python3", "python3");
    startpeer("socks"); // stands in for the proxy
    SessionRecord* s = newsession(kConnTelnet, "10.255.255.1 23");
    std::string proxy = "127.0.0.1 " + std::to_string(port);
    s->settings.usesocks = 1;
    s->settings.globalsocks = 0;
    s->settings.sockshost = newhandlefrom(proxy.c_str(), proxy.size() + 1);
    ASSERT_EQ(openconn(s), 0);
    EXPECT_EQ(s->net.proxy.port, uint32_t(port));
    // Version 4, connect, port 23, 10.255.255.1, then the user id's NUL.
    ASSERT_TRUE(pump([&] { return peer.output().find('\n', peer.output().find('\n') + 1) != std::string::npos; }))
        << "the proxy got no request";
    const std::string out = peer.output();
    const std::string request = out.substr(out.find('\n') + 1, 16);
    EXPECT_EQ(request, "040100170affff01") << out;
    EXPECT_TRUE(pump([s] { return s->connected != 0 && s->net.socksstate == 0; }))
        << "the proxy's grant opens the session";
    EXPECT_EQ(s->net.sockson, 1);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

std::string sha256hex(const std::string& data)
{
    unsigned char md[32];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    return hex;
}

TEST_F(SocketPeer, SlowReaderFillsTheRingAndLosesNothing)
{
    REQUIRE_PEER("python3", "python3");
    startpeer("slow");
    SessionRecord* s = open();
    // More than the kernel's largest send buffer (4 MiB) can hold, so the ring must fill.
    std::string data(8 << 20, 0);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char((i * 7 + i / 8191) & 0xFF);
    size_t at = 0;
    int refusals = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (at < data.size() && std::chrono::steady_clock::now() < deadline) {
        getcontext(s);
        while (at < data.size() && mactcp_put(uint8_t(data[at])) == 0)
            at++;
        if (at < data.size() && refusals++ == 0)
            kill(peer.pid, SIGUSR1); // full: the peer may read now
        io_service();                // flushes while bytes are pending
        usleep(500);
    }
    ASSERT_EQ(at, data.size());
    EXPECT_GT(refusals, 0) << "the ring filled while the peer did not read";
    EXPECT_TRUE(pump([s] { return s->net.ring.send_queued == 0; }, 60000));
    closeconn(s);
    std::string expect = "got " + std::to_string(data.size()) + " " + sha256hex(data);
    EXPECT_TRUE(peer.waitoutput(expect)) << peer.output();
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

} // namespace
