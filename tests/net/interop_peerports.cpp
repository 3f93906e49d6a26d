// Test peers on ports of their own: a port found free is free only until
// another program binds it, and a port that answers may be someone else's
// server.  The start takes a port only once the peer itself holds it.
#include "app/connect_fixture.h"

#include <cerrno>
#include <memory>

namespace {

using conntest::Peer;

// A small peer: binds `port` for each kind named ("tcp" listens, "udp"), or
// keeps trying while `wait` is given, then says "ready" and stays.
const char kBinder[] = R"PY(
import socket, sys, time
port, kinds, wait = int(sys.argv[1]), sys.argv[2].split(','), len(sys.argv) > 3
held = []
for kind in filter(None, kinds):
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM if kind == 'tcp' else socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(('127.0.0.1', port))
            if kind == 'tcp':
                s.listen(1)
            break
        except OSError:
            s.close()
            if not wait:
                raise
            time.sleep(0.1)
    held.append(s)
print('ready', flush=True)
time.sleep(60)
)PY";

std::vector<std::string> binder(int port, const std::string& kinds, bool wait = false, bool wrapped = false)
{
    std::vector<std::string> argv = {"python3", "-c", kBinder, std::to_string(port), kinds};
    if (wait)
        argv.push_back("wait");
    if (wrapped) // the listener a process the peer started, as a shell starts a server
        argv = {"sh", "-c", "\"$@\" & wait", "sh", "python3", "-c", kBinder, std::to_string(port), kinds};
    return argv;
}

// Another program's socket on a port: this test's own process stands for it,
// the socket kept from the peers it starts.
struct Squatter {
    int fd = -1;
    Squatter(int port, int type)
    {
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << std::strerror(errno);
        if (type == SOCK_STREAM) {
            EXPECT_EQ(listen(fd, 1), 0);
        }
    }
    ~Squatter() { close(fd); }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;
};

TEST(PeerPorts, APortCountsAsThePeersOnlyWhenNoOtherProgramHoldsIt)
{
    REQUIRE_PEER("python3", "python3");
    struct Case {
        const char* what;
        std::string binds; // what the peer binds
        bool wrapped;      // through a shell that started it
        int squat;         // what another program holds there: 0, SOCK_STREAM or SOCK_DGRAM
        int kinds;
        bool held;
    } cases[] = {
        {"the peer listens", "tcp", false, 0, testpeers::kPortTcp, true},
        {"a program the peer started listens", "tcp", true, 0, testpeers::kPortTcp, true},
        {"another program listens there", "", false, SOCK_STREAM, testpeers::kPortTcp, false},
        {"TCP alone where UDP is wanted too", "tcp", false, 0, testpeers::kPortTcp | testpeers::kPortUdp, false},
        {"TCP and UDP", "tcp,udp", false, 0, testpeers::kPortTcp | testpeers::kPortUdp, true},
        {"another program has the UDP port", "tcp", false, SOCK_DGRAM, testpeers::kPortTcp | testpeers::kPortUdp,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int port = testpeers::freeport();
        std::unique_ptr<Squatter> squatter;
        if (c.squat)
            squatter = std::make_unique<Squatter>(port, c.squat);
        Peer peer;
        ASSERT_TRUE(peer.start(binder(port, c.binds, false, c.wrapped)));
        ASSERT_TRUE(peer.waitoutput("ready", 20000)) << peer.output();
        EXPECT_EQ(testpeers::holdsport(peer.pid, port, c.kinds), c.held);
        if (c.squat == SOCK_STREAM) {
            EXPECT_TRUE(testpeers::listening(port)) << "the port answers all the same: a probe is fooled";
        }
    }
}

TEST(PeerPorts, AStartTakesAnotherPortWhenOneIsTakenAndFailsWhenAllAre)
{
    REQUIRE_PEER("python3", "python3");
    struct Case {
        const char* what;
        int squatted; // how many of the first ports another program takes
        bool wait;    // the peer waits for its port to come free instead of ending
        bool binds;   // the peer binds its port at all
        int ms;
        int attempts;    // starts made
        const char* why; // "" when the start succeeds
    } cases[] = {
        {"the first port taken, the peer ends", 1, false, true, 20000, 2, ""},
        {"the first port taken, the peer waits for it", 1, true, true, 3000, 2, ""},
        {"every port taken", 99, false, true, 20000, 5, "ended before it held its port on each of 5 free ports"},
        {"a peer that never binds", 0, false, false, 300, 5, "did not hold its port in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        std::vector<std::unique_ptr<Squatter>> squatters;
        std::vector<int> tried;
        std::string why;
        int port = testpeers::startonport(
            [&](int p) {
                tried.push_back(p);
                if (int(tried.size()) <= c.squatted)
                    squatters.push_back(std::make_unique<Squatter>(p, SOCK_STREAM));
                return peer.start(binder(p, c.binds ? "tcp" : "", c.wait)) ? peer.pid : pid_t(-1);
            },
            [&] { peer.stop(); }, &why, testpeers::kPortTcp, c.ms);
        EXPECT_EQ(int(tried.size()), c.attempts);
        if (*c.why) {
            EXPECT_EQ(port, 0);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        ASSERT_NE(port, 0) << why;
        EXPECT_EQ(port, tried.back());
        EXPECT_NE(port, tried.front()) << "the taken port was given out";
        EXPECT_TRUE(testpeers::holdsport(peer.pid, port));
    }
}

TEST(PeerPorts, AClosedPortRefusesAndCannotBeTaken)
{
    testpeers::ClosedPort closed;
    ASSERT_GT(closed.port, 0);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(closed.port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(fd);
    // Another program's server, even one that reuses addresses, cannot bind it.
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    close(fd);
}

} // namespace
