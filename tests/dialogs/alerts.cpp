// Alerts and questions driven by synthetic input: their items, results,
// filters, the one-alert guard, and the program's services under them.
#include "answer.h"

#include "config/globalconfig.h"
#include "core/connect.h"
#include "core/mainloop.h"
#include "config/sessionconfig.h"
#include "core/session.h"
#include "core/timer.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/sound.h"
#include "terminal/terminal.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace answer;

namespace {

using Alerts = AppResources;

// Calls the alert and question functions and answers the dialogs they put up from a list of
// actions. A call such as error or querytext does not return until its dialog ends, so the Answers
// object must exist before the call. Its actions run from inside the modal loop, where they feed
// keys and clicks or read items into variables that the test checks afterwards; shownmessage is
// the one that several tests share. The Closing tests add a session and two menus for the
// questions asked about a session.
std::string shownmessage;
// The item is read before then runs, since then may answer the dialog and end it. Both are
// captured by value because the action outlives this call.
Act readmessage(int16_t item, Act then)
{
    return [item, then](WindowPtr d) {
        shownmessage = itemtext(d, item);
        then(d);
    };
}

} // namespace

TEST_F(Alerts, ErrorShowsACopyClippedAt255)
{
    // A Pascal string keeps its length in one byte, so 300 characters become 255 in the item,
    // while the caller's buffer must still hold 300.
    std::string longtext(300, 'x');
    char buffer[400];
    std::strcpy(buffer, longtext.c_str());
    Answers a({readmessage(2, returnkey())});
    EXPECT_GT(error(buffer), 0);
    EXPECT_EQ(shownmessage, std::string(255, 'x'));
    EXPECT_EQ(std::string(buffer), longtext) << "the caller's text is never changed";
    EXPECT_EQ(modaldialog, 0) << "restored";
    EXPECT_EQ(inerror, 0);
}

TEST_F(Alerts, ErrornumberFormatsBounded)
{
    Answers a({readmessage(2, click(1))});
    errornumber("Connection failed", -36);
    EXPECT_EQ(shownmessage, "Connection failed:  -36");
    std::string huge(1000, 'y');
    // b goes on top of a: its constructor saves the script of a, and the reverse order of
    // destruction puts that back. With 1000 characters before it, the number falls beyond the 255
    // that are shown.
    Answers b({readmessage(2, returnkey())});
    errornumber(huge.c_str(), 7);
    EXPECT_EQ(shownmessage.size(), 255u);
}

TEST_F(Alerts, ASecondAlertWhileOneShowsOnlyBeeps)
{
    int32_t inner = 0, beeps = 0;
    Answers a({[&](WindowPtr d) {
        beeps = beepcount();
        inner = error("second");
        beeps = beepcount() - beeps;
        // The first alert is still waiting while this action runs; without the key it would go on
        // until the deadline in step.
        returnkey()(d);
    }});
    error("first");
    EXPECT_EQ(inner, -1);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(a.shown(), 1u);
}

TEST_F(Alerts, ErrornorepeatAnswersOneTwoOrZero)
{
    struct Case {
        Act act;
        int32_t want;
    } cases[] = {{click(1), 1}, {click(2), 2}, {click(3), 0}, {returnkey(), 1}};
    for (Case& c : cases) {
        Answers a({c.act});
        EXPECT_EQ(errornorepeat("notice"), c.want);
    }
}

TEST_F(Alerts, QueryokAndItsKeys)
{
    struct Case {
        const char* what;
        Act act;
        int32_t want;
    } cases[] = {
        {"OK", click(1), 1},
        {"Cancel", click(2), 0},
        {"Return", returnkey(), 1},
        {"Escape", key(Qt::Key_Escape, "\x1b"), 0},
        {"Command-period", command('.'), 0},
    };
    for (Case& c : cases) {
        Answers a({c.act});
        EXPECT_EQ(queryok("Go on?", nullptr), c.want) << c.what;
    }
    std::string title;
    Rect r{100, 100, 200, 300};
    WindowPtr w = newwindow(&r, "(my session)", kTerminalWindowKind, false, true, nullptr);
    Answers a({[&](WindowPtr d) {
        title = itemtext(d, 5);
        shownmessage = itemtext(d, 3);
        click(1)(d);
    }});
    queryok("Really?", w);
    EXPECT_EQ(shownmessage, "Really?");
    EXPECT_FALSE(title.empty());
    disposewindow(w);
}

TEST_F(Alerts, QuerymacrocancelDefaultsToItsSecondButton)
{
    Answers a({returnkey(), click(1)});
    EXPECT_EQ(querymacrocancel("Stop the macro?", nullptr), 0) << "Return is item 2 here";
    EXPECT_EQ(querymacrocancel("Stop the macro?", nullptr), 1);
}

TEST_F(Alerts, QuerytextStartsSelectedAndCancelKeepsTheBuffer)
{
    char answer[256] = "old";
    // The click is queued behind the typed keys, so the text comes first and the button after it.
    // Unlike queryok, the result is 0 for button 1 and 1 for Cancel.
    Answers a({typing("new", click(1)), typing("zzz", click(2))});
    EXPECT_EQ(querytext("Name:", answer, nullptr, 0), 0);
    EXPECT_STREQ(answer, "new") << "the given text was selected, so typing replaced it";
    EXPECT_EQ(querytext("Name:", answer, nullptr, 0), 1);
    EXPECT_STREQ(answer, "new") << "Cancel leaves the buffer";
}

TEST_F(Alerts, APromptOfTwoLinesTakesTheTwoLineItem)
{
    struct Case {
        const char* prompt;
        int16_t item; // where the prompt is shown; the other of 3 and 5 is empty
        const char* shown;
    } cases[] = {
        {"Password", 5, "Password"},
        {"challenge 4711\r\nResponse : ", 3, "challenge 4711\rResponse : "},
        {"first\nsecond", 3, "first\rsecond"},
    };
    // Line ends of either kind reach the item as a single carriage return: \r\n and \n both become
    // \r. A prompt without a break goes to item 5, one with a break to item 3.
    for (const Case& c : cases) {
        char answer[256] = "";
        std::string shown, other;
        Answers a({[&](WindowPtr d) {
            shown = itemtext(d, c.item);
            other = itemtext(d, int16_t(c.item == 3 ? 5 : 3));
            click(2)(d);
        }});
        EXPECT_EQ(querytext(c.prompt, answer, nullptr, 1), 1);
        EXPECT_EQ(shown, c.shown) << c.prompt;
        EXPECT_EQ(other, "") << c.prompt;
    }
}

TEST_F(Alerts, PasswordQuestionsKeepTheTextOutOfTheField)
{
    char answer[256] = "stale";
    std::string field;
    Answers a({typing("s3cret",
                      [&](WindowPtr) {
                          // The keys are still queued: read the field once they are typed.
                          active()->waitfor = [&](WindowPtr dd) {
                              // Polled on the dialog's passes until the six typed characters have
                              // reached item 4. Only then does step clear waitfor and run the next
                              // action, the click on button 1; a click queued at once could leave
                              // no moment to see the full field.
                              field = itemtext(dd, 4);
                              return field.size() == 6;
                          };
                      }),
               click(1)});
    EXPECT_EQ(querytext("Passphrase:", answer, nullptr, 1), 0);
    EXPECT_STREQ(answer, "s3cret");
    EXPECT_EQ(field, std::string(6, '\xA5')) << "the field shows bullets only";
    // The filter flag and the destination pointer are globals that must not outlive the question,
    // since the buffer belongs to the caller.
    EXPECT_EQ(alfilterpassword, 0);
    EXPECT_EQ(passworddest, nullptr);
    Answers b({typing("abc", click(2))});
    EXPECT_EQ(querytext("Passphrase:", answer, nullptr, 1), 1);
    EXPECT_STREQ(answer, "") << "a cancelled password leaves nothing behind";
}

// The password buffer follows the field's insertion point and selection.
TEST_F(Alerts, PasswordBufferFollowsTheFieldsCaret)
{
    char answer[256] = "";
    Answers a({typing("abc",
                      [](WindowPtr d) {
                          // Three moves take the insertion point from after c to before a, so d
                          // goes in at position 0 and the buffer must become dabc, not abcd.
                          for (int i = 0; i < 3; i++)
                              feedkeypress(d, Qt::Key_Left, 0, "", false);
                          typing("d")(d);
                          active()->waitfor = [](WindowPtr dd) { return itemtext(dd, 4).size() == 4; };
                      }),
               click(1)});
    EXPECT_EQ(querytext("Passphrase:", answer, nullptr, 1), 0);
    EXPECT_STREQ(answer, "dabc") << "the fourth went first";
}

// While an alert waits, timers fire and sessions receive data.
int timerfired = 0;
std::string received;
void countfire(intptr_t)
{
    timerfired++;
}
void receive(SessionRecord*, const uint8_t* p, int32_t n)
{
    received.append(reinterpret_cast<const char*>(p), size_t(n));
}

// The cryptography notice is taken as read only when it was accepted: a
// decline ends the program, and a notice that went away unanswered leaves
// nothing recorded, so it comes again at the next start.
TEST_F(Alerts, TheExportNoticeIsRecordedOnlyWhenAccepted)
{
    struct Case {
        const char* name;
        Act act;
        int32_t result;
    } cases[] = {
        {"declined", click(2), 1},
        {"gone unanswered", [](WindowPtr d) { disposedialog(d); }, 0},
    };
    const uint16_t saved = globalsettings.wontexport;
    for (const Case& c : cases) {
        // With the flag already set no dialog comes up, so it is cleared before every row.
        globalsettings.wontexport = 0;
        Answers a({c.act});
        EXPECT_EQ(queryexportwarning(), c.result) << c.name;
        EXPECT_EQ(a.shown(), 1u) << c.name;
        EXPECT_EQ(globalsettings.wontexport, 0) << c.name;
        EXPECT_EQ(modaldialog, 0) << c.name;
    }
    globalsettings.wontexport = 1;
    Answers none({});
    EXPECT_EQ(queryexportwarning(), 0) << "accepted before: not asked again";
    EXPECT_EQ(none.shown(), 0u);
    globalsettings.wontexport = saved;
}

TEST_F(Alerts, TheModalLoopKeepsTimersAndSessionsRunning)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* s = emdp;
    s->kind = kConnShell;
    s->connected = 1;
    s->sessionstarted = 1;
    // The session reads from sv[0] and the test writes to sv[1]. Both ends are non-blocking, so a
    // read with nothing waiting cannot stall the modal loop.
    s->net.socket = sv[0];
    s->net.transportup = 1;
    EmulatorStringProc was = conn_emulatorinput;
    conn_emulatorinput = receive;
    timerfired = 0;
    received.clear();
    TimerRecord* t = tm_alloc();
    tm_tset(3, countfire, 0, t);
    Answers a({[&](WindowPtr d) {
                   // The leading zero byte belongs to the packet and is not passed on to the
                   // emulator. sizeof packet - 1 drops the terminator alone, so 16 bytes are
                   // written and 15 are expected back; a length taken with strlen would be 0.
                   const char packet[] = "\0under the alert";
                   ASSERT_EQ(write(sv[1], packet, sizeof packet - 1), ssize_t(sizeof packet - 1));
                   // The alert stays up until both the timer and the data have arrived, which
                   // shows that the loop served them; then returnkey ends it.
                   active()->waitfor = [&](WindowPtr) { return timerfired > 0 && received == "under the alert"; };
                   (void)d;
               },
               returnkey()});
    error("waiting");
    EXPECT_EQ(timerfired, 1);
    EXPECT_EQ(received, "under the alert");
    conn_emulatorinput = was;
    tm_clear(t);
    tm_free(t);
    // Taken from the session before the descriptors are closed here, so releaseconn does not meet
    // a socket that is already closed.
    s->net.socket = -1;
    s->net.transportup = 0;
    s->connected = 0;
    close(sv[0]);
    close(sv[1]);
    releaseconn(s, 0);
}

// The questions asked when a session closes.
struct Closing : AppResources {
    SessionRecord* s = nullptr;
    MenuHandle file = nullptr, window = nullptr;
    void SetUp() override
    {
        AppResources::SetUp();
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        sethhostname("alpha", &s->name, 0);
        // The items the questions ask about must exist and be enabled.
        uint8_t title[] = {1, 'M'};
        file = newmenu(129, title);
        window = newmenu(131, title);
        for (int i = 0; i < 20; i++) {
            uint8_t t[] = {1, 'x'};
            appendmenuitemtext(file, t);
            appendmenuitemtext(window, t);
        }
        menu[1] = file;
        menu[3] = window;
    }
    void TearDown() override
    {
        // The menu table lets go of the menus before they are disposed, so it never holds a stale
        // handle.
        menu[1] = menu[3] = nullptr;
        disposemenu(file);
        disposemenu(window);
        releaseconn(s, 0);
        AppResources::TearDown();
    }
};

TEST_F(Closing, ConfchangeAsksNewNetworkSessionsOnly)
{
    struct Case {
        const char* what;
        uint16_t kind, unsaved, changed, fromurl;
        bool asks;
    } cases[] = {
        {"new telnet session", kConnTelnet, 1, 0, 0, true},
        {"new shell session without changes", kConnShell, 1, 0, 0, false},
        {"new edit-only session without changes", kConnEditOnly, 1, 0, 0, false},
        {"saved session with changes", kConnShell, 0, 1, 0, true},
        {"opened from a URL", kConnTelnet, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        // Being unsaved counts for the telnet kind but not for the shell and edit-only kinds,
        // changes count for a saved session, and a session opened from a URL asks nothing even
        // with both set.
        s->kind = c.kind;
        s->unsaved = c.unsaved;
        s->confchanged = c.changed;
        s->fromurl = c.fromurl;
        Answers a({click(3)});
        EXPECT_EQ(queryconfchange(s), 0) << c.what;
        EXPECT_EQ(a.shown(), c.asks ? 1u : 0u) << c.what;
        if (c.asks) {
            EXPECT_EQ(s->confchanged, 0) << "Don't Save marks the settings unchanged: " << c.what;
        }
    }
    s->kind = kConnTelnet;
    s->unsaved = 1;
    s->fromurl = 0;
    Answers cancel({click(2)});
    EXPECT_EQ(queryconfchange(s), -1);
    Answers dontsave({command('d')});
    EXPECT_EQ(queryconfchange(s), 0) << "Command-D answers Don't Save";
    // An italic Save item, number 4 of the File menu, stands for a command that is barred; the
    // session still has the settings that made it ask just before.
    setitemstyle(file, 4, italic);
    Answers none({});
    EXPECT_EQ(queryconfchange(s), 0) << "a barred Save asks nothing";
    EXPECT_EQ(none.shown(), 0u);
}

TEST_F(Closing, ClosingAConnectionThatMustLogOutIsRefused)
{
    s->connected = 1;
    s->settings.requirehostclose = 1;
    Answers a({readmessage(2, click(1))});
    // Here 1 refuses the close and 0 lets it go on. promptonwindowclose turns the flat refusal
    // into a choice, where button 1 gives 0 and button 2 gives 1.
    EXPECT_EQ(querycloseconn(s), 1);
    EXPECT_EQ(shownmessage, "This session is configured so that you must log out from the host to close the session");
    s->settings.requirehostclose = 0;
    s->settings.promptonwindowclose = 1;
    Answers b({click(1), click(2)});
    EXPECT_EQ(querycloseconn(s), 0);
    EXPECT_EQ(querycloseconn(s), 1);
    s->settings.promptonwindowclose = 0;
    EXPECT_EQ(querycloseconn(s), 0);
    s->connected = 0;
    EXPECT_EQ(querycloseconn(s), 0) << "not connected: nothing to ask";
    s->connected = 0;
}

TEST_F(Closing, AbortAndSerialQuestions)
{
    EXPECT_EQ(queryabortconn(s), 0) << "neither connected nor opening";
    s->net.connecting = 1;
    // Button 2 gives 1 here and button 1 gives 0; in queryserclose below it is the other way
    // round.
    Answers a({click(2), click(1)});
    EXPECT_EQ(queryabortconn(s), 1);
    EXPECT_EQ(queryabortconn(s), 0);
    s->net.connecting = 0;
    Answers b({click(2), click(1)});
    EXPECT_EQ(queryserclose(s), 0);
    EXPECT_EQ(queryserclose(s), 1);
    EXPECT_EQ(queryserclose(nullptr), 0);
}

TEST_F(Closing, SetconfchangedMarksTheWindow)
{
    Rect r{100, 100, 200, 300};
    s->termwindow = newwindow(&r, "w", kTerminalWindowKind, false, true, s);
    setconfchanged(s, 1);
    EXPECT_EQ(s->confchanged, 1);
    EXPECT_TRUE(iswindowmodified(s->termwindow));
    setconfchanged(s, 0);
    EXPECT_FALSE(iswindowmodified(s->termwindow));
    setconfchanged(nullptr, 1);
    // The window goes first and the pointer is cleared, so TearDown releases a session that no
    // longer names it.
    disposewindow(s->termwindow);
    s->termwindow = nullptr;
}
