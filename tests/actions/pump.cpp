// The action pump and the interpreter: refusal and put-back, re-entry, edit-only
// sessions, session switches that move the queue, releases while a pass runs,
// and the interpreter's own classes.
#include "keysession.h"

#include "core/eventstate.h"
#include "menus/menus.h"
#include "terminal/vtservices.h"

namespace {

int refusals = 0;
std::vector<Action> seen;

// A processor that refuses the first `refusals` Actions it is handed.
int32_t refusing(Action a)
{
    if (refusals > 0) {
        refusals--;
        return -1;
    }
    seen.push_back(a);
    return 0;
}

int nested = 0;
int32_t reentering(Action a)
{
    seen.push_back(a);
    token_service(); // must return at once
    nested++;
    return 0;
}

SessionRecord* switchto = nullptr;
int32_t switching(Action a)
{
    seen.push_back(a);
    if (a.value == 's')
        getcontext(switchto);
    return 0;
}

int32_t releasing(Action a)
{
    seen.push_back(a);
    if (a.value == 'q')
        releaseconn(emdp, 0);
    return 0;
}

} // namespace

struct Pump : KeySession {
    void SetUp() override
    {
        KeySession::SetUp();
        seen.clear();
        refusals = 0;
        nested = 0;
    }
};

TEST_F(Pump, ARefusedActionComesFirstAgainOnTheNextPass)
{
    s->keyout.proctoken = refusing;
    queue({{' ', 'a'}, {' ', 'b'}});
    refusals = 1;
    token_service();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(s->queue.actionavail, 2u);
    token_service();
    EXPECT_EQ(values(seen), "ab");
}

TEST_F(Pump, AnEditOnlySessionDropsWhatItRefuses)
{
    s->kind = kConnEditOnly;
    s->keyout.proctoken = refusing;
    queue({{' ', 'a'}, {' ', 'b'}});
    refusals = 1;
    token_service();
    EXPECT_EQ(values(seen), "b");
}

TEST_F(Pump, ANestedPassDoesNothing)
{
    s->keyout.proctoken = reentering;
    queue({{' ', 'a'}, {' ', 'b'}});
    token_service();
    EXPECT_EQ(values(seen), "ab");
    EXPECT_EQ(nested, 2);
}

TEST_F(Pump, ASwitchMovesTheRestOfTheQueueUpToTheMarker)
{
    SessionRecord* first = s;
    SessionRecord* second = open();
    first->keyout.proctoken = switching;
    second->keyout.proctoken = switching;
    switchto = second;
    getcontext(first);
    queue({{' ', 's'}, {' ', '1'}, {'W', '}'}, {' ', '2'}});
    token_service();
    EXPECT_EQ(values(seen), "s21") << "the first session goes on after the marker, the second runs what moved";
    EXPECT_EQ(first->queue.actionavail, 0u);
}

TEST_F(Pump, ASwitchToASessionNotYetConnectedWaitsForItsConnectMacro)
{
    SessionRecord* first = s;
    SessionRecord* second = open();
    second->connected = 0;
    second->connectmacro = newhandle(4);
    first->keyout.proctoken = switching;
    switchto = second;
    getcontext(first);
    queue({{' ', 's'}, {' ', 'x'}});
    token_service();
    ASSERT_NE(second->tempmacro, nullptr);
    EXPECT_EQ(gethandlesize(second->tempmacro), 6u);
    EXPECT_EQ(second->queue.actionavail, 0u);
}

TEST_F(Pump, AnActionThatClosesItsSessionLeavesThePassSafe)
{
    SessionRecord* other = s;
    SessionRecord* closing = open();
    closing->keyout.proctoken = releasing;
    queue({{' ', 'q'}, {' ', 'z'}});
    // As from the receive path: a pass of the connections is running.
    holdreleases();
    token_service();
    EXPECT_EQ(values(seen), "q") << "nothing more runs for a closed session";
    EXPECT_EQ(invalidconn(closing), 0) << "released only when the outer pass ends";
    unholdreleases();
    EXPECT_NE(invalidconn(closing), 0);
    EXPECT_EQ(conncount, 1);
    EXPECT_EQ(conns[0], other);
}

TEST_F(Pump, RecordedLiteralsPauseTheSession)
{
    tokenrecording = 1;
    queue({{' ', 'a'}, {' ', 'b'}});
    token_service();
    EXPECT_EQ(take(), "a");
    EXPECT_EQ(s->queue.actionpause, 1);
    resumetokens(intptr_t(s));
    s->queue.recordkeysonly = 1;
    token_service();
    EXPECT_EQ(take(), "b");
    tokenrecording = 0;
}

TEST_F(Pump, AnAwaitStopsThePumpUnlessTheTableRunsOn)
{
    queue({{' ', 'a'}});
    s->queue.looplevel = 1;
    s->queue.loopawait[1] = 1;
    token_service();
    EXPECT_EQ(take(), "");
    s->queue.matchrunon = 1;
    token_service();
    EXPECT_EQ(take(), "a");
    s->queue.looplevel = 0;
    s->queue.loopawait[1] = 0;
}

TEST_F(Pump, TheTransportIsFlushedOncePerSessionPerPass)
{
    queue({{' ', 'a'}, {' ', 'b'}, {' ', 'c'}});
    token_service();
    EXPECT_EQ(take(), "abc");
    EXPECT_EQ(flushes, 1);
}

TEST_F(Pump, TheInterpretersOwnClasses)
{
    // A disabled Action does nothing, also a menu class.
    tokenoff[' ' * 256 + 'x'] = 1;
    queue({{' ', 'x'}, {' ', 'y'}});
    token_service();
    EXPECT_EQ(take(), "y");
    // ('-','-') ... ('-','-') disables what it lists, ('-', c) a whole class.
    queue({{'-', '-'}, {' ', 'p'}, {'-', 'C'}, {'-', '-'}, {' ', 'p'}, {' ', 'q'}});
    token_service();
    EXPECT_EQ(take(), "q");
    EXPECT_EQ(tokenoff['C' * 256 + 'W'], 1);
    // A comment is read and dropped; the pause after it happens.
    queue({{'"', '"'}, {' ', 'n'}, {' ', 'o'}, {' ', 0}, {'D', 1}, {' ', 'r'}});
    token_service();
    EXPECT_EQ(take(), "");
    EXPECT_EQ(s->queue.actionpause, 1);
    resumetokens(intptr_t(s));
    token_service();
    EXPECT_EQ(take(), "r");
    // A variable set from text, sent with '$'.
    queue({{'G', 7}, {' ', 'h'}, {' ', 'i'}, {' ', 0}, {'$', 7}});
    token_service();
    EXPECT_EQ(take(), "hi");
    // The meta prefix sets bit 7 of the next literal.
    s->term.keys.metapending = 1;
    queue({{' ', 'a'}});
    token_service();
    EXPECT_EQ(take(), "\xe1");
    // A class that does not exist, and ('Y', n) outside a character session, are reported and consumed.
    s->keyout.proctoken = stdtoken;
    queue({{0xB0, 1}, {'Y', 3}, {'H', 1}, {'w', 0}});
    token_service();
    EXPECT_EQ(s->queue.actionavail, 0u);
    EXPECT_EQ(s->queue.macroerror, -1);
    // Local editing: every Action goes to the interpreter.
    s->keyout.proctoken = proc_token;
    s->term.keys.localedit = 1;
    queue({{' ', 'l'}});
    token_service();
    EXPECT_EQ(take(), "");
    s->term.keys.localedit = 0;
}

TEST_F(Pump, MenuClassesRunWithTheirModifiersOrDisable)
{
    static int dummy;
    menu[5] = reinterpret_cast<MenuHandle>(&dummy);
    queue({{5, 67}});
    token_service();
    EXPECT_EQ(myEvent.modifiers & (shiftKey | optionKey), shiftKey);
    queue({{5, 163}});
    token_service();
    EXPECT_EQ(myEvent.modifiers & (shiftKey | optionKey), shiftKey | optionKey);
    queue({{5, 192}});
    token_service();
    EXPECT_EQ(menudisabled[5], 1);
    menudisabled[5] = 0;
    menu[5] = nullptr;
    queue({{6, 1}}); // a menu that does not exist
    token_service();
    EXPECT_EQ(s->queue.actionavail, 0u);
}

TEST_F(Pump, EmbeddedDeliverySkipsWhatAnEarlierTryDelivered)
{
    s->keyout.proctoken = refusing;
    embeddedmacro = 1;
    embedfailure = 0;
    s->queue.embedseen = 0;
    EXPECT_EQ(putaction(' ', '1'), 0);
    EXPECT_EQ(putaction(' ', '2'), 0);
    refusals = 1;
    EXPECT_EQ(putaction(' ', '3'), -1);
    EXPECT_EQ(embedfailure, 1);
    // The retry: the first two were delivered already.
    embedfailure = 0;
    s->queue.embedseen = 0;
    EXPECT_EQ(putaction(' ', '1'), 0);
    EXPECT_EQ(putaction(' ', '2'), 0);
    EXPECT_EQ(putaction(' ', '3'), 0);
    embeddedmacro = 0;
    EXPECT_EQ(values(seen), "123");
    EXPECT_EQ(s->queue.actionavail, 0u) << "nothing was queued";
}

TEST_F(Pump, PastePacesItsLines)
{
    // A paste held by the session (as the interpreter feeds it) with a pause after each line.
    const uint8_t text[] = "l1\rl2\r";
    setpastehand(text, 6);
    s->settings.pastepause = 30;
    queue({{'E', 'v'}});
    token_service();
    EXPECT_EQ(take(), "l1\r");
    EXPECT_EQ(s->queue.actionpause, 1);
    token_service();
    EXPECT_EQ(take(), "") << "waits for the pause";
    resumetokens(intptr_t(s));
    token_service();
    EXPECT_EQ(take(), "l2\r");
    resumetokens(intptr_t(s));
    token_service();
    EXPECT_EQ(s->term.keys.pastehandle, nullptr);
    // With pastematch each next line waits for the host's echoed line feed.
    s->settings.pastepause = 0;
    s->settings.pastematch = 1;
    setpastehand(text, 6);
    queue({{'E', 'v'}});
    token_service();
    EXPECT_EQ(take(), "l1\r");
    vtpastelinedone();
    token_service();
    EXPECT_EQ(take(), "l2\r");
}
