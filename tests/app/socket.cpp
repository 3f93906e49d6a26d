/*
 * Runs a session's send and receive paths over one end of a local socket pair, with the test
 * playing the remote host at the other end. Outgoing bytes wait in the session's ring after
 * mactcp_put until mactcp_ex sends them, and incoming bytes go through tcp_upcall or ssh_upcall to
 * conn_emulatorinput. Most of these calls take no session argument, so the session made in SetUp
 * has to stay the current one. The checks read the counters, flags and ring pointers that both
 * paths leave in s->net. The last test works on a bare ring with no session.
 */
#include "app/connect_fixture.h"
#include "telnet/telnet.h"
#include "terminal/terminal.h"
#include "app/connection.h"
#include "core/connect.h"
#include "net/socket.h"

#include <sys/resource.h>
#include <sys/socket.h>

namespace {

using conntest::ConnTest;

// A telnet session whose "socket" is one end of a local socket pair.
struct SocketTest : ConnTest {
    int peer = -1;
    SessionRecord* s = nullptr;
    std::vector<size_t> chunks;

    void SetUp() override
    {
        ConnTest::SetUp();
        s = newsession(kConnTelnet);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        // The session owns this end and closes it itself when the connection ends; the test keeps
        // the other end and must close that one.
        s->net.socket = sv[0];
        peer = sv[1];
        ASSERT_EQ(ring_make(&s->net.ring), 0);
        s->transport.putbyte = mactcp_put;
        s->transport.flush = mactcp_ex;
        s->transport.receive = telnet_receive;
        // Nothing here calls openconn, so the state of an open connection is set by hand. With
        // transportup at 0, both mactcp_put and mactcp_ex return -1.
        s->net.transportup = 1;
        s->net.mactcpopen = 1;
        s->connected = 1;
    }
    void TearDown() override
    {
        // A test that closes the peer itself sets it to -1, so the same descriptor number is not
        // closed twice.
        if (peer >= 0)
            close(peer);
        ConnTest::TearDown();
    }
    std::string drain()
    {
        std::string all;
        char buf[65536];
        ssize_t n;
        // MSG_DONTWAIT ends the loop once the socket is empty, so this returns what has arrived so
        // far, perhaps nothing, and does not wait for more.
        while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            all.append(buf, size_t(n));
        return all;
    }
    // Fills the socket's send buffer so that the next send would block.
    void fillsocket()
    {
        int small = 4096;
        setsockopt(s->net.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        char junk[1024] = {0};
        // These zero bytes stay in the stream ahead of whatever the test sends later, so a reader
        // of the peer end gets them first.
        while (send(s->net.socket, junk, sizeof junk, MSG_DONTWAIT) > 0) {
        }
    }
};

// The letter depends on the position in the whole stream, so pieces can be joined: pattern(4000,
// 6000) starts at 6000 % 26 = 20, the letter 'u', just where pattern(6000) stops. A lost, repeated
// or swapped piece then shows up in a comparison.
std::string pattern(size_t n, size_t from = 0)
{
    std::string p(n, 0);
    for (size_t i = 0; i < n; i++)
        p[i] = char('a' + (from + i) % 26);
    return p;
}

TEST_F(SocketTest, FullRingFlushesOnceAndRefusesTheNextByte)
{
    fillsocket();
    std::string data = pattern(kSendRingSize);
    for (size_t i = 0; i < kSendRingSize; i++)
        ASSERT_EQ(mactcp_put(uint8_t(data[i])), 0) << i;
    EXPECT_EQ(s->net.ring.send_queued, kSendRingSize) << "the flush inside the 8,192nd put could not send";
    EXPECT_EQ(s->net.flushpending, 1);
    EXPECT_EQ(mactcp_put('x'), -1) << "the 8,193rd byte is refused while the ring is full";

    // The main loop keeps flushing; everything arrives once, in order.
    std::string at;
    // The limit of 1000 rounds turns a flush that makes no progress into failed checks instead of
    // a hang.
    for (int i = 0; i < 1000 && s->net.ring.send_queued; i++) {
        // Draining comes first because the send buffer is still full; without it the flush has no
        // room to send into.
        at += drain();
        mactcp_ex();
    }
    at += drain();
    EXPECT_EQ(s->net.ring.send_queued, 0);
    EXPECT_EQ(s->net.flushpending, 0);
    ASSERT_GE(at.size(), data.size());
    // The filler zeros arrived first, so the comparison covers just the tail of the stream.
    EXPECT_EQ(at.substr(at.size() - data.size()), data);
}

TEST_F(SocketTest, WrappedDataGoesOutInTwoRuns)
{
    std::string first = pattern(6000), second = pattern(4000, 6000);
    for (char c : first)
        mactcp_put(uint8_t(c));
    ASSERT_EQ(mactcp_ex(), 0);
    EXPECT_EQ(s->net.sendcount, 1u);
    // The first 6000 bytes have been sent, so writing resumes at offset 6000. Of these 4000 bytes,
    // 2192 fit before the end of the 8192-byte block and 1808 wrap round to its start.
    for (char c : second)
        mactcp_put(uint8_t(c));
    ASSERT_EQ(mactcp_ex(), 0);
    EXPECT_EQ(s->net.sendcount, 2u);
    // One flush sends one contiguous run, here the 2192 bytes up to the block's end, which leaves
    // 4000 - 2192 = 1808 for the next flush.
    EXPECT_EQ(s->net.ring.send_queued, 4000u - (kSendRingSize - 6000)) << "the first run ends at the block's end";
    EXPECT_EQ(s->net.ring.send_get, s->net.ring.send_base);
    ASSERT_EQ(mactcp_ex(), 0);
    EXPECT_EQ(s->net.sendcount, 3u);
    EXPECT_EQ(s->net.ring.send_queued, 0u);
    EXPECT_EQ(drain(), first + second);
}

TEST_F(SocketTest, PutRefusesWithoutTransportAndFlushReportsIt)
{
    s->net.transportup = 0;
    EXPECT_EQ(mactcp_put('a'), -1);
    EXPECT_EQ(mactcp_ex(), -1);
}

// A big burst is taken a slice at a time (so a flooding host cannot hold up the
// loop), each read counted, with every byte delivered once and in order.
TEST_F(SocketTest, BigBurstIsTakenInSlicesInOrderAndCounted)
{
    // The hook is a lambda without captures, so the list it fills has to be static. It outlives a
    // run of the test and is therefore cleared before use.
    static std::vector<int32_t> sizes;
    sizes.clear();
    conn_emulatorinput = [](SessionRecord* r, const uint8_t* p, int32_t n) {
        sizes.push_back(n);
        conntest::capture(r, p, n);
    };
    std::string data = pattern(40000);
    ASSERT_EQ(send(peer, data.data(), data.size(), 0), ssize_t(data.size()));
    EXPECT_EQ(tcp_data_rcvd(s), 1u);
    EXPECT_EQ(tcp_upcall(), 0);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], int32_t(kSliceChunk));
    EXPECT_EQ(s->net.datapending, 1) << "the rest is still waiting";
    // A full read leaves datapending set even if it took the last byte, and an upcall on an empty
    // socket returns -1. The data length must therefore not be a multiple of kSliceChunk, or the
    // last call here would fail.
    while (s->net.datapending && sizes.size() < 100)
        EXPECT_EQ(tcp_upcall(), 0);
    EXPECT_EQ(got(s), data);
    EXPECT_EQ(s->net.receivecount, uint32_t(sizes.size()));
    // Division rounded up, so a short last piece counts as a read of its own.
    EXPECT_EQ(sizes.size(), (data.size() + kSliceChunk - 1) / kSliceChunk);
    EXPECT_EQ(s->net.datapending, 0) << "nothing more is waiting";
}

// Each upcall reads its own size of piece: telnet a slice, SSH two of its
// largest packets at once; a full piece says more may wait, a short one not.
TEST_F(SocketTest, EachUpcallTakesItsOwnPieceSize)
{
    static std::vector<int32_t> sizes;
    const struct {
        const char* name;
        int32_t (*upcall)();
        uint32_t chunk;
    } cases[] = {{"telnet", tcp_upcall, kSliceChunk}, {"ssh", ssh_upcall, kSshReadChunk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sizes.clear();
        got(s).clear();
        s->net.receivecount = 0;
        conn_emulatorinput = [](SessionRecord* r, const uint8_t* p, int32_t n) {
            sizes.push_back(n);
            conntest::capture(r, p, n);
        };
        std::string data = pattern(100000);
        ASSERT_EQ(send(peer, data.data(), data.size(), 0), ssize_t(data.size()));
        for (int reads = 0; reads < 100 && got(s).size() < data.size(); reads++) {
            ASSERT_EQ(c.upcall(), 0);
            bool full = sizes.back() == int32_t(c.chunk);
            // The flag follows from the size of the read alone, not from a second look at the
            // socket.
            EXPECT_EQ(s->net.datapending, full ? 1 : 0) << "after a read of " << sizes.back();
        }
        EXPECT_EQ(got(s), data);
        ASSERT_EQ(sizes.size(), (data.size() + c.chunk - 1) / c.chunk);
        for (size_t i = 0; i + 1 < sizes.size(); i++)
            EXPECT_EQ(sizes[i], int32_t(c.chunk));
        // On an empty but open socket the result is -1 and the connection stays up; the next case
        // goes on using the same session.
        EXPECT_EQ(tcp_upcall(), -1) << "nothing more is waiting";
        EXPECT_EQ(s->net.datapending, 0);
    }
}

TEST_F(SocketTest, PeerCloseIsAnOrderlyEndWithThePlainReport)
{
    close(peer);
    peer = -1;
    EXPECT_EQ(tcp_data_rcvd(s), 1u) << "end of stream reads as data waiting";
    // The upcall that meets the end of the stream closes the socket itself and leaves the cause in
    // closereason. The wrap-up later turns that into the report and sets it back to 0.
    EXPECT_EQ(tcp_upcall(), -1);
    EXPECT_EQ(s->net.socket, -1);
    EXPECT_EQ(s->net.transportup, 0);
    EXPECT_EQ(s->net.closereason, kReasonOrderly);
    EXPECT_EQ(mactcp_wrapup(), 0);
    EXPECT_STREQ(s->net.lastreport, nosessionstr());
    EXPECT_EQ(s->reconnectpending, 0);
    EXPECT_EQ(s->connected, 0u);
    EXPECT_EQ(s->net.closereason, 0);
    EXPECT_EQ(mactcp_close(), -1) << "closed once";
}

TEST_F(SocketTest, ReportsNameTheSystemErrorAndMarkAbnormalEnds)
{
    struct Case {
        int32_t reason;
        std::string text;
        uint16_t reconnect;
    } cases[] = {
        {0, nosessionstr(), 0},
        {kReasonOrderly, nosessionstr(), 0},
        {ECONNRESET, std::string(nosessionstr()) + ":  " + std::strerror(ECONNRESET), 1},
        {ETIMEDOUT, std::string(nosessionstr()) + ":  " + std::strerror(ETIMEDOUT), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The flag is cleared for each case, since a 1 left by one error would hide a missing one
        // in the next.
        s->reconnectpending = 0;
        term_report(c.reason);
        EXPECT_EQ(std::string(s->net.lastreport), c.text);
        EXPECT_EQ(s->reconnectpending, c.reconnect);
    }
}

TEST_F(SocketTest, AbortClosesWithAnOrderlyReasonAndKeepsTheRing)
{
    mactcp_put('a');
    // Despite its name, this call closes the socket and leaves the queued byte in the ring.
    EXPECT_EQ(mactcpclrsendbuf(), 0);
    EXPECT_EQ(s->net.socket, -1);
    EXPECT_EQ(s->net.closereason, kReasonOrderly);
    EXPECT_EQ(s->net.ring.send_queued, 1) << "the ring is emptied by the wrap-up, not the abort";
    mactcp_wrapup();
    EXPECT_EQ(s->net.ring.send_queued, 0);
}

TEST_F(SocketTest, ReadinessWorksForDescriptorsAbove1024)
{
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    // The soft limit may be raised up to the hard limit without privileges; 2100 leaves some room
    // above the descriptor asked for below.
    if (rl.rlim_cur < 2100 && rl.rlim_max >= 2100) {
        rl.rlim_cur = 2100;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Gives the lowest free descriptor from 2000 up, beyond the 1024 that select can handle. It
    // refers to the same socket, so closing the old number does not disconnect the peer.
    int high = fcntl(s->net.socket, F_DUPFD_CLOEXEC, 2000);
    ASSERT_GE(high, 2000) << "the descriptor limit is too low for this test";
    close(s->net.socket);
    s->net.socket = high;
    EXPECT_EQ(tcp_data_rcvd(s), 0u);
    ASSERT_EQ(send(peer, "hi", 2, 0), 2);
    EXPECT_EQ(tcp_data_rcvd(s), 1u);
    EXPECT_EQ(tcp_upcall(), 0);
}

TEST(SendRing, PutRunAndConsumeKeepTheInvariants)
{
    SendRing r;
    ASSERT_EQ(ring_make(&r), 0);
    EXPECT_EQ(ring_runlength(&r), 0u);
    for (uint32_t i = 0; i < kSendRingSize; i++)
        ASSERT_EQ(ring_put(&r, uint8_t(i)), 0);
    EXPECT_EQ(ring_put(&r, 0), -1);
    // The pointers are also equal in an empty ring, so send_queued is what tells full from empty.
    EXPECT_EQ(r.send_put, r.send_get) << "a full ring has its pointers together";
    EXPECT_EQ(ring_runlength(&r), kSendRingSize);
    ring_consume(&r, 100);
    EXPECT_EQ(r.send_queued, kSendRingSize - 100);
    EXPECT_EQ(ring_runlength(&r), kSendRingSize - 100);
    // Reading stands at offset 100, so these 8092 bytes end exactly at the block's end and bring
    // the pointer back to the base.
    ring_consume(&r, kSendRingSize - 100);
    EXPECT_EQ(r.send_get, r.send_base) << "the read pointer wraps";
    ring_free(&r);
    EXPECT_EQ(r.send_base, nullptr);
}

} // namespace
