/*
 * Exercises opening, closing, aborting and keeping alive a session through the core's own entry
 * points, then reads the outcome from the session record. The telnet cases dial a loopback port
 * with no listener, so they see an attempt start and fail without needing a server. The session
 * made last is the current one, and calls that take no session, such as cls_usr and resetsendbuf,
 * act on it.
 */
#include "connect_fixture.h"

namespace {

using conntest::ConnTest;

struct ConnectTest : ConnTest {
    // A telnet session aimed at a port where nothing listens.
    SessionRecord* deadend()
    {
        return newsession(kConnTelnet, "127.0.0.1 " + std::to_string(testpeers::freeport()));
    }
    // A refused loopback connect may already have failed when this is asked, so a waiting close
    // reason also counts as proof that an attempt was begun.
    static bool attempting(SessionRecord* s)
    {
        return s->net.connecting || s->net.openpending || s->net.closereason;
    }
};

TEST_F(ConnectTest, EndOfConnectionReconnectsOnlyWhenAskedAndNotClosing)
{
    // The first row is the one that reopens. Each later row changes a single input from it, which
    // shows that all four conditions are needed.
    struct Case {
        uint16_t disposeonclose, closerequested, reconnectpending, autoreconnect;
        bool reopens;
    } cases[] = {
        {0, 0, 1, 1, true},  {0, 0, 1, 0, false}, {0, 0, 0, 1, false},
        {1, 0, 1, 1, false}, {0, 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disposeonclose << c.closerequested << c.reconnectpending
                                        << c.autoreconnect);
        SessionRecord* s = deadend();
        s->settings.disposeonclose = c.disposeonclose;
        s->closerequested = c.closerequested;
        s->reconnectpending = c.reconnectpending;
        s->settings.autoreconnect = c.autoreconnect;
        s->kind = kConnTelnet;
        cls_usr();
        EXPECT_EQ(attempting(s), c.reopens);
        EXPECT_EQ(s->reconnectpending, 0) << "cleared in every case";
        EXPECT_EQ(s->closerequested, 0);
        // Turned off before pumping, so that the refused attempt cannot start another while the
        // loop waits for it to settle.
        s->settings.autoreconnect = 0;
        pump([s] { return !attempting(s); }, 2000);
        releaseconn(s, 0);
    }
}

TEST_F(ConnectTest, OpeningTwiceDoesNothingAndEditOnlyOnlyMarksItself)
{
    SessionRecord* s = deadend();
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(s->net.connecting);
    int fd = s->net.socket;
    EXPECT_EQ(openconn(s), 0);
    EXPECT_EQ(s->net.socket, fd) << "a connecting session is left alone";

    SessionRecord* e = newsession(kConnEditOnly);
    EXPECT_EQ(openconn(e), 0);
    EXPECT_EQ(e->editonlyopen, 1);
    EXPECT_EQ(e->transport.putbyte, nullputchar);
    EXPECT_EQ(openconn(nullptr), 0);
}

TEST_F(ConnectTest, UnknownKindZeroIsTelnetAndBadHostsStayIdle)
{
    SessionRecord* s = newsession(kConnNone, "#0A0000");
    EXPECT_EQ(openconn(s), 0) << "a failed start is reported, not returned";
    EXPECT_EQ(s->kind, kConnTelnet);
    EXPECT_EQ(s->transport.putbyte, mactcp_put);
    EXPECT_EQ(s->net.connecting, 0);
    EXPECT_EQ(s->net.socket, -1) << "no descriptor is left behind";
    // Fatal on failure, because the next line indexes the first alert.
    ASSERT_FALSE(conntest::alerts().empty());
    EXPECT_EQ(conntest::alerts()[0], conn_generalmessage(19));
}

TEST_F(ConnectTest, KeepaliveRearmsWhileSetAndRestoresTheCurrentSession)
{
    SessionRecord* a = newsession(kConnShell);
    SessionRecord* b = newsession(kConnTelnet);
    a->settings.keepalive = 30;
    // Called directly in place of an expiry. The argument is the address of a while b is current,
    // so the callback has to switch to a and back.
    keepalive_proc(intptr_t(a));
    EXPECT_EQ(emdp, b) << "the previous session is current again";
    EXPECT_NE(a->keepalivetimer->serial, 0u) << "re-armed";
    // Disarmed by hand, so a nonzero serial after the second call could only come from that call.
    tm_clear(a->keepalivetimer);
    a->settings.keepalive = 0;
    keepalive_proc(intptr_t(a));
    EXPECT_EQ(a->keepalivetimer->serial, 0u) << "a zero interval sends once more and stops";
    keepalive_proc(intptr_t(0x1234)); // a stale argument is ignored
    EXPECT_EQ(emdp, b);
}

TEST_F(ConnectTest, AbortOfAShellOrSerialSessionCleansUpAtOnce)
{
    SessionRecord* s = newsession(kConnSerial);
    // Marked connected without opening a device; resetsendbuf then aborts this session because it
    // is the current one.
    s->connected = 1;
    EXPECT_EQ(resetsendbuf(), 0);
    EXPECT_EQ(s->connected, 0u);
    EXPECT_EQ(s->macropasswordsent, 1u) << "no password is sent while disconnected";
}

} // namespace
