/*
 * Checks how connections start, fail, retry and end, mostly with telnet sessions aimed at a port
 * that refuses them. A test opens a session, pumps the servicing pass until a retry is scheduled
 * or the attempt is over, then reads the session's net state and last report. The long retry
 * delays are never waited out, because the test fires the reconnect timer by hand.
 */
#include "connect_fixture.h"
#include "app/connection.h"
#include "core/connect.h"
#include "telnet/telnet.h"

namespace {

using conntest::ConnTest;

struct ConnectTest : ConnTest {
    testpeers::ClosedPort closed;
    // A telnet session aimed at a port where nothing listens.
    SessionRecord* deadend() { return newsession(kConnTelnet, "127.0.0.1 " + std::to_string(closed.port)); }
    // A close reason still waiting to be handled counts as an attempt too, so false means that
    // nothing is in progress.
    static bool attempting(SessionRecord* s) { return s->net.connecting || s->net.openpending || s->net.closereason; }
    static bool scheduled(SessionRecord* s) { return s->net.reconnecttimer.serial != 0; }
    // Starts the scheduled attempt now instead of after its delay.
    static void firereconnect(SessionRecord* s)
    {
        // The callback and argument are copied before the timer is cleared, and it is cleared
        // before the call. That way the old entry cannot fire a second time, and a new retry armed
        // by the callback is not wiped out.
        TimerRecord& t = s->net.reconnecttimer;
        ASSERT_TRUE(scheduled(s));
        TimerProc fire = t.callback;
        intptr_t arg = t.argument;
        tm_clear(&t);
        fire(arg);
    }
    // Compares the pointer as a number and never follows it, so it can be asked about a session
    // already released.
    static bool timerfor(SessionRecord* s)
    {
        for (TimerRecord* t = tm_queue.head; t; t = t->next)
            if (t->argument == intptr_t(s) && t->serial)
                return true;
        return false;
    }
};

TEST_F(ConnectTest, RefusedConnectionIsRetriedAfterAGrowingDelay)
{
    SessionRecord* s = deadend();
    s->settings.autoreconnect = 1;
    ASSERT_EQ(openconn(s), 0);
    int failures = 0;
    // The condition never holds, so this runs the full 1.5 seconds. Each report is counted and
    // then blanked so that it is not counted twice. With a first delay of one second, failures are
    // due at about 0 and 1 seconds, within the limit of 3.
    pump(
        [&] {
            if (s->net.lastreport[0]) {
                failures++;
                s->net.lastreport[0] = 0;
            }
            return false;
        },
        1500);
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 3) << "the refused connection was retried without pause";
    ASSERT_TRUE(pump([s] { return scheduled(s); }, 3000));

    // Each further failure waits twice as long, up to a minute; the status line counts the attempts.
    const uint32_t seconds[] = {1, 2, 4, 8, 16, 32, 60, 60};
    // Drops the pending retry and its count so that the table starts at attempt 1. With no timer
    // left, the first round has to call openconn itself.
    tm_clear(&s->net.reconnecttimer);
    s->net.reconnectattempts = 0;
    for (uint32_t k = 0; k < 8; k++) {
        SCOPED_TRACE(k + 1);
        s->net.lastreport[0] = 0;
        if (k == 0) {
            openconn(s);
        } else {
            firereconnect(s);
            EXPECT_TRUE(attempting(s)) << "the timer starts the attempt";
        }
        ASSERT_TRUE(pump([s] { return scheduled(s); }, 5000));
        // Delays are in ticks, 60 to the second, and up to a second may pass before the check. For
        // the fourth attempt, 8 seconds is 480 ticks, so 421 to 480 pass. The seventh would double
        // to 64 seconds but is held at 60.
        int64_t wait = int64_t(s->net.reconnecttimer.due) - int64_t(tickcount64());
        EXPECT_LE(wait, int64_t(seconds[k] * 60));
        EXPECT_GT(wait, int64_t(seconds[k] * 60) - 60);
        std::string line = s->net.lastreport;
        EXPECT_NE(line.find(std::string(strerror(ECONNREFUSED))), std::string::npos) << line;
        EXPECT_NE(line.find("attempt " + std::to_string(k + 1) + ")"), std::string::npos) << line;
    }
}

TEST_F(ConnectTest, UsersCloseOrTheSessionsEndStopsReconnection)
{
    enum How { closewaiting, closeattempting, abort, release };
    for (How how : {closewaiting, closeattempting, abort, release}) {
        SCOPED_TRACE(int(how));
        SessionRecord* s = deadend();
        s->settings.autoreconnect = 1;
        ASSERT_EQ(openconn(s), 0);
        ASSERT_TRUE(pump([s] { return scheduled(s); }, 5000));
        switch (how) {
        case closewaiting:
            closeconn(s);
            break;
        case closeattempting:
            firereconnect(s);
            ASSERT_TRUE(attempting(s));
            closeconn(s);
            break;
        case abort:
            // resetsendbuf takes no session and works on the current one, so s has to be made
            // current first.
            getcontext(s);
            resetsendbuf();
            break;
        case release:
            releaseconn(s, 0);
            EXPECT_FALSE(timerfor(s)) << "no timer names the released session";
            // The session is gone, so the checks below must not touch it.
            continue;
        }
        EXPECT_TRUE(pump([s] { return !attempting(s); }, 5000));
        // 300 ms is shorter than the shortest delay, but that is enough: a newly armed timer shows
        // in scheduled before it fires.
        EXPECT_FALSE(pump([s] { return scheduled(s) || attempting(s); }, 300)) << "no further attempt";
        EXPECT_EQ(s->net.reconnectattempts, 0);
        EXPECT_STREQ(s->net.lastreport, nosessionstr());
        releaseconn(s, 0);
    }
}

TEST_F(ConnectTest, EndOfConnectionReconnectsOnlyWhenAskedAndNotClosing)
{
    // The first row is the one case that reconnects. Each other row changes a single flag of it,
    // so a failure points to the flag that was ignored.
    struct Case {
        uint16_t disposeonclose, closerequested, reconnectpending, autoreconnect;
        bool reopens;
    } cases[] = {
        {0, 0, 1, 1, true}, {0, 0, 1, 0, false}, {0, 0, 0, 1, false}, {1, 0, 1, 1, false}, {0, 1, 1, 1, false},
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
        EXPECT_EQ(scheduled(s), c.reopens) << "the next attempt waits for its delay";
        EXPECT_FALSE(attempting(s)) << "never at once";
        EXPECT_EQ(s->reconnectpending, 0) << "cleared in every case";
        EXPECT_EQ(s->closerequested, 0);
        // Turned off before pumping, so that nothing still in progress can arm another retry ahead
        // of the release.
        s->settings.autoreconnect = 0;
        pump([s] { return !attempting(s); }, 2000);
        releaseconn(s, 0);
    }
}

TEST_F(ConnectTest, OpeningTwiceDoesNothingAndEditOnlyOnlyMarksItself)
{
    SessionRecord* s = deadend();
    ASSERT_EQ(openconn(s), 0);
    // Holds because nothing has been pumped since openconn, so the refusal has not been processed
    // yet.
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
    ASSERT_FALSE(conntest::alerts().empty());
    EXPECT_EQ(conntest::alerts()[0], conn_generalmessage(19));
}

TEST_F(ConnectTest, KeepaliveRearmsWhileSetAndRestoresTheCurrentSession)
{
    SessionRecord* a = newsession(kConnShell);
    // Created last, so b is the current session when the callback runs for a.
    SessionRecord* b = newsession(kConnTelnet);
    a->settings.keepalive = 30;
    keepalive_proc(intptr_t(a));
    EXPECT_EQ(emdp, b) << "the previous session is current again";
    EXPECT_NE(a->keepalivetimer->serial, 0u) << "re-armed";
    // Cleared by hand so that a zero serial after the next call shows that the callback did not
    // arm it again.
    tm_clear(a->keepalivetimer);
    a->settings.keepalive = 0;
    keepalive_proc(intptr_t(a));
    EXPECT_EQ(a->keepalivetimer->serial, 0u) << "a zero interval sends once more and stops";
    // The value is no valid address, so the callback has to recognise it as no session before
    // reading through it.
    keepalive_proc(intptr_t(0x1234)); // a stale argument is ignored
    EXPECT_EQ(emdp, b);
}

TEST_F(ConnectTest, AbortOfAShellOrSerialSessionCleansUpAtOnce)
{
    SessionRecord* s = newsession(kConnSerial);
    // Set by hand, as no line is opened. Nothing is pumped before the checks either, so the
    // clean-up has to happen inside resetsendbuf, whereas the telnet abort above is given time to
    // finish.
    s->connected = 1;
    EXPECT_EQ(resetsendbuf(), 0);
    EXPECT_EQ(s->connected, 0u);
    EXPECT_EQ(s->macropasswordsent, 1u) << "no password is sent while disconnected";
}

} // namespace
