// Awaited strings: one string given as literals after ('Z', n), the table of
// ('z', n), timeouts, flushes, and what the interpreter shows to the wait.
#include "macrosession.h"

namespace {

struct Await : MacroSession {
    // ('Z', timeout), the awaited text, then ('C','I') (no effect) as the marker that runs after it.
    void awaitthen(const std::string& text, uint8_t timeout = 255)
    {
        queue({{'Z', timeout}});
        queuetext(text);
        queue({{'C', 'I'}});
        token_service();
    }
    bool markerran() const { return commands().find("!CI") != std::string::npos; }
};

} // namespace

TEST_F(Await, SingleStringByTheByte)
{
    struct Case {
        const char* awaited;
        std::vector<std::string> chunks;
        bool completes;
    } cases[] = {
        {"login:", {"logi", "login:"}, true}, // the second l restarts the comparison
        {"login:", {"lo", "gin", ":"}, true}, // split across chunks
        {"aab", {"aaab"}, false},             // no restart inside what had matched
        {"aab", {"aaab", "aab"}, true},
        {"\xE9t\xE9", {"\xE9t\xE9"}, true}, // bytes above 0x7F
        {"ok", {"o", "x", "ok"}, true},
        {"ok", {"OK"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.awaited);
        flushactions();
        seen.clear();
        awaitthen(c.awaited);
        ASSERT_TRUE(awaiting(s));
        EXPECT_FALSE(markerran());
        for (const std::string& chunk : c.chunks)
            feed(chunk);
        token_service();
        EXPECT_EQ(markerran(), c.completes);
        EXPECT_EQ(awaiting(s), !c.completes);
        EXPECT_EQ(typed(), ""); // the awaited literals are never typed
    }
}

TEST_F(Await, EmptyStringEndsAtTheFirstByte)
{
    awaitthen("", 5);
    EXPECT_TRUE(awaiting(s));
    feed("x");
    token_service();
    EXPECT_TRUE(markerran());
    EXPECT_EQ(s->matchtimer->serial, 0u); // the timeout is disarmed
}

TEST_F(Await, OnlyShownBytesAreCompared)
{
    // An attribute change inside the word is not shown, so the word still arrives.
    awaitthen("login:");
    feed("log\x1b[1min:");
    token_service();
    EXPECT_TRUE(markerran());

    // The text of a title sequence is never shown, so it does not complete the wait.
    seen.clear();
    awaitthen("login:");
    feed("\x1b]0;login:\x07");
    token_service();
    EXPECT_FALSE(markerran());
    feed("login:");
    token_service();
    EXPECT_TRUE(markerran());
}

TEST_F(Await, TimeoutSkipsTheStringAndSetsTheErrorWord)
{
    s->queue.macroerror = 0;
    awaitthen("never", 1);
    queuetext("after");
    ASSERT_TRUE(rununtil([&] { return markerran(); }));
    EXPECT_EQ(s->queue.macroerror, 1);
    EXPECT_FALSE(awaiting(s));
    EXPECT_EQ(s->queue.looplevel, 0u);
    EXPECT_EQ(typed(), "after");
    EXPECT_EQ(take(), "after");
}

TEST_F(Await, TimeoutThenErrorTestStopsTheMacro)
{
    awaitthen("Password:", 1);
    queue({{'p', '?'}});
    queue({{' ', 0}}); // an empty prompt: stop when the wait failed
    queuetext("secret\r");
    ASSERT_TRUE(rununtil([&] { return markerran() && s->queue.actionavail == 0; }));
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(take(), "");
}

TEST_F(Await, FlushLeavesNothingAwaiting)
{
    awaitthen("prompt");
    flushactions();
    EXPECT_FALSE(awaiting(s));
    EXPECT_EQ(s->queue.macroerror, 1);
    queue({{'L', 2}});
    queuetext("x");
    queue({{'L', 0}});
    token_service();
    EXPECT_EQ(take(), "xx");
}

TEST_F(Await, TableRunsEachEntryAndStays)
{
    // ok -> 'a' typed; err -> 'b' typed; a one-byte entry ! -> 'c'.
    queue({{'z', 255}});
    queuetext("ok");
    queue({{'C', 'M'}, {' ', 'a'}, {'z', 0}});
    queuetext("err");
    queue({{'C', 'S'}, {' ', 'b'}, {'z', 0}, {' ', '!'}, {'C', 'S'}, {' ', 'c'}, {'Z', 0}});
    queuetext("after");
    token_service();
    EXPECT_TRUE(hasmatchtab(s));
    EXPECT_EQ(take(), ""); // ('Z', 0): the pump waits for an entry
    feed("xxok");
    token_service();
    EXPECT_EQ(take(), "\xE1"); // ('C','M') set the high bit of the next literal
    feed("no err");
    token_service();
    EXPECT_EQ(take(), "b");
    feed("!!");
    token_service();
    EXPECT_EQ(take(), "cc");
    feed("ok");
    token_service();
    EXPECT_EQ(take(), "\xE1");
    EXPECT_TRUE(hasmatchtab(s));
}

TEST_F(Await, TableWithRunOnLetsTheMacroGoOn)
{
    queue({{'z', 255}});
    queuetext("ok");
    queue({{'C', 'I'}, {' ', 'a'}, {'Z', 1}});
    queuetext("go");
    token_service();
    EXPECT_EQ(take(), "go");
    feed("ok");
    token_service();
    EXPECT_EQ(take(), "a");
    // The break frees the table.
    queue({{'l', 1}});
    token_service();
    EXPECT_FALSE(hasmatchtab(s));
    EXPECT_FALSE(awaiting(s));
}

TEST_F(Await, TableTimeoutFreesIt)
{
    queue({{'z', 1}});
    queuetext("never");
    queue({{' ', 'a'}, {'Z', 0}});
    token_service();
    ASSERT_TRUE(hasmatchtab(s));
    ASSERT_TRUE(rununtil([&] { return !hasmatchtab(s); }));
    EXPECT_EQ(s->queue.macroerror, 1);
    EXPECT_FALSE(awaiting(s));
}

TEST_F(Await, TableHoldsSixtyFourEntries)
{
    queue({{'z', 255}});
    for (int i = 0; i < 70; i++) {
        if (i)
            queue({{'z', 0}});
        queue({{' ', uint8_t('A' + i % 26)}, {' ', uint8_t('0' + i / 26)}, {'C', 'I'}, {' ', uint8_t('a' + i % 26)}});
    }
    queue({{'Z', 0}});
    queuetext("after");
    token_service();
    ASSERT_TRUE(hasmatchtab(s));
    EXPECT_NE(std::string(s->term.line25.line25text).find("64"), std::string::npos);
    // Entry 64 (L2l) was kept and types its 'l'; entry 65 (M2m) was dropped.
    feed("L2");
    token_service();
    EXPECT_EQ(take(), "l");
    feed("M2");
    token_service();
    EXPECT_EQ(take(), "");
}

TEST_F(Await, AWaitInsideAHostMacroKeepsItsOrigin)
{
    // Looking ahead past the string puts the next Action back as the host's.
    putactionfor(s, 'Z', 255, kOriginHost);
    putactionfor(s, ' ', 'a', kOriginHost);
    putactionfor(s, 'C', 'I', kOriginHost);
    token_service();
    feed("a");
    token_service();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().a.cls, 'C');
    EXPECT_EQ(seen.back().origin, kOriginHost);
}
