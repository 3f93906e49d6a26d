/*
 * Checks the timer queue by arming records, waiting for the clock to move and running tm_main by
 * hand, with no event loop. The record callback adds its argument as a letter to a shared list, so
 * both the order and the number of firings can be compared. A pass does its work once per tick,
 * which is why runnexttick waits before it calls tm_main. Records taken through the fixture are
 * cleared and freed after each test.
 */
#include "core/timer.h"
#include "core/session.h"
#include "support/ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> fired;

void record(intptr_t arg)
{
    fired.push_back(std::string(1, char(arg)));
}

struct TimerTest : ::testing::Test {
    std::vector<TimerRecord*> taken;
    TimerRecord* take()
    {
        TimerRecord* r = tm_alloc();
        taken.push_back(r);
        return r;
    }
    void SetUp() override { fired.clear(); }
    void TearDown() override
    {
        for (TimerRecord* r : taken) {
            // tm_free refuses an armed record, so the timer has to be disarmed first.
            tm_clear(r);
            tm_free(r);
        }
    }
    void runnexttick()
    {
        waitnexttick();
        tm_main();
    }
};

TEST_F(TimerTest, SameTickFiresInArmingOrder)
{
    TimerRecord* a = take();
    TimerRecord* b = take();
    TimerRecord* c = take();
    tm_tset(0, record, 'a', a);
    tm_tset(0, record, 'b', b);
    tm_tset(0, record, 'c', c);
    runnexttick();
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(TimerTest, SecondCallInOneTickFiresNothing)
{
    TimerRecord* a = take();
    TimerRecord* later = take();
    // A timer far in the future keeps the queue from being empty during the first pass.
    tm_tset(100000, record, 'l', later);
    waitnexttick();
    tm_main(); // this tick is now used
    tm_tset(0, record, 'a', a);
    uint64_t t = tickcount64();
    tm_main();
    // The clock may move between the two readings, and then a firing would be right. The check
    // counts only when the whole call stayed within one tick.
    if (tickcount64() == t) {
        EXPECT_TRUE(fired.empty());
    }
    runnexttick();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerTest, RearmMovesTheTimerAndItFiresOnce)
{
    TimerRecord* a = take();
    tm_tset(1000, record, 'a', a);
    // Arming an armed record replaces its entry. One entry is left, due at once, and the second
    // pass below shows that nothing remains for tick 1000.
    tm_tset(0, record, 'a', a);
    EXPECT_EQ(tm_queue.count, 1);
    runnexttick();
    runnexttick();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerTest, NegativeDelayFiresAtTheNextTickAndDoesNotStallOthers)
{
    TimerRecord* a = take();
    TimerRecord* b = take();
    // A delay below zero counts as already due, so it fires in the same pass as the zero delay and
    // ahead of it.
    tm_tset(-100000, record, 'n', a);
    tm_tset(0, record, 'z', b);
    runnexttick();
    EXPECT_EQ(fired, (std::vector<std::string>{"n", "z"}));
}

TEST_F(TimerTest, ANegativeDelayAloneFiresAtTheNextTick)
{
    TimerRecord* a = take();
    // The most negative delay, whose magnitude does not fit in 32 signed bits.
    tm_tset(INT32_MIN, record, 'n', a);
    runnexttick();
    EXPECT_EQ(fired, (std::vector<std::string>{"n"}));
    EXPECT_EQ(tm_queue.count, 0);
}

TEST_F(TimerTest, SecondsBeyondTheTickRangeStayInTheFuture)
{
    TimerRecord* a = take();
    // At 60 ticks a second the product is 3,000,000,000. Wrapped to 32 signed bits it would be
    // -1,294,967,296 and look overdue.
    tm_set(50000000, record, 'f', a); // 3e9 ticks: past INT32_MAX
    runnexttick();
    EXPECT_TRUE(fired.empty());
    // A result of 1 says the timer was still armed.
    EXPECT_EQ(tm_clear(a), 1u);
}

TimerRecord* selfrearm;
int selfcount;
void rearmonce(intptr_t)
{
    // Only the first call arms again, so a pass that picks up timers armed during it ends with a
    // count of 2.
    if (++selfcount == 1)
        tm_tset(0, rearmonce, 0, selfrearm);
}

TEST_F(TimerTest, CallbackRearmingItselfForNowFiresAgainInTheSamePass)
{
    selfrearm = take();
    selfcount = 0;
    tm_tset(0, rearmonce, 0, selfrearm);
    runnexttick();
    EXPECT_EQ(selfcount, 2);
}

void rearmforever(intptr_t)
{
    ++selfcount;
    tm_tset(0, rearmforever, 0, selfrearm);
}

TEST_F(TimerTest, CallbackRearmingForeverDoesNotHangThePass)
{
    selfrearm = take();
    selfcount = 0;
    tm_tset(0, rearmforever, 0, selfrearm);
    runnexttick();
    // The queue has a due timer whenever the callback returns, so the pass needs a limit of its
    // own. The test asks for more than one call and leaves the exact limit open.
    EXPECT_GT(selfcount, 1);
    tm_clear(selfrearm);
}

TEST_F(TimerTest, ClearAndFreeRules)
{
    TimerRecord* a = take();
    EXPECT_EQ(tm_clear(a), 0u);
    EXPECT_EQ(tm_tset(5, record, 'a', nullptr), -1);
    tm_tset(100, record, 'a', a);
    int before = tm_queue.count;
    // The refused free changes nothing: the record stays armed, and the clear that follows still
    // returns 1.
    EXPECT_EQ(tm_free(a), 0u) << "an armed record must not be freed";
    EXPECT_EQ(tm_clear(a), 1u);
    EXPECT_EQ(tm_queue.count, before - 1);
    EXPECT_EQ(tm_clear(a), 0u);
}

TEST_F(TimerTest, PoolKeepsAtMostThirty)
{
    std::vector<TimerRecord*> many;
    // Taken without the fixture, so the test frees them itself. All 40 frees succeed, but the pool
    // keeps 30 of the records.
    for (int i = 0; i < 40; i++)
        many.push_back(tm_alloc());
    for (TimerRecord* r : many)
        EXPECT_EQ(tm_free(r), 1u);
    EXPECT_EQ(tm_freeq.count, 30);
}

TEST_F(TimerTest, ClearForCancelsEveryTimerOfAnArgument)
{
    TimerRecord* a = take();
    TimerRecord* b = take();
    tm_tset(0, record, 'x', a);
    tm_tset(0, record, 'y', b);
    // Timers are matched by argument, not by record or callback, so b with its 'y' is untouched.
    tm_clearfor('x');
    runnexttick();
    EXPECT_EQ(fired, (std::vector<std::string>{"y"}));
}

} // namespace
