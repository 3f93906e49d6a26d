#include "platform/events.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/ticks.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

struct EventQueue : ::testing::Test {
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        flushevents(everyEvent);
        clearquitrequest();
    }
    void TearDown() override { flushevents(everyEvent); }
};

EventRecord keyevent(uint8_t ch, uint16_t mods = 0, uint16_t what = keyDown)
{
    EventRecord e;
    e.what = what;
    e.message = ch;
    e.modifiers = mods;
    return e;
}

double threadcpuseconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double nowseconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// True while thread `tid` of this process sleeps in the kernel (its state in /proc).
bool threadsleeping(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S';
}

// Runs `act` on another thread once the calling thread has gone to sleep in
// its wait (or after 10 s), so the act wakes a wait that is really waiting.
std::thread oncewaiting(std::function<void()> act)
{
    pid_t waiter = pid_t(syscall(SYS_gettid));
    return std::thread([waiter, act] {
        waituntil([waiter] { return threadsleeping(waiter); }, 10000, 1);
        act();
    });
}

} // namespace

TEST_F(EventQueue, MaskedEventsStayQueuedInOrder)
{
    EventRecord mdown;
    mdown.what = mouseDown;
    postevent(keyevent('a'));
    postevent(mdown);
    postevent(keyevent('b'));
    postevent(keyevent('c', 0, keyUp));

    EventRecord ev;
    // Keys masked out: the mouse-down comes first, keys keep their order.
    ASSERT_TRUE(getnextevent(eventmaskbit(mouseDown), &ev));
    EXPECT_EQ(ev.what, mouseDown);
    ASSERT_TRUE(eventavail(eventmaskbit(keyDown), &ev));
    EXPECT_EQ(ev.message & charCodeMask, 'a');
    ASSERT_TRUE(getnextevent(eventmaskbit(keyDown), &ev));
    EXPECT_EQ(ev.message & charCodeMask, 'a');
    ASSERT_TRUE(getnextevent(eventmaskbit(keyDown) | eventmaskbit(keyUp), &ev));
    EXPECT_EQ(ev.message & charCodeMask, 'b');
    ASSERT_TRUE(waitnextevent(everyEvent, &ev, 0));
    EXPECT_EQ(ev.what, keyUp);
    EXPECT_FALSE(getnextevent(everyEvent, &ev));
    EXPECT_EQ(ev.what, nullEvent);
}

TEST(EventMasks, EveryKindHasABitOfItsOwn)
{
    const uint16_t kinds[] = {nullEvent,       mouseDown,   mouseUp,       keyDown,          keyUp,
                              autoKey,         updateEvt,   diskEvt,       activateEvt,      osEvt,
                              kHighLevelEvent, menuPickEvt, mouseWheelEvt, windowCollapseEvt};
    uint32_t seen = 0;
    for (uint16_t k : kinds) {
        uint16_t bit = eventmaskbit(k);
        EXPECT_NE(bit, 0) << k;
        EXPECT_EQ(seen & bit, 0u) << k;
        seen |= bit;
    }
    EXPECT_EQ(eventmaskbit(kHighLevelEvent), 0x0400); // the toolbox's high-level mask
}

TEST_F(EventQueue, FlushRemovesOnlyMaskedEvents)
{
    postevent(keyevent('a'));
    postevent(keyevent('b', 0, autoKey));
    postevent(keyevent('c'));
    flushevents(eventmaskbit(keyDown));
    EventRecord ev;
    ASSERT_TRUE(getnextevent(everyEvent, &ev));
    EXPECT_EQ(ev.what, autoKey);
    EXPECT_FALSE(getnextevent(everyEvent, &ev));
}

TEST_F(EventQueue, FloodKeepsTheNewestRecords)
{
    for (uint32_t i = 0; i < 5000; ++i) {
        EventRecord e = keyevent('k');
        e.message = i << 8;
        postevent(e);
    }
    EventRecord ev;
    ASSERT_TRUE(getnextevent(everyEvent, &ev));
    EXPECT_EQ(ev.message >> 8, 5000u - 4096u);
    EXPECT_NE(ev.when, 0u); // stamped when posted
    int n = 1;
    while (getnextevent(everyEvent, &ev))
        ++n;
    EXPECT_EQ(n, 4096);
}

TEST_F(EventQueue, CommandPeriodIsTakenOthersStay)
{
    postevent(keyevent('x'));
    postevent(keyevent('.')); // no Command: not an interrupt
    EXPECT_FALSE(cmdperiodwaiting());
    postevent(keyevent('.', cmdKey));
    EXPECT_TRUE(cmdperiodwaiting());
    EXPECT_FALSE(cmdperiodwaiting());
    EventRecord ev;
    ASSERT_TRUE(getnextevent(everyEvent, &ev));
    EXPECT_EQ(ev.message & charCodeMask, 'x');
    ASSERT_TRUE(getnextevent(everyEvent, &ev));
    EXPECT_EQ(ev.message & charCodeMask, '.');
    EXPECT_FALSE(getnextevent(everyEvent, &ev));
}

TEST_F(EventQueue, IdleWaitSleepsWithoutCpu)
{
    EventRecord ev;
    double cpu0 = threadcpuseconds();
    double t0 = nowseconds();
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 60));
    double slept = nowseconds() - t0;
    double cpu = threadcpuseconds() - cpu0;
    EXPECT_EQ(ev.what, nullEvent);
    EXPECT_GE(slept, 0.9); // it did sleep for its second
    EXPECT_LT(cpu, 0.1);   // and did not spin meanwhile
}

TEST_F(EventQueue, WatchedPipeWakesTheWait)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    watchfd(fds[0], false);
    double t0 = nowseconds();
    std::thread writer = oncewaiting([&] { ASSERT_EQ(write(fds[1], "x", 1), 1); });
    EventRecord ev;
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 600)); // up to 10 s
    double woke = nowseconds();
    writer.join();
    EXPECT_LT(woke - t0, 5.0); // a few ms normally: anything short of the 10 s was woken
    EXPECT_EQ(ev.what, nullEvent);

    // Unread data wakes every wait at once; once read, the wait sleeps again.
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 600));
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    double cpu0 = threadcpuseconds();
    t0 = nowseconds();
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 30));
    EXPECT_GE(nowseconds() - t0, 0.4);
    EXPECT_LT(threadcpuseconds() - cpu0, 0.1);

    unwatchfd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// A modal loop's hold keeps ready data from ending its waits; once the hold
// ends, the same data wakes the next wait at once.
TEST_F(EventQueue, AHeldDescriptorWakesTheWaitAgainOnceTheHoldEnds)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    watchfd(fds[0], false);
    EventRecord ev;
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 1)); // armed by a wait first
    holdfdwakes();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    double t0 = nowseconds();
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 20));
    EXPECT_GE(nowseconds() - t0, 0.25) << "held data ended the wait";
    releasefdwakes();
    t0 = nowseconds();
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 600)); // up to 10 s
    EXPECT_LT(nowseconds() - t0, 5.0) << "the data did not wake the wait after the hold";
    unwatchfd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(EventQueue, ClosedWatchedDescriptorDoesNotKeepWaking)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    watchfd(fds[0], false);
    close(fds[0]); // closed without unwatchfd
    close(fds[1]);
    EventRecord ev;
    double t0 = nowseconds();
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 20));
    EXPECT_GE(nowseconds() - t0, 0.25);
}

// A connection whose data is held back: the host's data does not wake the
// wait, its reset does, and only once while it is left unhandled.
TEST_F(EventQueue, AFailureWatchWakesTheWaitOnceForAResetNotForData)
{
    int lis = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lis, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(lis, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(lis, 1), 0);
    ASSERT_EQ(getsockname(lis, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int ours = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(ours, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int host = accept(lis, nullptr, nullptr);
    ASSERT_GE(host, 0);
    close(lis);
    watchfdfailure(ours);
    EventRecord ev;

    const auto sleepsthrough = [&] {
        double t0 = nowseconds();
        EXPECT_FALSE(waitnextevent(everyEvent, &ev, 30));
        return nowseconds() - t0 >= 0.4;
    };
    ASSERT_EQ(write(host, "data", 4), 4);
    EXPECT_TRUE(sleepsthrough()) << "unread data woke the wait";

    double t0 = nowseconds();
    std::thread reset = oncewaiting([&] {
        linger l = {1, 0};
        setsockopt(host, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(host);
    });
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 600)); // up to 10 s
    double woke = nowseconds();
    reset.join();
    EXPECT_LT(woke - t0, 5.0) << "the reset did not wake the wait";

    EXPECT_TRUE(sleepsthrough()) << "a reset left unhandled woke every wait";
    unwatchfd(ours);
    close(ours);
}

// A child's exit whose signal a loop other than the wait saw first (one of
// Qt's, under a dialog of its own): until the program takes the note, the
// next wait does not sleep through it; once taken, waits sleep again.
TEST_F(EventQueue, AChildsExitSeenByAnotherLoopStillEndsTheNextSleep)
{
    installchildsignal();
    childexited(); // what earlier tests left
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    siginfo_t info = {};
    // Exited, not collected; the signal came to this thread, which forked,
    // as the call returned.
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    // The signal pipe is read by whatever loop runs next: here one of Qt's own.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    EventRecord ev;
    double t0 = nowseconds();
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 600)); // up to 10 s
    double woke = nowseconds();
    EXPECT_LT(woke - t0, 5.0) << "the wait slept through the child's exit";
    EXPECT_TRUE(childexited());
    waitpid(child, nullptr, 0);
    // Taken: the wait after it sleeps.
    t0 = nowseconds();
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 30));
    EXPECT_GE(nowseconds() - t0, 0.4);
}

TEST_F(EventQueue, PostedEventIsTakenByTheWait)
{
    postevent(keyevent('k'));
    EventRecord ev;
    ASSERT_TRUE(waitnextevent(eventmaskbit(keyDown), &ev, 600));
    EXPECT_EQ(ev.message & charCodeMask, 'k');
}

TEST_F(EventQueue, SigtermBecomesQuitRequestAndWakesTheWait)
{
    double t0 = nowseconds();
    std::thread killer = oncewaiting([] { kill(getpid(), SIGTERM); });
    EventRecord ev;
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 600)); // up to 10 s
    killer.join();
    EXPECT_LT(nowseconds() - t0, 5.0);
    EXPECT_TRUE(quitrequested());
    clearquitrequest();
    EXPECT_FALSE(quitrequested());

    raise(SIGINT);
    EXPECT_TRUE(quitrequested());
    clearquitrequest();
}

TEST(Ticks, ConversionsAndWrap)
{
    EXPECT_EQ(ticksfromtime(0, 0), 0u);
    EXPECT_EQ(ticksfromtime(1, 0), 60u);
    EXPECT_EQ(ticksfromtime(0, 16666666), 0u); // just short of one tick
    EXPECT_EQ(ticksfromtime(0, 16666667), 1u);
    EXPECT_EQ(ticksfromtime(2, 999999999), 179u);
    // Past 2^32 ticks (about 2.3 years) the 64-bit count goes on and the 32-bit one wraps.
    uint64_t big = ticksfromtime(80000000, 0);
    EXPECT_EQ(big, 4800000000u);
    EXPECT_EQ(uint32_t(big), uint32_t(4800000000u - 4294967296u));
    uint32_t before = uint32_t(big - 10), after = uint32_t(big + 50);
    EXPECT_EQ(uint32_t(after - before), 60u); // differences stay right across the wrap

    // The 32-bit count is the low half of the 64-bit one, read between two readings of it.
    uint64_t t64 = tickcount64();
    uint32_t t32 = tickcount();
    uint64_t after64 = tickcount64();
    EXPECT_LE(uint32_t(t32 - uint32_t(t64)), uint32_t(after64 - t64));
}

TEST(Ticks, MacSecondsCountFrom1904Local)
{
    EXPECT_EQ(macsecondsfromunix(0, 0), 2082844800u);
    EXPECT_EQ(macsecondsfromunix(0, 3600), 2082848400u);
    EXPECT_EQ(macsecondsfromunix(-2082844800, 0), 0u);
    uint32_t now = getdatetime();
    EXPECT_GT(now, macsecondsfromunix(1700000000, -50000)); // after late 2023
}
