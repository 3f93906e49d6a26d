// The handlers of the event suite in the program's own process: target
// sessions per sender, closed and unknown sessions, the lock, the status reply.
#include "config/configenv.h"
#include "app/appleevents.h"
#include "config/passwords.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "support/dialogscript.h"
#include "support/ticks.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

// Processes that live until the test ends them: senders of events.
struct Sleepers {
    // Child processes of the test, which therefore has to reap them as well as kill them.
    std::vector<pid_t> pids;
    ~Sleepers()
    {
        for (pid_t p : pids)
            end(p);
    }
    ProcessSerialNumber add()
    {
        pid_t p = fork();
        if (p == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // gone with the test, however it ends
            pause();
            // Leaves without running the test program's exit handlers in the child, should pause
            // ever return.
            _exit(0);
        }
        pids.push_back(p);
        ProcessSerialNumber psn;
        // The lambda looks the process up afresh on each try and keeps the result in psn, so the
        // value returned is the one that was found to exist.
        waituntil([&] { return processexists(psn = processforpid(p)); }, 5000, 1);
        return psn;
    }
    // Waiting matters as much as the signal: a killed process remains as a zombie until it is
    // reaped, and the table test needs it really gone when this returns.
    void end(pid_t p)
    {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
};

// Dispatches events to the installed handlers within the test process and reads their replies.
// Each test begins with no sessions and an empty target table, whatever start() opened.
class Suite : public ConfigEnv {
protected:
    DialogScript script;
    Sleepers senders;
    std::vector<int> peers;

    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        closesettings();
        // Releasing a session shortens the list, so the next one to go is at index 0 again.
        while (conncount > 0)
            releaseconn(conns[0], 0);
        installappleevents();
        // The table is global, so entries from an earlier test would use up places and change when
        // it counts as full.
        for (TargetEntry& t : targetwp)
            t = TargetEntry{};
    }
    void TearDown() override
    {
        for (int fd : peers)
            close(fd);
        // The lock and quit flags are global too; left set, they would carry over into the next
        // test.
        quorlocked = 0;
        appclosing = 0;
        aeremoveeventhandlers();
        ConfigEnv::TearDown();
    }
    SessionRecord* session(const char* name, uint16_t kind = kConnTelnet)
    {
        EXPECT_EQ(makeconn(), 0);
        // makeconn leaves the new session current, which is how it is found here. The session has
        // a name and a kind but no connection.
        SessionRecord* s = emdp;
        s->kind = kind;
        sethhostname(name, &s->name, 1);
        return s;
    }
    // Sends an event as `from`; the reply.
    AppleEvent send(const ProcessSerialNumber& from, OSType cls, OSType id, const char* text = nullptr)
    {
        AppleEvent e;
        e.eventclass = cls;
        e.eventid = id;
        e.sender = from;
        e.hassender = true;
        // A null text leaves the direct object out, while an empty string sends an empty one.
        // Handlers tell these apart: "exec" without text fails with errAEDescNotFound.
        if (text)
            aeputparam(&e, keyDirectObject, typeChar, text, std::strlen(text));
        AppleEvent reply;
        aedispatch(&e, &reply);
        return reply;
    }
    // The array type accepts just four characters and the terminating zero, so an id of the wrong
    // length does not compile. The trailing space in "cut " is part of the id.
    AppleEvent suite(const ProcessSerialNumber& from, const char (&id)[5], const char* text = nullptr)
    {
        return send(from, kQuorSuite, fourcc(id), text);
    }
    static std::string param(const AppleEvent& r, OSType keyword)
    {
        std::string t;
        aegetparamtext(&r, keyword, typeWildCard, &t);
        return t;
    }
    static std::string result(const AppleEvent& r) { return param(r, keyDirectObject); }
    static std::string errs(const AppleEvent& r) { return param(r, keyErrorString); }
    // The status is a line of fields separated by tabs. The first is the title with its quotes, so
    // a session named alpha gives "alpha" in quotes.
    std::string titleof(const AppleEvent& status) { return result(status).substr(0, result(status).find('\t')); }
};

TEST_F(Suite, EachSenderKeepsItsOwnTarget)
{
    session("alpha");
    session("beta");
    ProcessSerialNumber one = senders.add(), two = senders.add();
    EXPECT_EQ(suite(one, "TgWd", "alpha").error, 0);
    EXPECT_EQ(suite(two, "TgWd", "beta").error, 0);
    // Both choices were made before either status is asked for, so a target shared between senders
    // would answer beta here.
    EXPECT_EQ(titleof(suite(one, "stat")), "\"alpha\"");
    EXPECT_EQ(titleof(suite(two, "stat")), "\"beta\"");
    AppleEvent unknown = suite(one, "TgWd", "gamma");
    EXPECT_EQ(unknown.error, 102);
    EXPECT_FALSE(errs(unknown).empty());
    EXPECT_EQ(titleof(suite(one, "stat")), "\"alpha\"") << "a failed choice keeps the old one";
    EXPECT_EQ(suite(one, "TgWd", "FrontWindow").error, 102) << "only \"frontwindow\" is the front window";
}

TEST_F(Suite, AClosedTargetIsRefusedUntilTheSenderChoosesAgain)
{
    session("alpha");
    SessionRecord* beta = session("beta");
    ProcessSerialNumber one = senders.add();
    ASSERT_EQ(suite(one, "TgWd", "beta").error, 0);
    releaseconn(beta, 0);
    for (const char* id : {"stat", "send", "exec", "cut ", "past"}) {
        // The loop variable is a plain pointer, which the array parameter of fourcc cannot take,
        // hence the copy of four characters and the zero.
        char four[5];
        std::memcpy(four, id, 5);
        AppleEvent r = send(one, kQuorSuite, fourcc(four), "x");
        EXPECT_EQ(r.error, 1) << id;
        // If message 99 is empty, this compares the text with itself, and the next check alone
        // requires an error text.
        EXPECT_EQ(errs(r), generalmessage(99)[0] ? generalmessage(99) : errs(r)) << id;
        EXPECT_FALSE(errs(r).empty()) << id;
    }
    EXPECT_EQ(send(one, kMiscSuite, fourcc("copy"), "x").error, 1);
    // A new session in the old one's record is not the closed target either.
    releaseconn(conns[0], 0);
    SessionRecord* again = session("gamma");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(suite(one, "stat").error, 1);
    // Choosing the front window drops the closed target, so the sender's events go to whichever
    // session is in front, now gamma.
    EXPECT_EQ(suite(one, "TgWd", "frontwindow").error, 0);
    EXPECT_EQ(titleof(suite(one, "stat")), "\"gamma\"");
}

TEST_F(Suite, TheTableHoldsSixteenSendersAndReusesGoneOnes)
{
    session("alpha");
    std::vector<ProcessSerialNumber> all;
    // One sender more than the table has entries, so the last one finds it full.
    for (int i = 0; i < kTargetEntries + 1; i++)
        all.push_back(senders.add());
    for (int i = 0; i < kTargetEntries; i++)
        ASSERT_EQ(suite(all[i], "TgWd", "alpha").error, 0) << i;
    AppleEvent full = suite(all[kTargetEntries], "TgWd", "alpha");
    EXPECT_EQ(full.error, 103);
    // The low half of the serial number holds the process id. Entry 3 lies inside the table, so a
    // free place has to be found there and not just at the end.
    senders.end(pid_t(all[3].lowLongOfPSN));
    EXPECT_EQ(suite(all[kTargetEntries], "TgWd", "alpha").error, 0) << "a sender that has gone gives up its entry";
    EXPECT_EQ(suite(all[0], "TgWd", "frontwindow").error, 0) << "clearing always works";
}

TEST_F(Suite, StatusOfATextWindowAndOfAConnectedSession)
{
    ProcessSerialNumber one = senders.add();
    EXPECT_EQ(result(suite(one, "stat")), "") << "no session: an empty status";
    session("notes", kConnEditOnly);
    EXPECT_EQ(result(suite(one, "stat")), "\"notes\"\tEditOnly\t0\t0\t\t\t\t\tWaiting");
    // This sender has chosen no target, so its status now describes the new session and no longer
    // the text window.
    SessionRecord* s = session("host");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peers = {fds[0], fds[1]};
    s->net.socket = -1;
    // The state is set by hand with no socket attached, so the reply is built from these fields
    // alone.
    s->connected = 1;
    s->telnet.newdata = 1;
    std::string first = result(suite(one, "stat"));
    // The first 18 characters are the quoted name (6), Telnet (6), two zeros and four tabs.
    EXPECT_EQ(first.substr(0, 18), "\"host\"\tTelnet\t0\t0\t") << first;
    EXPECT_NE(first.find("\tConnected\tNewData\t\tWaiting"), std::string::npos) << first;
    EXPECT_NE(result(suite(one, "stat")).find("\tConnected\tNoData\t"), std::string::npos) << "new data is told once";
    s->connected = 0;
    // With connected at 0, a reason still set means the wrap-up is to come, so the state is
    // Closing; once the reason is 0 it is Closed.
    s->net.closereason = -1;
    EXPECT_NE(result(suite(one, "stat")).find("\tClosing\t"), std::string::npos);
    s->net.closereason = 0;
    EXPECT_NE(result(suite(one, "stat")).find("\tClosed\t"), std::string::npos);
}

TEST_F(Suite, TextEventsWithAndWithoutASession)
{
    ProcessSerialNumber one = senders.add();
    EXPECT_EQ(suite(one, "send", "").error, 0) << "an empty text queues nothing";
    AppleEvent none = suite(one, "send", "abc");
    EXPECT_EQ(none.error, -1) << "bytes with no session to take them";
    EXPECT_FALSE(errs(none).empty());
    session("alpha");
    EXPECT_EQ(suite(one, "send", "abc").error, 0);
    // This text is refused with -2, a different code from the -1 for having no session.
    AppleEvent bad = suite(one, "exec", "cut off!");
    EXPECT_EQ(bad.error, -2);
    EXPECT_FALSE(errs(bad).empty());
    EXPECT_EQ(send(one, kMiscSuite, fourcc("copy"), "clip").error, 0);
    // The text handed over by "copy" comes back as the result of "cut ", although the two events
    // belong to different suites.
    AppleEvent cut = suite(one, "cut ");
    EXPECT_EQ(cut.error, 0);
    EXPECT_EQ(result(cut), "clip");
    EXPECT_EQ(suite(one, "exec").error, errAEDescNotFound) << "exec needs its text";
}

TEST_F(Suite, ALockedProgramRefusesAllButLaunchAndQuit)
{
    session("alpha");
    ProcessSerialNumber one = senders.add();
    quorlocked = 1;
    for (const char* id : {"stat", "send", "TgWd", "exec"}) {
        char four[5];
        std::memcpy(four, id, 5);
        // No session is called x, so an unlocked program would answer TgWd with 102. The privilege
        // error shows that the lock is checked before the event is handled.
        AppleEvent r = send(one, kQuorSuite, fourcc(four), "x");
        EXPECT_EQ(r.error, errAEPrivilegeError) << id;
        EXPECT_EQ(errs(r), "Quorvel is locked") << id;
    }
    EXPECT_EQ(send(one, kURLSuite, fourcc("GURL"), "telnet://127.0.0.1").error, errAEPrivilegeError);
    EXPECT_EQ(send(one, kCoreEventClass, kAEOpenApplication).error, 0);
    // The session is not connected and no dialog answer is scripted, so the quit goes ahead and
    // sets appclosing.
    EXPECT_EQ(send(one, kCoreEventClass, kAEQuitApplication).error, 0);
    EXPECT_EQ(appclosing, 1);
}

TEST_F(Suite, ACancelledQuitIsReported)
{
    SessionRecord* s = session("busy");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The session owns fds[0], so just the other end is left for TearDown to close.
    peers = {fds[1]};
    s->net.socket = fds[0];
    s->net.transportup = 1;
    s->connected = 1;
    s->unsaved = 0;
    // The connected session makes the quit ask first. The scripted answer 1 cancels it, so the
    // reply carries -1105 and the session stays.
    script.add("querycloseconn", "", 1);
    AppleEvent r = send(senders.add(), kCoreEventClass, kAEQuitApplication);
    EXPECT_EQ(r.error, -1105);
    EXPECT_FALSE(errs(r).empty());
    EXPECT_EQ(appclosing, 0);
    EXPECT_EQ(conncount, 1);
}

} // namespace
