/*
 * Checks the session list and the switching of context between sessions. The current session,
 * emdp, has its screen state in global variables, while the others keep theirs in the ctx of their
 * records. Switching with getcontext or SessionScope saves the globals to the session being left
 * and loads those of the one entered. makeconn appends a record and makes it current; releaseconn
 * unlists one, but keeps the last as a spare for the next makeconn. The timer cases check that
 * callbacks neither reach a released session nor leave the wrong one current.
 */
#include "core/session.h"
#include "core/timer.h"
#include "support/ticks.h"
#include "terminal/paint.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SessionTest : ::testing::Test {
    void TearDown() override
    {
        // releaseconn lowers conncount, which ends the loop. The last record stays behind as the
        // spare, so the first session of the next test may reuse it.
        while (conncount > 0)
            releaseconn(conns[conncount - 1], 0);
    }
    // makeconn returns only a status, so the new record is taken from emdp. The check is not
    // fatal: after a failure this returns whichever session was current before.
    SessionRecord* make()
    {
        EXPECT_EQ(makeconn(), 0);
        return emdp;
    }
};

TEST_F(SessionTest, MakeAppendsAndMakesCurrent)
{
    SessionRecord* a = make();
    SessionRecord* b = make();
    EXPECT_EQ(conncount, 2);
    EXPECT_EQ(conns[0], a);
    EXPECT_EQ(conns[1], b);
    EXPECT_EQ(emdp, b);
    // A session without a partner links to itself. releaseconn brings back the same state when a
    // partner goes away.
    EXPECT_EQ(b->target, b);
    EXPECT_EQ(b->sourcelink, b);
    EXPECT_EQ(b->docresfile[0], kClosedResFile);
    EXPECT_EQ(b->net.socket, -1);
    EXPECT_EQ(b->cursorredraw, 1);
    EXPECT_NE(b->pausetimer, nullptr);
    EXPECT_NE(b->starttlstimer, nullptr);
}

TEST_F(SessionTest, SwitchSavesAndRestoresTheContextGlobals)
{
    SessionRecord* a = make();
    // These writes belong to a because it is current. The next make has to save them to a before
    // it loads the zeros of b.
    xpos = 5;
    ypos = 7;
    attrib = 0x21;
    vtmode = 3;
    charsetGR = 2;
    SessionRecord* b = make();
    EXPECT_EQ(xpos, 0) << "a new record starts with a zero context";
    xpos = 11;
    attrib = 0x40;
    getcontext(a);
    EXPECT_EQ(xpos, 5);
    EXPECT_EQ(ypos, 7);
    EXPECT_EQ(attrib, 0x21);
    EXPECT_EQ(vtmode, 3);
    EXPECT_EQ(charsetGR, 2);
    getcontext(b);
    EXPECT_EQ(xpos, 11);
    EXPECT_EQ(attrib, 0x40);
}

TEST_F(SessionTest, GetcontextOnCurrentSavesNothingAndStrangersAreIgnored)
{
    SessionRecord* a = make();
    xpos = 3;
    getcontext(a);
    EXPECT_EQ(xpos, 3);
    // The global holds 3 while the record still holds 0. The ctx of the current session is out of
    // date until a switch away, so current values must be read from the globals.
    EXPECT_EQ(a->ctx.xpos, 0) << "switching to itself does not save";
    // A record on the stack that was never entered in conns; getcontext must refuse it and leave
    // both emdp and the globals alone.
    SessionRecord stranger{};
    getcontext(&stranger);
    getcontext(nullptr);
    EXPECT_EQ(emdp, a);
    EXPECT_EQ(xpos, 3);
    EXPECT_EQ(invalidconn(&stranger), -1);
    EXPECT_EQ(invalidconn(nullptr), -1);
    EXPECT_EQ(invalidconn(a), 0);
}

TEST_F(SessionTest, ScopeRunsWithTheWholeContextOfAnotherSession)
{
    SessionRecord* a = make();
    wrap_around = 1;
    xpos = 9;
    SessionRecord* b = make();
    wrap_around = 0;
    {
        // Entering saves the globals of b and loads those of a, and leaving does the reverse. The
        // 12 written inside therefore ends in a->ctx.xpos, and b gets its own 0 back.
        SessionScope in(a);
        EXPECT_EQ(emdp, a);
        EXPECT_EQ(wrap_around, 1);
        EXPECT_EQ(xpos, 9);
        xpos = 12; // work done for a stays with a
    }
    EXPECT_EQ(emdp, b);
    EXPECT_EQ(wrap_around, 0);
    EXPECT_EQ(xpos, 0);
    EXPECT_EQ(a->ctx.xpos, 12);
    // Unlike getcontext, a scope accepts a record that is not in conns and loads its ctx as it
    // stands.
    SessionRecord unlisted{};
    unlisted.ctx.xpos = 4;
    {
        SessionScope in(&unlisted);
        EXPECT_EQ(emdp, &unlisted);
        EXPECT_EQ(xpos, 4);
    }
    EXPECT_EQ(emdp, b);
    EXPECT_EQ(xpos, 0);
}

TEST_F(SessionTest, ReleasingTheLastKeepsASpareThatIsReused)
{
    SessionRecord* a = make();
    // Noted before the release, because reuse zeroes the record and yet must carry these four
    // timers and the queue handle over.
    TimerRecord* t[4] = {a->pausetimer, a->matchtimer, a->keepalivetimer, a->starttlstimer};
    Handle q = a->queue.actionring;
    a->kind = kConnTelnet;
    a->collapsed = 1;
    keydp = a;
    EXPECT_EQ(releaseconn(a, 0), 0);
    EXPECT_EQ(conncount, 0);
    EXPECT_EQ(connavailable, 1);
    EXPECT_EQ(keydp, nullptr);
    EXPECT_EQ(emdp, a) << "the spare stays current";
    EXPECT_EQ(a->kind, kConnEditOnly);
    // The record is still in memory and still current, but it is no longer listed. Validity goes
    // by the list, not by emdp.
    EXPECT_EQ(invalidconn(a), -1);
    SessionRecord* b = make();
    EXPECT_EQ(b, a);
    EXPECT_EQ(connavailable, 0);
    EXPECT_EQ(b->collapsed, 0) << "the reused record is zeroed";
    EXPECT_EQ(b->kind, 0);
    EXPECT_EQ(b->pausetimer, t[0]);
    EXPECT_EQ(b->matchtimer, t[1]);
    EXPECT_EQ(b->keepalivetimer, t[2]);
    EXPECT_EQ(b->starttlstimer, t[3]);
    EXPECT_EQ(b->queue.actionring, q);
}

TEST_F(SessionTest, ReleaseTurnsLinksToTheReleasedSessionIntoSelfLinks)
{
    SessionRecord* a = make();
    SessionRecord* b = make();
    SessionRecord* c = make();
    a->target = b;
    c->sourcelink = b;
    EXPECT_EQ(releaseconn(b, 0), 0);
    EXPECT_EQ(a->target, a);
    EXPECT_EQ(c->sourcelink, c);
    EXPECT_EQ(conncount, 2);
    EXPECT_EQ(conns[0], a);
    EXPECT_EQ(conns[1], c);
    EXPECT_EQ(releaseconn(b, 0), -1) << "a released pointer is refused";
    EXPECT_EQ(releaseconn(nullptr, 0), -1);
}

TEST_F(SessionTest, ReleasingTheCurrentSessionMakesTheFirstCurrent)
{
    SessionRecord* a = make();
    xpos = 9;
    SessionRecord* b = make();
    EXPECT_EQ(releaseconn(b, 0), 0);
    EXPECT_EQ(emdp, a);
    // The 9 was saved to a when b was made. Releasing b has to load it again, not merely move
    // emdp.
    EXPECT_EQ(xpos, 9);
}

TEST_F(SessionTest, TheSessionLimitIsRefusedAtOnce)
{
    for (int i = 0; i < kMaxSessions; i++)
        ASSERT_EQ(makeconn(), 0) << i;
    SessionRecord* last = emdp;
    EXPECT_EQ(makeconn(), -1);
    EXPECT_EQ(conncount, kMaxSessions);
    // The refusal comes before any switch, so the current session is the same as before the call.
    EXPECT_EQ(emdp, last);
}

int stalefired;
void stalecallback(intptr_t arg)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(arg);
    // This check cannot tell a released session from a successor at the same address, so a timer
    // left armed would be counted here. Releasing a session therefore has to cancel the timers
    // that name it.
    if (invalidconn(s) == 0)
        stalefired++;
}

TEST_F(SessionTest, ATimerNamingAReleasedSessionNeverFiresForItsSuccessor)
{
    // A timer outside the record (like the click timers) holds the session.
    TimerRecord* r = tm_alloc();
    SessionRecord* a = make();
    // Two timers carry the address of a: one the record knows nothing about, and one of its own.
    // Both must be gone after the release.
    tm_tset(0, stalecallback, intptr_t(a), r);
    tm_tset(0, stalecallback, intptr_t(a), a->keepalivetimer);
    releaseconn(a, 0);
    SessionRecord* b = make(); // the spare: same address as the released session
    ASSERT_EQ(b, a);
    stalefired = 0;
    // A zero delay falls due at the next tick. Without the wait, a pass that fired nothing would
    // prove nothing.
    waitnexttick();
    tm_main();
    EXPECT_EQ(stalefired, 0);
    tm_free(r);
}

SessionRecord* switchtarget;
void switchaway(intptr_t)
{
    getcontext(switchtarget);
    // Lands in the context of switchtarget, which the line above made current.
    xpos = 42;
}

TEST_F(SessionTest, ATimerThatSwitchesSessionsHasTheCallersSessionPutBack)
{
    SessionRecord* a = make();
    SessionRecord* b = make();
    xpos = 7;
    switchtarget = a;
    TimerRecord* r = tm_alloc();
    tm_tset(0, switchaway, 0, r);
    waitnexttick();
    // The callback leaves session a current with xpos 42. The pass must save that to a and load b
    // again with its 7.
    tm_main();
    EXPECT_EQ(emdp, b);
    EXPECT_EQ(xpos, 7);
    EXPECT_EQ(a->ctx.xpos, 42) << "the callback's work stays with its session";
    tm_free(r);
}

TEST_F(SessionTest, SetappfilenameCopiesTheName)
{
    SessionRecord* a = make();
    EXPECT_EQ(setappfilename(), -1);
    // The name is a counted string: a length byte of 5 and five letters, six bytes in all.
    a->name = newhandlefrom("\x05hello", 6);
    EXPECT_EQ(setappfilename(), 0);
    EXPECT_EQ(a->namecopy[0], 5);
    EXPECT_EQ(std::memcmp(a->namecopy + 1, "hello", 5), 0);
    disposehandle(a->name);
    // The length byte claims 255 characters, but the handle holds 6 bytes. The copy is bounded by
    // the handle, which leaves 6 - 1 = 5.
    a->name = newhandlefrom("\xFFshort", 6); // a length byte that lies
    EXPECT_EQ(setappfilename(), 0);
    EXPECT_EQ(a->namecopy[0], 5);
    disposehandle(a->name);
    // Cleared so that the release in TearDown does not find a handle already disposed of.
    a->name = nullptr;
}

// Every context global, written from a seed and compared back, so a global
// left out of the save or the load shows up by name.
template <typename T>
T* fakeptr(uintptr_t seed)
{
    // The result is compared but never dereferenced. Steps of 16 keep the pointers distinct: seed
    // 11 gives 0x100B0.
    return reinterpret_cast<T*>(0x10000 + seed * 16);
}

// The lambdas capture nothing, so they convert to plain function pointers and the table needs no
// objects behind it.
struct ContextField {
    const char* name;
    void (*set)(unsigned seed);
    bool (*holds)(unsigned seed);
};

// Adding 1 keeps the value from being zero at seed 0, so a global that was merely reset cannot
// pass as restored. The cast is the same when setting and comparing, so narrow types agree.
#define CTX_INT(g)                                                                                         \
    {                                                                                                      \
#g, [](unsigned k) { g = decltype(g)(k + 1); }, [](unsigned k) { return g == decltype(g)(k + 1); } \
    }
#define CTX_PTR(g, T)                                                                                    \
    {                                                                                                    \
#g, [](unsigned k) { g = fakeptr<T>(k + 1); }, [](unsigned k) { return g == fakeptr<T>(k + 1); } \
    }

// A new context global needs a row here, or its loss in a switch goes unnoticed.
const ContextField contextfields[] = {
    CTX_INT(xpos),
    CTX_INT(ypos),
    CTX_INT(modflg),
    CTX_INT(clrflg),
    CTX_PTR(translateinput, uint8_t),
    CTX_PTR(translateoutput, uint8_t),
    CTX_INT(mode),
    CTX_PTR(charp, uint8_t),
    CTX_PTR(attrp, uint16_t),
    CTX_INT(inserton),
    CTX_INT(attrib),
    CTX_INT(vtattrsize),
    CTX_INT(wrap_around),
    CTX_INT(linelength),
    CTX_INT(lastcol),
    CTX_INT(vtmode),
    CTX_INT(wrapped),
    CTX_PTR(argp, int32_t),
    CTX_INT(charsetGL),
    CTX_INT(charsetGR),
    CTX_INT(cmdstate),
    CTX_PTR(scr_map, uint8_t),
    CTX_PTR(smap_end, uint8_t),
    CTX_PTR(current_attr, uint16_t),
    CTX_PTR(cursor_ptr, uint8_t),
    CTX_PTR(firstp, uint8_t),
    CTX_INT(ibmnull),
};

void setallcontext(unsigned base)
{
    // Each field gets the next seed, so two globals swapped in the save or the load are caught as
    // well. expectallcontext must count in the same order.
    unsigned k = base;
    for (const ContextField& f : contextfields)
        f.set(k++);
}

void expectallcontext(unsigned base, const char* when)
{
    unsigned k = base;
    for (const ContextField& f : contextfields)
        EXPECT_TRUE(f.holds(k++)) << f.name << " " << when;
}

TEST_F(SessionTest, EveryContextGlobalSurvivesASwitchAway)
{
    SessionRecord* a = make();
    // With 27 fields, base 10 gives seeds 10 to 36 and base 100 gives 100 to 126. The ranges do
    // not meet, so a value left over from the other session is seen.
    setallcontext(10);
    SessionRecord* b = make();
    setallcontext(100);
    getcontext(a);
    expectallcontext(10, "after switching back to the first session");
    getcontext(b);
    expectallcontext(100, "after switching back to the second session");
}

TEST_F(SessionTest, ThreeTwoSeventySessionsMarkTheirNullCodeInTheSkipTable)
{
    SessionRecord* text = make();
    ibmnull = 0;
    SessionRecord* ibm = make();
    ibm->ibm3270mode = 1;
    ibmnull = 0x40;
    // The 3270 session is left and entered again, so that the mark tested below comes from a
    // switch and not from the assignments above.
    getcontext(text);
    getcontext(ibm);
    EXPECT_EQ(ibmnull, 0x40);
    EXPECT_EQ(skiparr[0x40], 1) << "a 3270 session's null code is skipped by the painter";
    getcontext(text);
    // The skip table is shared by the sessions, so a mark left behind would carry over into this
    // one.
    EXPECT_EQ(skiparr[0x40], 0) << "switching to a character session unmarks it";
    EXPECT_EQ(skiparr[0], 0) << "a character session marks nothing";
}

} // namespace
