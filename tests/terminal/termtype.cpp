// Terminal types: the type chosen from the allowed list, the TTYPE walk
// through it, the emulator and key handlers each type installs, and entering
// or leaving 3270 mode.
#include "telnet/tnsession.h"

#include "terminal/h19.h"
#include "terminal/terminal.h"
#include "terminal/termtype.h"
#include "tn3270/tn3270.h"
#include "actions/actions.h"
#include "telnet/services.h"
#include "terminal/keyout.h"

namespace {

// These tests set a terminal type in different ways and read back what the session became.
// gettermtype picks from the allowed list, TTYPE requests arrive as raw host bytes through feed,
// and settermtype is called directly. allowonly shapes the barred list that both the choice and
// the TTYPE walk depend on, and ttypeis builds the reply expected from takesent. Tests that need a
// second fresh session call TearDown and SetUp by hand halfway through.
template <size_t N>
std::string B(const char (&s)[N])
{
    // N counts the literal's closing null, so N - 1 drops it but keeps embedded nulls such as the
    // \x00 in ttypeis, where a plain const char* conversion would stop.
    return std::string(s, N - 1);
}

// Bars every type except those listed.
void allowonly(SessionRecord* s, std::initializer_list<int> allowed)
{
    // The array is inverted: 1 bars a type and 0 allows it. Barring all entries first makes the
    // result independent of the defaults and of an earlier call.
    for (auto& b : s->settings.termtypesbarred)
        b = 1;
    for (int t : allowed)
        s->settings.termtypesbarred[t] = 0;
}

// The reply a host should see: option 0x18 is TTYPE, and the 0 after it means IS. The name goes in
// as given, so a caller must double any 0xff itself.
std::string ttypeis(const std::string& name)
{
    return B(IAC SB "\x18\x00") + name + B(IAC SE);
}

// The host's request: the same option followed by 1, SEND.
const std::string ttypesend = B(IAC SB "\x18\x01" IAC SE);

TEST_F(TelnetSession, FirstAllowedTypeIsChosen)
{
    struct Case {
        std::initializer_list<int> allowed;
        int16_t type;
    } cases[] = {
        {{0, 1, 2, 3, 4, 5, 6}, 0},
        {{1, 5}, 5}, // 3278 is never chosen this way
        {{7}, 0},    // the eighth entry counts as the first type
        {{}, 4},     // none allowed
        {{2, 3}, 2},
    };
    for (const Case& c : cases) {
        allowonly(s, c.allowed);
        s->ibm3270mode = 0;
        gettermtype();
        EXPECT_EQ(s->term.termtype, c.type);
        EXPECT_EQ(s->telnet.typesettled, 1);
    }
}

TEST_F(TelnetSession, EachTypeInstallsItsInterpreter)
{
    // One session runs all rows, so a row also shows that the previous type's state is replaced:
    // type 3 after type 2 brings vt100str back, and 9 after 6 clears pcansi and scoflags. Requests
    // outside the list, 9 and -3, end as type 4.
    givescreen();
    struct Case {
        int16_t asked, type;
        bool h19;
        uint16_t pcansi, scoflags;
    } cases[] = {
        {0, 0, false, 0, 0}, {2, 2, true, 0, 0},     {3, 3, false, 0, 0}, {4, 4, false, 0, 0},
        {5, 5, false, 1, 0}, {6, 6, false, 1, 0x10}, {9, 4, false, 0, 0}, {-3, 4, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        settermtype(c.asked);
        EXPECT_EQ(s->term.termtype, c.type);
        EXPECT_EQ(s->term.input.str, c.h19 ? h19str : vt100str);
        EXPECT_EQ(mode, c.h19 ? uint16_t(kH19Ground) : kModeVt);
        EXPECT_EQ(s->term.pcansi, c.pcansi);
        EXPECT_EQ(s->term.scoflags, c.scoflags);
        EXPECT_EQ(s->term.screen.screenrows, 24) << "the window keeps its size unless the type may set it";
    }
}

TEST_F(TelnetSession, TypeSetsTheWindowOnlyWhereAllowed)
{
    givescreen(30, 100);
    // With this flag set, type 6 turns the 30 x 100 window into 25 x 80, and type 0 then makes it
    // 24 rows.
    s->telnet.typesetswindow = 1;
    settermtype(6);
    EXPECT_EQ(s->term.screen.screenrows, 25);
    EXPECT_EQ(linelength, 80);
    settermtype(0);
    EXPECT_EQ(s->term.screen.screenrows, 24);

    // A shell's screen is never resized, and 3278 becomes the third VT type there.
    TearDown();
    // The shell half must not inherit the 24-row screen left by type 0. The framework's own
    // TearDown later ends this second session.
    SetUp();
    s->kind = kConnShell;
    givescreen(30, 100);
    s->telnet.typesetswindow = 1;
    settermtype(1);
    EXPECT_EQ(s->term.termtype, 4);
    EXPECT_EQ(s->term.screen.screenrows, 30);
    EXPECT_EQ(linelength, 100);
}

TEST_F(TelnetSession, TtypeWalksTheAllowedTypesThenStartsAgain)
{
    // With two types allowed, the last name is sent twice to mark the end of the list, and the
    // next request starts over: 0, 4, 4, 0, 4.
    allowonly(s, {0, 4});
    std::vector<std::string> answers;
    for (int i = 0; i < 5; i++) {
        feed(ttypesend);
        answers.push_back(takesent());
    }
    EXPECT_EQ(answers,
              (std::vector<std::string>{ttypeis("vt100"), ttypeis("vt220"), ttypeis("vt220"), ttypeis("vt100"),
                                        ttypeis("vt220")}));
}

TEST_F(TelnetSession, TtypeAnswerSwitchesTheEmulator)
{
    givescreen();
    allowonly(s, {2});
    // No settermtype call is made here: answering the request is itself what installs the H19
    // interpreter.
    feed(ttypesend);
    EXPECT_EQ(takesent(), ttypeis("h19"));
    EXPECT_EQ(s->term.input.str, h19str);
    EXPECT_EQ(mode, kH19Ground);
}

TEST_F(TelnetSession, TtypeOfA3278NamesItsModel)
{
    allowonly(s, {1});
    // The index is not the model number: 2 is sent as model 5 and 0 as model 2. The -E suffix
    // follows ibm_extended.
    s->ibmmodelindex = 2;
    s->settings.ibm_extended = 1;
    feed(ttypesend);
    EXPECT_EQ(takesent(), ttypeis("IBM-3278-5-E"));
    s->settings.ibm_extended = 0;
    s->ibmmodelindex = 0;
    feed(ttypesend);
    EXPECT_EQ(takesent(), ttypeis("IBM-3278-2"));
}

TEST_F(TelnetSession, OwnTerminalTypeTextIsSentWithItsIacDoubled)
{
    const char own[] = "my\xffterm";
    // sizeof includes the closing null, yet the expected reply ends at the last letter. The 0xff
    // inside must go out twice, or the receiver would take it as the start of a telnet command.
    s->settings.termtypestring = newhandlefrom(own, sizeof own);
    for (int i = 0; i < 3; i++) {
        feed(ttypesend);
        EXPECT_EQ(hexof(takesent()), hexof(ttypeis(B("my\xff\xffterm")))) << "the same text every time";
    }
    // A text with printf directives is sent as it stands.
    disposehandle(s->settings.termtypestring);
    const char directives[] = "%s%n%x";
    s->settings.termtypestring = newhandlefrom(directives, sizeof directives);
    feed(ttypesend);
    EXPECT_EQ(takesent(), ttypeis("%s%n%x"));
}

TEST_F(TelnetSession, TtypeAfterTheTypeSettledStartsAgainUnlessSetUpOnConnect)
{
    allowonly(s, {0, 3, 4});
    feed("data"); // settles type 0
    ASSERT_EQ(s->telnet.typesettled, 1);
    // A request that comes after the type settled clears typesettled and answers with type 0 again
    // instead of moving on to type 3.
    feed(ttypesend);
    EXPECT_EQ(takesent(), ttypeis("vt100")) << "the walk starts from the first type";
    EXPECT_EQ(s->telnet.typesettled, 0);

    TearDown();
    SetUp();
    allowonly(s, {0, 3, 4});
    // Types 0 and 4 are allowed too, but with forceconn set the type installed by settermtype is
    // repeated and no walk takes place.
    s->settings.forceconn = 1;
    settermtype(3);
    for (int i = 0; i < 2; i++) {
        feed(ttypesend);
        EXPECT_EQ(takesent(), ttypeis("vt102")) << "a type set on connect stays the answer";
    }
}

TEST_F(TelnetSession, ResetLeavesTheFirstVtTypeWithCharacterKeys)
{
    givescreen();
    // Starting from type 2 means that the interpreter, mode and type checked below must all have
    // been changed by termreset.
    settermtype(2);
    feed("\x1b"
         "Y"
         "%%"); // cursor addressing in the H19 interpreter
    termreset();
    EXPECT_EQ(s->term.termtype, 0);
    EXPECT_EQ(s->term.input.str, vt100str);
    EXPECT_EQ(mode, kModeVt);
    EXPECT_EQ(s->keyout.proctoken, proc_token);
    EXPECT_EQ(s->keyout.sendchar, asciisendchar);
}

TEST_F(TelnetSession, KeyHandlersFollowTheMode)
{
    ibmmode(1);
    EXPECT_EQ(s->keyout.proctoken, ibmproc_token);
    EXPECT_EQ(s->keyout.sendchar, ibmsendchar);
    ibmmode(0);
    EXPECT_EQ(s->keyout.proctoken, proc_token);
    s->kind = kConnEditOnly;
    ibmmode(1);
    EXPECT_EQ(s->keyout.proctoken, stdtoken) << "an edit-only session always keeps its own set";
    EXPECT_EQ(s->keyout.sendchar, asciisendchar);
}

TEST_F(TelnetSession, ThreeTwoSeventyNeedsTypeEorAndBinary)
{
    // Type and EOR stay in place for the whole test, so telnetbinary alone decides: 2 keeps the
    // session out of 3270 mode and 1 lets it in.
    s->term.termtype = 1;
    s->telnet.eorflag = 1;
    s->settings.telnetbinary = 2;
    EXPECT_EQ(ibmtest(), 0);
    EXPECT_EQ(s->ibm3270mode, 0);
    // All three agreed: the 3270 screen is made and 3270 keys take over, the
    // keyboard locked until the host's first write restores it.
    s->settings.telnetbinary = 1;
    EXPECT_EQ(ibmtest(), 1);
    EXPECT_EQ(s->ibm3270mode, 1);
    EXPECT_NE(s->ibm, nullptr);
    EXPECT_EQ(s->keyout.proctoken, ibmproc_token);
    EXPECT_TRUE(s->term.statusflags & kStatusKeyLock);
    // Binary withdrawn: the session leaves 3270 mode.
    s->settings.telnetbinary = 2;
    // ibmtest switches in both directions: it returns the resulting mode and also puts the
    // ordinary token handler back.
    EXPECT_EQ(ibmtest(), 0);
    EXPECT_EQ(s->ibm3270mode, 0);
    EXPECT_EQ(s->keyout.proctoken, proc_token);
}

} // namespace
