#include "app/eventloop.h"
#include "app/ioservice.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "terminal/scrollback.h"
#include "core/session.h"
#include "core/timer.h"
#include "config/versioncheck.h"

#include "platform/events.h"
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <string>

namespace {

// One letter is added for each exit function run, so the string shows both the order and the
// number of calls.
std::string order;
void exita()
{
    order += "a";
}
void exitb()
{
    order += "b";
}
void exitc()
{
    order += "c";
}

TEST(ExitFunctions, RunNewestFirstOnceAndTheListHoldsThirty)
{
    order.clear();
    exit_hook(exita);
    exit_hook(exitb);
    exit_hook(exitc);
    runexitfunctions();
    EXPECT_EQ(order, "cba");
    runexitfunctions();
    EXPECT_EQ(order, "cba") << "each runs once";
    // The two runs above left the list empty, so registrations count from 1 again: i = 0 gives 1
    // and i = 29 gives 30.
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(exit_hook(exita), i + 1);
    EXPECT_EQ(exit_hook(exitb), -1) << "a 31st is refused";
    order.clear();
    // Also empties the list again; had the refused exitb been kept, a "b" would show up here.
    runexitfunctions();
    EXPECT_EQ(order, std::string(30, 'a'));
}

TEST(BackgroundService, EveryModeRestoresTheCallersSession)
{
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* a = emdp;
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* b = emdp;
    // makeconn left b current, so going back to a makes sure the session to restore is not simply
    // the newest one.
    getcontext(a);
    for (int16_t mode : {0, 1, 2, 4, 5}) {
        bkrd_service(mode);
        EXPECT_EQ(emdp, a) << "mode " << mode;
    }
    releaseconn(b, 0);
    releaseconn(a, 0);
}

int flushes;
int32_t countflush()
{
    flushes++;
    return 0;
}

TEST(BackgroundService, OnlyTheFullModesServiceConnections)
{
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* s = emdp;
    s->kind = kConnTelnet;
    s->connected = 1;
    // Set once for all the modes; countflush does not clear it.
    s->net.flushpending = 1;
    s->transport.flush = countflush;
    struct Case {
        int16_t mode;
        bool services;
    } cases[] = {{5, false}, {2, false}, {4, true}, {1, true}, {0, true}};
    for (const Case& c : cases) {
        flushes = 0;
        bkrd_service(c.mode);
        EXPECT_EQ(flushes > 0, c.services) << "mode " << c.mode;
    }
    releaseconn(s, 0);
}

// Frees the session whose flush is running, so on return the caller's pointer to it is stale.
int32_t releaseduringflush()
{
    flushes++;
    releaseconn(emdp, 0);
    return 0;
}

TEST(IoService, SurvivesASessionReleasedDuringItsOwnPass)
{
    // With three sessions, a walk that loses its place when the list shrinks would miss one, and
    // flushes would not reach 3. The callbacks release them all, so the test has none left to
    // release.
    SessionRecord* list[3];
    for (auto& p : list) {
        ASSERT_EQ(makeconn(), 0);
        p = emdp;
        p->kind = kConnTelnet;
        p->connected = 1;
        p->net.flushpending = 1;
        p->transport.flush = releaseduringflush;
    }
    flushes = 0;
    io_service();
    EXPECT_EQ(flushes, 3);
    EXPECT_EQ(conncount, 0);
}

SessionRecord* switchto;
// Returns with the other session still current; the pass that called it has to cope with that.
void switchingreceiver(SessionRecord*, const uint8_t*, int32_t)
{
    getcontext(switchto);
    modflg = 0xBEEF; // the other session's screen changes
}

TEST(IoService, AnUpcallThatSwitchesSessionsLeavesTheReadersRecordAlone)
{
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* other = emdp;
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* s = emdp;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    s->kind = kConnShell;
    s->connected = 1;
    s->sessionstarted = 1;
    s->net.socket = sv[0];
    s->net.transportup = 1;
    s->ctx.modflg = 0;
    // A zero byte and five letters: sizeof is 7 with the terminator, so 6 bytes are sent.
    const char packet[] = "\0hello";
    ASSERT_EQ(write(sv[1], packet, sizeof packet - 1), ssize_t(sizeof packet - 1));
    switchto = other;
    EmulatorStringProc was = conn_emulatorinput;
    conn_emulatorinput = switchingreceiver;
    io_service();
    conn_emulatorinput = was;
    EXPECT_EQ(s->ctx.modflg, 0u) << "the other session's modflg was stored into the reader's record";
    // While a session is current its flag lives in the global modflg; switching to s ensures that
    // the value has reached other's record before it is read there.
    getcontext(s);
    EXPECT_EQ(other->ctx.modflg, 0xBEEFu);
    // Detached first, so that releasing the session finds no socket and both descriptors remain
    // the test's to close.
    s->net.socket = -1;
    s->net.transportup = 0;
    close(sv[0]);
    close(sv[1]);
    releaseconn(s, 0);
    releaseconn(other, 0);
}

TEST(IoService, ANestedCallReturnsAtOnce)
{
    // Set by hand to look like a pass under way. The nested call must leave the mark to its owner,
    // while a pass of its own ends with the mark cleared.
    inio_service = 1;
    io_service(); // must not touch anything
    EXPECT_EQ(inio_service, 1);
    inio_service = 0;
    io_service();
    EXPECT_EQ(inio_service, 0);
}

TEST(Memtest, ShortMemoryWithAMessageReturnsZero)
{
    setfreememoverride(150000);
    EXPECT_EQ(memtest(0, "Not enough memory"), 0u);
    EXPECT_EQ(memtest(0, nullptr), 0u);
    // The whole free amount comes back, 10485760 bytes, not what would remain after the 1000 asked
    // for.
    setfreememoverride(10u << 20);
    EXPECT_EQ(memtest(1000, "x"), size_t(10u << 20));
    setfreememoverride(0);
}

void notimer(intptr_t) { }

// An idle wait sleeps until the next chore, never past a timer, and only a
// tick while a session has work that passes move on.  With nothing due it
// sleeps past a second; work only a later pass finds keeps it to a second.
TEST(IdleWait, SleepsUntilTheNextChoreAndOnlyATickWhileWorkIsUnderWay)
{
    platforminit(nullptr, nullptr);
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* s = emdp;
    screen_service(); // its chores are done: the next ones are a while off
    EXPECT_LE(idlesleepticks(), 60u) << "a loop of passes outside the program's";
    // Outside the main loop a wait is capped at 60 ticks, one second; with this set, the same idle
    // session may sleep longer.
    inmainloop = 1;
    EXPECT_GT(idlesleepticks(), 60u) << "a wait with nothing due woke every second";
    tcpconnections.opening = 1; // the version check is polled on passes
    EXPECT_LE(idlesleepticks(), 15u);
    tcpconnections.opening = 0;

    struct Later {
        const char* what;
        void (*set)(SessionRecord*, bool);
    };
    const Later later[] = {
        {"bytes below a batch's mark", [](SessionRecord* r, bool on) { r->net.lowwater = on ? 4096 : 0; }},
        {"a spool for the serial printer",
         [](SessionRecord* r, bool on) {
             r->printserial = on;
             r->term.printer.spool.assign(on ? 3 : 0, 'x');
         }},
    };
    for (const Later& c : later) {
        // Each condition is switched off again before the next, so a short sleep can only come
        // from the row under test.
        c.set(s, true);
        EXPECT_LE(idlesleepticks(), 60u) << c.what;
        c.set(s, false);
    }
    innestedpass = 1; // an operation's loop waits for a deadline of its own
    EXPECT_LE(idlesleepticks(), 60u) << "a pass from inside an operation";
    innestedpass = 0;
    inmainloop = 0;

    TimerRecord* t = tm_alloc();
    ASSERT_NE(t, nullptr);
    // With inmainloop cleared the cap is 60 ticks, so a result of 4 or less has to come from this
    // timer.
    tm_tset(4, notimer, 0, t);
    EXPECT_LE(idlesleepticks(), 4u) << "a timer fires on time";
    tm_clear(t);
    tm_free(t);

    struct Case {
        const char* what;
        void (*set)(SessionRecord*, bool);
    };
    const Case busy[] = {
        {"a serial line", [](SessionRecord* r, bool on) { r->kind = on ? kConnSerial : kConnNone; }},
        {"data pending", [](SessionRecord* r, bool on) { r->net.datapending = on; }},
        {"a flush pending", [](SessionRecord* r, bool on) { r->net.flushpending = on; }},
        {"an opening", [](SessionRecord* r, bool on) { r->net.openpending = on; }},
        {"queued Actions", [](SessionRecord* r, bool on) { r->queue.actionavail = on ? 1 : 0; }},
    };
    for (const Case& c : busy) {
        c.set(s, true);
        EXPECT_EQ(idlesleepticks(), 1u) << c.what;
        c.set(s, false);
    }
    releaseconn(s, 0);
}

bool alarmrang;
void ring(intptr_t)
{
    alarmrang = true;
}

// A shell that keeps sending marks the loop busy, and its data wakes the wait
// of its own: the wait still sleeps until a chore is due.  Counted in waits
// until a timer 12 ticks off is due: a wait that does not sleep makes thousands.
TEST(IdleWait, ABusyShellDoesNotKeepTheWaitFromSleeping)
{
    platforminit(nullptr, nullptr);
    TimerRecord* t = tm_alloc();
    ASSERT_NE(t, nullptr);
    alarmrang = false;
    tm_tset(12, ring, 0, t);
    const uint32_t due = tickcount() + 12;
    int waits = 0;
    // The signed difference stays right when the tick counter wraps: it starts near -12 and
    // reaches 60 a second after the timer was due, which ends the loop if the timer never fires.
    while (!alarmrang && int32_t(tickcount() - due) < 60) {
        setwnepriority();
        user_act(0);
        waits++;
    }
    EXPECT_TRUE(alarmrang);
    // Sleeping at least a tick each time takes about 12 waits; 40 leaves room for some early
    // wakes.
    EXPECT_LT(waits, 40) << "the wait spun while a shell was sending";
    tm_clear(t);
    tm_free(t);
    priorityticks = 0;
}

} // namespace

namespace {

// Real seconds until a wait comes back with no event. Events already queued are taken first, and
// each starts a fresh wait of the full length.
double secondsfor(uint32_t sleepticks)
{
    auto start = std::chrono::steady_clock::now();
    EventRecord ev;
    while (waitnextevent(everyEvent, &ev, sleepticks) && ev.what != nullEvent) {
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(IoService, DataWakesTheWaitUnlessTheSessionHoldsIt)
{
    platforminit(nullptr, nullptr);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* s = emdp;
    s->kind = kConnTelnet;
    s->connected = 1;
    s->net.transportup = 1;
    s->net.socket = sv[0];
    s->outputhold = 1; // data stays in the socket
    io_service();
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    // 30 ticks are half a second; the lower bound leaves some slack for timing.
    EXPECT_GT(secondsfor(30), 0.35) << "held data must not wake the wait";
    s->outputhold = 0;
    io_service(); // reads the held byte and watches the socket
    ASSERT_EQ(write(sv[1], "y", 1), 1);
    EXPECT_LT(secondsfor(600), 5.0) << "waiting data wakes the wait"; // well short of its 10 s
    // A pass with the hold on again stops watching the socket before it is detached and closed.
    s->outputhold = 1;
    io_service();
    s->net.socket = -1;
    s->connected = 0;
    s->net.transportup = 0;
    releaseconn(s, 0);
    close(sv[0]);
    close(sv[1]);
}

} // namespace
