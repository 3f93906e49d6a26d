// The action queue: growth, wrap-around, the cap, loops and breaks, the
// pending macro, moves between sessions, origins and the flush.
#include "keysession.h"

using ActionQueueTest = KeySession;

namespace {

// Builds a macro as the queue code reads it: four header bytes, highest first, then a class and a
// value byte for each Action. Two Actions give 4 + 2 * 2 = 8 bytes. The caller owns the handle and
// disposes of it.
Handle macroblock(uint32_t header, std::initializer_list<Action> list)
{
    std::vector<uint8_t> b = {uint8_t(header >> 24), uint8_t(header >> 16), uint8_t(header >> 8), uint8_t(header)};
    for (Action a : list) {
        b.push_back(a.cls);
        b.push_back(a.value);
    }
    return newhandlefrom(b.data(), b.size());
}

} // namespace

TEST_F(ActionQueueTest, GrowsAtTheFirstPutAndAtTheCapacityKeepingTheOrder)
{
    ActionQueue& q = s->queue;
    ASSERT_EQ(putaction(' ', 0), 0);
    EXPECT_EQ(q.actioncapacity, 1024u);
    // Wrap the ring before it grows: take 1000, then put 2000 more.
    Action a;
    // Starts at 1 because one Action is in the queue already, which makes the 1000 that the next
    // loop takes.
    for (int i = 1; i < 1000; i++)
        putaction(' ', uint8_t(i));
    for (int i = 0; i < 1000; i++)
        ASSERT_TRUE(getaction(&a));
    // With 1000 of the 1024 slots passed, these puts run over the end of the ring after 24 and
    // then outgrow it. One doubling to 2048 is enough for 2000.
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(putaction('@', uint8_t(i)), 0);
    EXPECT_EQ(q.actioncapacity, 2048u);
    for (int i = 0; i < 2000; i++) {
        ASSERT_TRUE(getaction(&a));
        // Values repeat every 256, so the comparison narrows i in the same way as the put did.
        ASSERT_EQ(a.value, uint8_t(i)) << i;
        ASSERT_EQ(a.cls, ' ') << "'@' is queued as a literal outside 3270 mode";
    }
    EXPECT_FALSE(getaction(&a));
}

TEST_F(ActionQueueTest, TheCapRefusesWithAMessageAndKeepsTheQueueWhole)
{
    ActionQueue& q = s->queue;
    uint32_t n = 0;
    // Runs until the first refusal, so n counts just the accepted Actions. The refused one must
    // leave actioncount at n and the front of the queue as it was.
    while (putaction(' ', 'x') == 0)
        n++;
    EXPECT_EQ(n, kQueueMaxActions - 1);
    EXPECT_STRNE(s->term.line25.line25text, "");
    EXPECT_EQ(q.actioncount, n);
    Action a;
    ASSERT_TRUE(getaction(&a));
    EXPECT_EQ(a.value, 'x');
}

TEST_F(ActionQueueTest, PendingMacroComesFirstThenTheRing)
{
    queue({{' ', 'd'}, {' ', 'e'}});
    // A pending macro set directly has no four-byte header: pendingsize 6 is three Actions of two
    // bytes.
    const uint8_t pm[6] = {' ', 'a', ' ', 'b', ' ', 'c'};
    s->queue.pendingmacro = newhandlefrom(pm, 6);
    s->queue.pendingsize = 6;
    Action a;
    std::string got;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(getaction(&a));
        got.push_back(char(a.value));
    }
    // False does not mean an empty queue here: 'd' and 'e' still wait in the ring, and the next
    // call returns them. A caller that stops at the first false leaves them for later.
    EXPECT_FALSE(getaction(&a)) << "the macro's end returns none once";
    EXPECT_EQ(s->queue.pendingmacro, nullptr);
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(getaction(&a));
        got.push_back(char(a.value));
    }
    EXPECT_EQ(got, "abcde");
}

TEST_F(ActionQueueTest, LoopsRunTheirBodiesAndCloseAtLast)
{
    // ('L', n) opens a loop, ('L', 0) closes it, 255 repeats without end and ('l', 1) leaves the
    // loop. In the nested case the inner loop gives "xx", then 'y' follows, and the outer loop
    // does that twice. In the last case the break must skip the inner ('L', 0) as well, or 'b'
    // would come out.
    struct {
        const char* what;
        std::vector<Action> acts;
        const char* yields;
    } loops[] = {
        {"three runs", {{'L', 3}, {' ', 'a'}, {'L', 0}}, "aaa"},
        {"nested", {{'L', 2}, {'L', 2}, {' ', 'x'}, {'L', 0}, {' ', 'y'}, {'L', 0}}, "xxyxxy"},
        {"break out of forever", {{'L', 255}, {' ', 'a'}, {'l', 1}, {' ', 'b'}, {'L', 0}, {' ', 'c'}}, "ac"},
        {"break across a nested loop",
         {{'L', 255}, {'l', 1}, {'L', 3}, {' ', 'n'}, {'L', 0}, {' ', 'b'}, {'L', 0}, {' ', 'z'}},
         "z"},
    };
    for (auto& l : loops) {
        for (Action a : l.acts)
            putaction(a.cls, a.value);
        EXPECT_EQ(values(drain()), l.yields) << l.what;
        EXPECT_EQ(s->queue.looplevel, 0u) << l.what;
        EXPECT_EQ(s->queue.actioncount, 0u) << l.what << ": the loop's Actions are consumed when it closes";
    }
}

TEST_F(ActionQueueTest, ALoopCountsItsActionsUntilItCloses)
{
    queue({{'L', 3}, {' ', 'a'}, {'L', 0}});
    Action a;
    ASSERT_TRUE(getaction(&a));
    // getaction() only hands out the ('L', 3); the level opens when tokenloop() is called with its
    // value. Of the three Actions queued, the body and the end remain counted.
    tokenloop(3);
    EXPECT_EQ(s->queue.actioncount, 2u);
    ASSERT_TRUE(getaction(&a));
    ASSERT_TRUE(getaction(&a));
    EXPECT_EQ(s->queue.actioncount, 2u) << "taken inside the level, still counted";
    // Two runs are still due, so the end goes back to the body's start and both 'a' and ('L', 0)
    // are available again.
    tokenloop(0);
    EXPECT_EQ(s->queue.actionavail, 2u) << "rewound over the body";
}

TEST_F(ActionQueueTest, ALoopWithoutItsEndNeverHandsOutStaleSlots)
{
    // ('L', 2) then one literal and no end: once the queue is drained nothing
    // more comes, however often getaction is asked.
    queue({{'L', 2}, {' ', 'a'}});
    Action a;
    ASSERT_TRUE(getaction(&a));
    tokenloop(2);
    ASSERT_TRUE(getaction(&a));
    // Asked repeatedly, since a get index that moved on after a failed call would only show up
    // later.
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(getaction(&a));
    // Growth while the level is open keeps the body in front of the get index.
    for (int i = 0; i < 3000; i++)
        putaction(' ', 'b');
    // The 3000 puts exceed the first capacity of 1024, so the ring has grown while 'a', already
    // taken, had to be kept for the next run.
    ASSERT_TRUE(getaction(&a));
    EXPECT_EQ(a.value, 'b');
    tokenloop(0); // the end arrives: the body runs again from its start
    ASSERT_TRUE(getaction(&a));
    EXPECT_EQ(a.value, 'a');
}

TEST_F(ActionQueueTest, TheThirtySecondLevelIsRefused)
{
    for (int i = 0; i < kLoopSlots - 1; i++)
        ASSERT_EQ(tokenloop(2), 0) << i;
    // Levels count from 1, so kLoopSlots slots hold one level fewer. The refusal sets macroerror
    // and leaves looplevel alone.
    EXPECT_EQ(tokenloop(2), -1);
    EXPECT_EQ(s->queue.looplevel, uint32_t(kLoopSlots - 1));
    EXPECT_EQ(s->queue.macroerror, -1);
}

TEST_F(ActionQueueTest, UngetPutsBackTheActionTaken)
{
    queue({{' ', 'a'}, {' ', 'b'}});
    Action a;
    ASSERT_TRUE(getaction(&a));
    ASSERT_EQ(ungetaction(a), 0);
    EXPECT_EQ(values(drain()), "ab");
}

TEST_F(ActionQueueTest, MovingAQueueStopsAtTheMarker)
{
    SessionRecord* other = s;
    queue({{' ', '1'}, {' ', '2'}, {'W', '}'}, {' ', '3'}});
    // open() makes the new session the current one, and movemacros() moves from its argument into
    // the current session. The marker ('W', '}') itself turns up in neither queue.
    SessionRecord* n = open();
    ASSERT_EQ(movemacros(other), 0);
    EXPECT_EQ(values(drain()), "12");
    getcontext(other);
    EXPECT_EQ(values(drain()), "3");
    EXPECT_EQ(movemacros(other), -1) << "not into itself";
    (void)n;
}

TEST_F(ActionQueueTest, TwoMovesIntoOneTempMacro)
{
    SessionRecord* from = s;
    queue({{' ', 'a'}, {' ', 'b'}});
    SessionRecord* to = open();
    movemacrostotemp(from);
    getcontext(from);
    queue({{' ', 'c'}});
    getcontext(to);
    movemacrostotemp(from);
    // One header of four zero bytes, then the Actions of both moves in order: 4 + 3 * 2 = 10
    // bytes. The second move appends and adds no header of its own.
    const uint8_t want[] = {0, 0, 0, 0, ' ', 'a', ' ', 'b', ' ', 'c'};
    ASSERT_EQ(gethandlesize(to->tempmacro), sizeof want);
    EXPECT_EQ(std::memcmp(hptr(to->tempmacro), want, sizeof want), 0);
}

TEST_F(ActionQueueTest, OriginsAreCarriedThroughTheQueueAndMoves)
{
    {
        // The origin holds only while the scope lives, so the inner braces have to end before 'u'
        // is queued.
        OriginScope host(kOriginHost);
        queue({{' ', 'h'}});
    }
    queue({{' ', 'u'}});
    Handle hostmacro = macroblock(kHostMacroHeader, {{' ', 'm'}});
    postmacro(hostmacro);
    // Disposed of before anything is read, so the posted Actions must not depend on the caller's
    // handle.
    disposehandle(hostmacro);
    Action a;
    uint8_t origin;
    std::string seen;
    // Each Action adds its value and its origin as a digit: 'h' from the scope and 'm' through the
    // macro's header give 3, 'u' gives 0.
    while (getactionfor(s, &a, &origin))
        seen += std::string(1, char(a.value)) + char('0' + origin);
    EXPECT_EQ(seen, "h3u0m3");

    // A host's Action moved into a temp macro makes the whole macro the host's.
    SessionRecord* from = s;
    {
        OriginScope host(kOriginHost);
        queue({{' ', 'x'}});
    }
    open();
    movemacrostotemp(from);
    EXPECT_EQ(hptr(emdp->tempmacro)[0], 0x20);
}

TEST_F(ActionQueueTest, FlushEmptiesTheQueueAndItsWaits)
{
    // The lines up to the flush make every checked field nonzero first: 'a' is left in the queue,
    // level 1 is open and waiting, and the session is busy.
    queue({{'L', 2}, {' ', 'a'}});
    Action a;
    getaction(&a);
    tokenloop(2);
    s->queue.loopawait[1] = 1;
    s->busy = 1;
    flushactions();
    EXPECT_EQ(s->queue.actioncount, 0u);
    EXPECT_EQ(s->queue.looplevel, 0u);
    EXPECT_EQ(s->queue.loopawait[1], 0u);
    EXPECT_EQ(s->busy, 0);
    EXPECT_EQ(s->queue.macroerror, 1) << "after any flush";
    // This loop uses level 1 again, whose await was set above; left standing, it would hold back
    // 'z'.
    queue({{'L', 1}, {' ', 'z'}, {'L', 0}});
    EXPECT_EQ(values(drain()), "z") << "a loop opened afterwards does not wait";
}

TEST_F(ActionQueueTest, PostingStopsAtARefusalAndANullMacroIsAnError)
{
    EXPECT_EQ(postmacro(nullptr), -1);
    Handle m = macroblock(0, {{' ', 'a'}, {' ', 'b'}});
    EXPECT_EQ(postmacro(m), 0);
    disposehandle(m);
    EXPECT_EQ(values(drain()), "ab");
    postmacrostring("hi");
    EXPECT_EQ(values(drain()), "hi");
}
