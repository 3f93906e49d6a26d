// The version check against `python3 -m http.server` on 127.0.0.1 serving
// version files: a newer release, the same release, a malformed file and an
// oversized one.  Resolving and connecting never hold up the caller.
#include "app/connect_fixture.h"
#include "version_fixture.h"

#include <fstream>

namespace {

using conntest::ConnTest;
using conntest::Peer;
using versiontest::notices;

// Runs whole version checks over real sockets and compares the notices the recorder caught with
// those expected. A test calls serve() to start the Python server, file() to put down the reply
// body, then check(), which opens tcpconnections and polls it until the record is idle. That
// record and the version settings are globals of the program, so TearDown() stops the recorder,
// resetting the connection, before the base fixture goes. The later tests need no version file:
// they use a name that does not exist, a closed port and a server that stalls.
struct VersionServer : ConnTest {
    testpeers::TempDir dir;
    Peer http;
    versiontest::NoticeRecorder recorder;
    int port = 0;

    void SetUp() override
    {
        ConnTest::SetUp();
        recorder.start();
    }
    void TearDown() override
    {
        recorder.stop(&tcpconnections);
        ConnTest::TearDown();
    }
    void serve()
    {
        std::string why;
        port = http.startonport(
            [&](int p) {
                return std::vector<std::string>{"python3",   "-m",          "http.server", "--bind",
                                                "127.0.0.1", "--directory", dir.path,      std::to_string(p)};
            },
            &why);
        ASSERT_NE(port, 0) << "http.server did not start: " << why;
    }
    void file(const std::string& body) { std::ofstream(dir.path + "/version.txt", std::ios::binary) << body; }
    // Runs one check to its end (the record reset); true when it ended in time.
    bool check(const std::string& hostspec)
    {
        // The address to connect to and the name for the Host line are passed separately, so the
        // request names localhost whatever hostspec says.
        tcpopenconn(hostspec.c_str(), versionrequest("localhost"));
        TcpHelperConnection* c = &tcpconnections;
        return pump(
            [c] {
                polltcpconnections();
                // A missing descriptor alone does not prove the end, since there is none yet while
                // a name is being looked up. The stage flags and closereason have to be back to
                // zero as well.
                return c->fd < 0 && !c->resolving && !c->opening && !c->connected && !c->connectpending &&
                    c->closereason == 0;
            },
            5000);
    }
};

TEST_F(VersionServer, NewerReleaseIsShownAndTheOthersAreNot)
{
    REQUIRE_PEER("python3", "python3");
    ASSERT_NO_FATAL_FAILURE(serve());
    // The recorder acknowledged release 11, so 12 is news and 11 is not. In the first body the
    // line feed comes out as a carriage return, the escape and bell bytes vanish while the
    // printable ]0;title stays, and byte 4 ends the message without being shown.
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> shown;
    } cases[] = {
        {"newer",
         "12 5\r\nQuorvel 12 is out.\n\x1b]0;title\x07See the web site.\x04",
         {"Quorvel 12 is out.\r]0;titleSee the web site."}},
        {"equal", "11 5\r\nNothing new.\x04", {}},
        {"malformed", "version twelve\r\n\x04", {}},
        {"oversized", "12 5\r\n" + std::string(20000, 'x') + "\x04", {}},
        {"no end byte", "12 5\r\nNever finished.", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        notices().clear();
        file(k.body);
        ASSERT_TRUE(check("localhost " + std::to_string(port)));
        EXPECT_EQ(notices(), k.shown);
    }
    // The first case records 12 and the second 11; the three after them must leave that 11 alone.
    // Moving the equal case would change the number expected here.
    EXPECT_EQ(latestversion, 11) << "the numbers of the last complete, well-formed reply";
}

TEST_F(VersionServer, StartingNeverWaitsForTheNetwork)
{
    auto t0 = std::chrono::steady_clock::now();
    tcpopenconn("version-server.invalid 80", versionrequest("version-server.invalid"));
    // Only the call itself is timed. Names under .invalid never exist, and the failing lookup is
    // waited for in the pump below.
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(50)) << "name resolution runs off the loop";
    EXPECT_TRUE(pump(
        [] {
            polltcpconnections();
            return !tcpconnections.resolving && tcpconnections.fd < 0;
        },
        10000));
    EXPECT_TRUE(notices().empty());

    // No server configured: no check and no alert.
    conntest::alerts().clear();
    tcpopenconn("", versionrequest(""));
    EXPECT_EQ(tcpconnections.fd, -1);
    EXPECT_EQ(tcpconnections.opening, 0);
    EXPECT_TRUE(conntest::alerts().empty());

    // Nothing listening: the check ends quietly.
    testpeers::ClosedPort closed;
    ASSERT_TRUE(check("127.0.0.1 " + std::to_string(closed.port)));
    EXPECT_TRUE(notices().empty());
}

// A server that accepts and never answers, or trickles its reply a byte at a
// time, is dropped at the check's time limit, quietly: no notice, no alert.
TEST_F(VersionServer, ASlowServerIsDroppedQuietlyAtTheTimeLimit)
{
    REQUIRE_PEER("python3", "python3");
    // The raw string leaves the escapes for Python to read. The reply is 44 bytes long, so at one
    // byte each half second the trickle would need about 22 seconds. It keeps the line busy all
    // the while, so a limit that counted only idle time would not end it.
    const std::string script = testpeers::pythonpeer(R"PY(
reply = b'HTTP/1.0 200 OK\r\n\r\n12 5\r\nQuorvel 12 is out.\x04'
while True:
    if sys.argv[1] == 'trickle':
        c.sendall(reply[:1])
        reply = reply[1:] or b' '
    time.sleep(0.5)
)PY");
    struct Case {
        const char* mode;
    } cases[] = {{"silent"}, {"trickle"}};
    uint32_t saved = versioncheckseconds;
    versioncheckseconds = 2;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Peer server;
        ASSERT_TRUE(server.start({"python3", "-c", script, k.mode}));
        // The newline shows that the port number has been printed in full before it is converted.
        ASSERT_TRUE(server.waitoutput("\n")) << "the server did not start";
        int p = std::stoi(server.output());
        notices().clear();
        conntest::alerts().clear();
        auto t0 = std::chrono::steady_clock::now();
        tcpopenconn(("127.0.0.1 " + std::to_string(p)).c_str(), versionrequest("localhost"));
        TcpHelperConnection* c = &tcpconnections;
        EXPECT_TRUE(pump(
            [c] {
                polltcpconnections();
                return c->fd < 0 && !c->opening && !c->connected && !c->connectpending && c->closereason == 0;
            },
            15000))
            << "the check is still open";
        auto took = std::chrono::steady_clock::now() - t0;
        // The limit is 2 seconds here; 100 milliseconds of slack allow for timer rounding.
        EXPECT_GE(took, std::chrono::milliseconds(1900)) << "not before the limit";
        EXPECT_TRUE(notices().empty());
        EXPECT_TRUE(conntest::alerts().empty());
    }
    versioncheckseconds = saved;
}

} // namespace
