// TLS against `openssl s_server` on 127.0.0.1 with certificates made by
// `openssl req`: a certificate from a test CA (trusted through SSL_CERT_FILE)
// passes for its name; a wrong name and a self-signed one are refused unless
// the session relaxes the check.
#include "app/connect_fixture.h"
#include "app/connection.h"
#include "core/connect.h"
#include "platform/tls.h"
#include "net/ssl.h"
#include "app/eventloop.h"

#include <sys/resource.h>

#include <cstdlib>

namespace {

using conntest::alerts;
using conntest::ConnTest;
using conntest::Peer;

// Runs a shell command with its output thrown away and returns the raw status of std::system, so 0
// alone means success. The text goes to the shell as it stands, so paths put into it without
// quotes must hold no spaces.
int run(const std::string& cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// Fixture for the TLS tests. SetUp makes the certificates in a temporary directory, serve() or
// silentserver() starts a peer and fills in port, and only then can tlssession() or open() build a
// session, because they read port. There is a single Peer, so a test that needs a second server
// stops the first one before it.
struct TlsPeer : ConnTest {
    testpeers::TempDir dir;
    Peer server;
    // Port of the running peer, 0 until one has started. serve() also takes 0 as the sign that the
    // start failed.
    int port = 0;

    void SetUp() override
    {
        ConnTest::SetUp();
        // Without openssl no certificates are made and SSL_CERT_FILE stays as it was. Tests that
        // run s_server name the program again through REQUIRE_PEER.
        if (testpeers::findprogram("openssl").empty())
            return;
        std::string d = dir.path;
        // Shared by all the requests for a new key. -nodes leaves the private key unencrypted, so
        // no passphrase is asked for when a server loads it.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // The CA needs both extensions: a verifier accepts a certificate as an issuer only if it
        // is marked as a CA and, where key usage is given, may sign certificates.
        ASSERT_EQ(run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                      "/ca.pem -days 2 -subj '/CN=Quorvel Test CA' -addext basicConstraints=critical,CA:TRUE"
                      " -addext keyUsage=critical,keyCertSign"),
                  0);
        // Each name is the base of a set of files. "expired" is a file name only: its certificate
        // is issued to localhost, so the date is its single fault and a name mismatch can't hide
        // the expiry.
        for (const char* name : {"localhost", "other.example", "expired"}) {
            std::string n = name;
            std::string cn = n == "expired" ? "localhost" : n;
            ASSERT_EQ(run("openssl req" + ec + " -keyout " + d + "/" + n + ".key -out " + d + "/" + n +
                          ".csr -subj /CN=" + cn),
                      0);
            // The alternative name goes into an extension file because the signing step below
            // takes its extensions from there, not from the request.
            FILE* f = std::fopen((d + "/" + n + ".ext").c_str(), "w");
            std::fprintf(f, "subjectAltName=DNS:%s\n", cn.c_str());
            std::fclose(f);
            // Signed by the test CA. With -days -1 the end date lies one day before now, so the
            // certificate is expired from the start; the others last two days.
            ASSERT_EQ(run("openssl x509 -req -in " + d + "/" + n + ".csr -CA " + d + "/ca.pem -CAkey " + d +
                          "/ca.key -CAcreateserial -days " + (n == "expired" ? "-1" : "2") + " -out " + d + "/" + n +
                          ".pem -extfile " + d + "/" + n + ".ext"),
                      0);
        }
        // Carries the right name and a valid date, which leaves the missing trusted root as the
        // only reason to refuse it.
        ASSERT_EQ(run("openssl req -x509" + ec + " -keyout " + d + "/self.key -out " + d +
                      "/self.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost"),
                  0);
        // Self-signed and already expired: two faults in one certificate.
        ASSERT_EQ(run("openssl x509 -req -in " + d + "/localhost.csr -signkey " + d + "/localhost.key -days -1 -out " +
                      d + "/selfexpired.pem -extfile " + d + "/localhost.ext"),
                  0);
        // selfexpired.pem was signed with localhost's key. The copy gives it a key file of the
        // same base name, which is how serve() finds the pair.
        ASSERT_EQ(run("cp " + d + "/localhost.key " + d + "/selfexpired.key"), 0);
        // Has to be in place before a session opens. Some tests point it at another store
        // afterwards.
        setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
    }
    void TearDown() override
    {
        // Removes the store chosen by SetUp or by the test itself, so it doesn't carry over into
        // the next test.
        unsetenv("SSL_CERT_FILE");
        ConnTest::TearDown();
    }
    // Starts s_server with the pair cert.pem and cert.key. -naccept 1 makes it exit after one
    // connection, so each further session needs another serve(). -rev sends every line back
    // reversed, which is what the tests look for in the received text. The ASSERT only leaves this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void serve(const std::string& cert)
    {
        std::string d = dir.path;
        std::string why;
        port = server.startonport(
            [&](int p) {
                return std::vector<std::string>{"openssl",  "s_server",
                                                "-accept",  std::to_string(p),
                                                "-cert",    d + "/" + cert + ".pem",
                                                "-key",     d + "/" + cert + ".key",
                                                "-naccept", "1",
                                                "-rev"};
            },
            &why);
        ASSERT_NE(port, 0) << "s_server did not start: " << why;
    }
    // A raw session over TLS to the server, not opened yet.
    SessionRecord* tlssession(const std::string& host = "localhost")
    {
        // The host given here is also the name the certificate has to match. Telnet processing is
        // turned off below so that no option negotiation mixes with the text the tests compare.
        SessionRecord* s = newsession(kConnTelnet, host + " " + std::to_string(port));
        s->usessl = 1;
        s->settings.telnetprotocol = 0;
        return s;
    }
    SessionRecord* open(const std::string& host)
    {
        // A result of 0 from openconn only means that the attempt has begun. Refused certificates
        // give 0 here too; the outcome shows later, while the test pumps the loop.
        SessionRecord* s = tlssession(host);
        EXPECT_EQ(openconn(s), 0);
        return s;
    }
    // A server that accepts and never answers the handshake.
    void silentserver()
    {
        // Binding to port 0 lets the system pick a free port, which the script prints. The flush
        // is needed because output to a pipe is buffered and the wait below would otherwise not
        // see the line. The 30 second sleep outlasts the handshake limits the tests set, so the
        // client's own timer ends the session, not a closed socket.
        ASSERT_TRUE(server.start({"python3", "-c",
                                  "import socket,time\ns=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen(1)\n"
                                  "print(s.getsockname()[1],flush=True)\nc,_=s.accept()\ntime.sleep(30)\n"}));
        ASSERT_TRUE(server.waitoutput("\n"));
        port = std::stoi(server.output());
    }
};

// Seconds of processor time this process has used.
double cpuseconds()
{
    // User and system time added together: 1 s plus 250000 µs gives 1.25. RUSAGE_SELF covers all
    // threads of this process but not the child servers.
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

TEST_F(TlsPeer, TrustedCertificateForTheNamePassesAndCarriesDataBothWays)
{
    REQUIRE_PEER("openssl", "openssl");
    ASSERT_NO_FATAL_FAILURE(serve("localhost"));
    SessionRecord* s = open("localhost");
    // Waiting for either outcome lets a failed handshake stop the wait at once; the next line then
    // tells which one it was.
    ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); })) << alerts().size();
    ASSERT_EQ(s->sslactive, 1) << (alerts().empty() ? "" : alerts()[0]);
    EXPECT_EQ(std::string(s->net.lastreport).compare(0, 4, "TLS_"), 0) << s->net.lastreport;
    type(s, "hello tls\n");
    // "hello tls" comes back as "slt olleh". The reversed text can only come from the server, so a
    // local echo of the typed line would not satisfy this.
    EXPECT_TRUE(pump([s] { return got(s).find("slt olleh") != std::string::npos; })) << got(s);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
    // A close asked for by the user leaves the bare text, with no reason after it, and the TLS
    // state is gone from the session.
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
    EXPECT_EQ(s->net.ssl, nullptr);
}

TEST_F(TlsPeer, WrongNameIsRefusedWithTheMismatchText)
{
    REQUIRE_PEER("openssl", "openssl");
    // This certificate is signed by the trusted CA and in date, so the name is the only thing that
    // can fail.
    ASSERT_NO_FATAL_FAILURE(serve("other.example"));
    SessionRecord* s = open("localhost");
    ASSERT_TRUE(pump([s] { return ended(s); }));
    EXPECT_EQ(s->sslactive, 0);
    std::string expect = std::string("SSL Handshake failed: ") + ssl_statustext(errSSLHostNameMismatch);
    ASSERT_FALSE(alerts().empty());
    // The alert carries the numeric code after the text, while the session's last report has the
    // same text without it.
    EXPECT_EQ(alerts().back(), expect + " (-9843)");
    EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + expect);
    EXPECT_EQ(got(s), "") << "no data passes without TLS";
}

TEST_F(TlsPeer, SelfSignedIsRefusedUnlessTheSessionAllowsAnyRoot)
{
    REQUIRE_PEER("openssl", "openssl");
    ASSERT_NO_FATAL_FAILURE(serve("self"));
    SessionRecord* s = open("localhost");
    ASSERT_TRUE(pump([s] { return ended(s); }));
    ASSERT_FALSE(alerts().empty());
    EXPECT_NE(alerts().back().find(ssl_statustext(errSSLUnknownRootCert)), std::string::npos) << alerts().back();
    server.stop();

    ASSERT_NO_FATAL_FAILURE(serve("self"));
    // Drops the refusal from the first half, so that a message printed below belongs to the second
    // connection.
    alerts().clear();
    s = tlssession();
    s->settings.sslanyroot = 1;
    EXPECT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); }));
    ASSERT_EQ(s->sslactive, 1) << (alerts().empty() ? "" : alerts()[0]) << s->net.lastreport << server.output();
    EXPECT_NE(std::string(s->net.lastreport).find("allowed by the session"), std::string::npos)
        << "the exception is shown: " << s->net.lastreport;
    type(s, "abc\n");
    EXPECT_TRUE(pump([s] { return got(s).find("cba") != std::string::npos; }));
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(TlsPeer, UntrustedCaIsRefusedAndAllowingAnyRootStillChecksTheName)
{
    REQUIRE_PEER("openssl", "openssl");
    // The test CA is not trusted now: the store holds an unrelated certificate only.
    setenv("SSL_CERT_FILE", (dir.path + "/self.pem").c_str(), 1);
    // self.pem did not issue these certificates, so the chain has no root in the store. That gives
    // errSSLNoRootCert, where a self-signed server certificate gives errSSLUnknownRootCert. The
    // second row shows that allowing any root is enough for the right name, the third that it does
    // not excuse a wrong one.
    struct Case {
        const char* cert;
        uint16_t anyroot;
        int32_t refusedwith; // 0: passes
    } cases[] = {
        {"localhost", 0, errSSLNoRootCert},
        {"localhost", 1, 0},
        {"other.example", 1, errSSLHostNameMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + (c.anyroot ? " any root" : ""));
        ASSERT_NO_FATAL_FAILURE(serve(c.cert));
        alerts().clear();
        SessionRecord* s = tlssession();
        s->settings.sslanyroot = c.anyroot;
        EXPECT_EQ(openconn(s), 0);
        ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); }));
        if (c.refusedwith == 0) {
            EXPECT_EQ(s->sslactive, 1) << (alerts().empty() ? "" : alerts()[0]);
            closeconn(s);
        } else {
            EXPECT_EQ(s->sslactive, 0);
            ASSERT_FALSE(alerts().empty());
            EXPECT_NE(alerts().back().find(ssl_statustext(c.refusedwith)), std::string::npos) << alerts().back();
        }
        // Both branches end here: the accepted session was closed above, the refused one ends by
        // itself. The server is stopped only after that, leaving the Peer free for the next row.
        EXPECT_TRUE(pump([s] { return ended(s); }));
        server.stop();
    }
}

TEST_F(TlsPeer, WrongNamePassesOnlyWhenTheSessionTurnsTheNameCheckOff)
{
    REQUIRE_PEER("openssl", "openssl");
    ASSERT_NO_FATAL_FAILURE(serve("other.example"));
    SessionRecord* s = tlssession();
    // Set before openconn, since the name is judged during the handshake. The root and the date
    // still have to pass.
    s->settings.sslverifyhost = 0;
    EXPECT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); }));
    EXPECT_EQ(s->sslactive, 1) << "the chain is still checked; only the name is not";
    EXPECT_NE(std::string(s->net.lastreport).find("host name not checked"), std::string::npos) << s->net.lastreport;
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(TlsPeer, SilentServerNeverHoldsTheLoopAndIsGivenUpOn)
{
    REQUIRE_PEER("python3", "python3");
    silentserver();
    // The limit is a global shared by all sessions, so the old value is kept and put back.
    uint64_t saved = ssl_handshakelimitms;
    ssl_handshakelimitms = 1000;
    SessionRecord* s = open("localhost");
    int passes = 0;
    ASSERT_TRUE(pump([&] {
        // Counts how often the loop came round. A handshake that blocked for the whole 1000 ms
        // would leave only a few passes.
        passes++;
        return ended(s);
    }));
    ssl_handshakelimitms = saved;
    EXPECT_GT(passes, 10) << "the loop kept running while the handshake waited";
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(alerts().back(), "SSL Handshake failed: the server did not answer in time");
    EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()) + ":  " + alerts().back());
}

TEST_F(TlsPeer, StalledHandshakeLetsTheLoopSleepUntilItsOwnTimerEndsIt)
{
    REQUIRE_PEER("python3", "python3");
    platforminit(nullptr, nullptr);
    silentserver();
    uint64_t saved = ssl_handshakelimitms;
    // Long enough to outlast the one second measurement below, where the handshake must still be
    // pending, and short enough to fire well within the 15 seconds allowed after it.
    ssl_handshakelimitms = 4000;
    SessionRecord* s = open("localhost");
    ASSERT_TRUE(pump([s] { return s->net.sslhandshaking || ended(s); }));
    ASSERT_EQ(s->net.sslhandshaking, 1);

    // The main loop's own passes: the event wait sleeps while the handshake waits for the server.
    auto loop = [](const std::function<bool()>& done, double seconds) {
        // Runs until done() is true or the time is up, and returns the number of passes. Callers
        // that care which of the two happened must check for themselves.
        int passes = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            io_service();
            tm_main();
            user_act(0);
            passes++;
        }
        return passes;
    };
    double cpu = cpuseconds();
    // The condition is never true, so this runs the full second. Staying below 300 passes means an
    // average of more than about 3.3 ms for each, which a wait that returns immediately would not
    // reach.
    int passes = loop([] { return false; }, 1.0);
    cpu = cpuseconds() - cpu;
    EXPECT_LT(passes, 300) << "the wait returned at once on every pass";
    EXPECT_LT(cpu, 0.5) << "a stalled handshake keeps a core busy";
    EXPECT_EQ(s->net.sslhandshaking, 1);

    // 15 seconds is only an outer bound. The limit is restored before the assertions, so a failure
    // there doesn't leave the changed value behind.
    loop([s] { return ended(s); }, 15.0);
    ssl_handshakelimitms = saved;
    ASSERT_TRUE(ended(s)) << "the handshake's time limit never fired";
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(alerts().back(), "SSL Handshake failed: the server did not answer in time");
}

TEST_F(TlsPeer, EveryRelaxationThatLetTheCertificateThroughIsShown)
{
    REQUIRE_PEER("openssl", "openssl");
    const std::string root = "certificate root not verified (allowed by the session)";
    const std::string expired = "expired certificate (allowed by the session)";
    // Both relaxations are on for every row, so the report has to depend on which ones were
    // needed. An expired certificate from the trusted CA must name the expiry but not the root;
    // the valid localhost certificate with its CA out of the store must name the root but not the
    // expiry; selfexpired needs both.
    struct Case {
        const char* cert;
        bool trustca; // the test CA is in the store
        std::vector<std::string> shown, notshown;
    } cases[] = {
        {"selfexpired", true, {root, expired}, {}},
        {"expired", true, {expired}, {root}},
        {"self", true, {root}, {expired}},
        {"localhost", false, {root}, {expired}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cert);
        setenv("SSL_CERT_FILE", (dir.path + (c.trustca ? "/ca.pem" : "/self.pem")).c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(serve(c.cert));
        alerts().clear();
        SessionRecord* s = tlssession();
        s->settings.sslanyroot = 1;
        s->settings.sslexpired = 1;
        EXPECT_EQ(openconn(s), 0);
        ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); }));
        ASSERT_EQ(s->sslactive, 1) << (alerts().empty() ? "" : alerts()[0]);
        std::string line = s->net.lastreport;
        for (const auto& t : c.shown)
            EXPECT_NE(line.find(t), std::string::npos) << line;
        for (const auto& t : c.notshown)
            EXPECT_EQ(line.find(t), std::string::npos) << "only what was used: " << line;
        closeconn(s);
        EXPECT_TRUE(pump([s] { return ended(s); }));
        server.stop();
    }
}

TEST_F(TlsPeer, CorruptRecordEndsTheSessionWithTheTlsReason)
{
    REQUIRE_PEER("python3", "python3");
    // After the handshake and one good record, the server writes a record that cannot decrypt.
    // With a relaxed certificate the report still names the record's fault, not the certificate.
    struct Case {
        const char* cert;
        uint16_t anyroot;
    } cases[] = {{"localhost", 0}, {"self", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cert);
        std::string d = dir.path;
        // The server sends its good line, then blocks in recv until the client types. Writing to
        // the file descriptor goes past the TLS layer, so the bytes reach the client unencrypted.
        // Their header announces 0x20 bytes and exactly 32 follow: the record is complete and
        // fails when decrypted, not for want of data. The server then keeps reading until the
        // client closes, so its own close can't be what ends the session.
        ASSERT_TRUE(
            server.start({"python3", "-c",
                          "import os,socket,ssl,sys,time\n"
                          "x=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\nx.load_cert_chain(sys.argv[1],sys.argv[2])\n"
                          "s=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen(1)\n"
                          "print(s.getsockname()[1],flush=True)\nc,_=s.accept()\nt=x.wrap_socket(c,server_side=True)\n"
                          "t.sendall(b'fine\\r\\n')\nt.recv(10)\n"
                          "os.write(t.fileno(),b'\\x17\\x03\\x03\\x00\\x20'+bytes(range(32)))\n"
                          "c.settimeout(60)\ntry:\n while c.recv(4096):\n  pass\nexcept OSError:\n pass\n",
                          d + "/" + c.cert + ".pem", d + "/" + c.cert + ".key"}));
        ASSERT_TRUE(server.waitoutput("\n"));
        port = std::stoi(server.output());
        SessionRecord* s = tlssession();
        s->settings.sslanyroot = c.anyroot;
        EXPECT_EQ(openconn(s), 0);
        ASSERT_TRUE(pump([s] { return got(s).find("fine\r\n") != std::string::npos || ended(s); })) << got(s);
        // Checked before the bad record is provoked, to show that the session was up and that what
        // follows is not a handshake failure.
        EXPECT_EQ(s->sslactive, 1);
        type(s, "ok"); // the bad record follows once the good one has been read
        ASSERT_TRUE(pump([s] { return ended(s); }));
        // The fault closes the connection from this side without any closeconn from the test.
        EXPECT_EQ(s->net.socket, -1);
        EXPECT_EQ(std::string(s->net.lastreport),
                  std::string(nosessionstr()) + ":  SSL: " + ssl_statustext(errSSLProtocol));
        server.stop();
    }
}

TEST_F(TlsPeer, StartTlsOnAnOpenConnectionClearsThePendingFlag)
{
    REQUIRE_PEER("openssl", "openssl");
    ASSERT_NO_FATAL_FAILURE(serve("localhost"));
    // Built without tlssession(), so usessl is not set and the connection opens plain. s_server
    // sends nothing until a handshake begins, so it simply waits meanwhile.
    SessionRecord* s = newsession(kConnTelnet, "localhost " + std::to_string(port));
    s->settings.telnetprotocol = 0;
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->connected != 0; }));
    EXPECT_EQ(s->sslactive, 0) << "plain until the host agrees to START_TLS";
    // The receive machine starts TLS when the host's START_TLS subnegotiation ends.
    getcontext(s);
    // makesslconnection takes no argument and works on the current session, which is why s is made
    // current first. The flag is set by hand to stand for a negotiation in progress.
    s->starttlspending = 1;
    EXPECT_EQ(makesslconnection(), 0);
    ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); }));
    EXPECT_EQ(s->sslactive, 1);
    EXPECT_EQ(s->starttlspending, 0) << "negotiation stops waiting";
    type(s, "later\n");
    EXPECT_TRUE(pump([s] { return got(s).find("retal") != std::string::npos; })) << got(s);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(TlsPeer, ExpiredCertificateIsRefusedUnlessTheSessionAllowsIt)
{
    REQUIRE_PEER("openssl", "openssl");
    ASSERT_NO_FATAL_FAILURE(serve("expired"));
    SessionRecord* s = open("localhost");
    ASSERT_TRUE(pump([s] { return ended(s); }));
    ASSERT_FALSE(alerts().empty());
    EXPECT_NE(alerts().back().find(ssl_statustext(errSSLCertExpired)), std::string::npos) << alerts().back();
    server.stop();

    ASSERT_NO_FATAL_FAILURE(serve("expired"));
    alerts().clear();
    s = tlssession();
    // Only the date is excused. sslanyroot stays as newsession left it, and the certificate's
    // chain leads to the trusted test CA.
    s->settings.sslexpired = 1;
    EXPECT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([s] { return s->sslactive || ended(s); }));
    ASSERT_EQ(s->sslactive, 1) << (alerts().empty() ? "" : alerts()[0]);
    EXPECT_NE(std::string(s->net.lastreport).find("expired certificate (allowed by the session)"), std::string::npos)
        << s->net.lastreport;
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

} // namespace
