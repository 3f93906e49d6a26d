// SSH-2 sessions against Debian's sshd on 127.0.0.1: logging in by password
// and keyboard-interactive, the host-key store, a shell with its terminal,
// every byte value through cat, a mid-session key re-exchange, the server's
// keepalive requests, and closing from either end.
#include "sshsession_fixture.h"

#include "support/sshd.h"

#include "dialogs/answer.h"
#include "dialogs/dialogs.h"
#include "platform/dialogs.h"
#include "app/connection.h"
#include "core/connect.h"
#include "ssh/ssh.h"

#include <fstream>
#include <sstream>

namespace {

// Writes each byte as two lowercase hex digits and a blank, for failure messages about bytes that
// may not print: "A\n" becomes "41 0a ". The loop variable is unsigned char so that a byte above
// 0x7F is not sign-extended into a longer number that the buffer would cut off.
std::string testhex(const std::string& s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

using sshtest::logs;
using sshtest::script;
using testpeers::Sshd;
using testpeers::SshdOptions;
using testpeers::TestAccount;

// Joins the scripted SSH fixture to a server and an account of its own. A test either calls
// shell(), which does everything up to a logged-in shell, or calls startsshd(), changes the script
// and then opens its session.
struct SshdTest : sshtest::SshTest {
    Sshd sshd;
    TestAccount account;

    // The script's credentials are filled in here from the test account, so a test that wants
    // other answers sets them after this call. A failed ASSERT returns from this function only,
    // not from the test that called it.
    void startsshd(const SshdOptions& options = SshdOptions())
    {
        std::string why;
        ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
        ASSERT_TRUE(sshd.start(options)) << sshd.error;
        script().username = account.name;
        script().password = account.password;
        script().kbdanswers = {account.password};
    }
    // Waits for either outcome, so a login that fails is reported at once with both sides' logs
    // instead of using up the 30 seconds. With password false the session is opened without a user
    // name and the script has to supply it; the password itself comes from the script in both
    // cases. The session is returned even when the login failed.
    SessionRecord* login(bool password = true)
    {
        SessionRecord* s = opensession(sshd.port, password ? account.name : "");
        EXPECT_TRUE(pump([s] { return running(s) || gone(s); }, 30000)) << alllogs() << "\nsshd:\n" << sshd.log();
        EXPECT_TRUE(running(s)) << alllogs() << "\nsshd:\n" << sshd.log();
        return s;
    }
    // Turns off the server's keyboard-interactive method, so the login goes through the password
    // question and the tests can count on passwordasks.
    static SshdOptions passwordonly()
    {
        SshdOptions o;
        o.kbdint = false;
        return o;
    }
    // sshd started with the options and a session logged in to its shell.
    SessionRecord* shell(const SshdOptions& options = passwordonly())
    {
        startsshd(options);
        return login();
    }
    // Searches all the text held for the session, not just what arrives after the call, so a text
    // that came earlier matches at once. A test that needs a fresh answer clears got(s) first or
    // asks for a text not yet received.
    bool seen(SessionRecord* s, const std::string& text, int ms = 15000)
    {
        return pump([&] { return got(s).find(text) != std::string::npos; }, ms);
    }
    // A file that cannot be opened reads as an empty string, so a caller comparing with "" accepts
    // a missing store as well as an empty one.
    static std::string readfile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(SshdTest, PasswordLoginStoresTheHostKeyAndRunsAShell)
{
    SessionRecord* s = shell();
    EXPECT_EQ(script().passwordasks, 1);
    EXPECT_EQ(script().newkeyasks, 1);
    EXPECT_TRUE(logged("Sent password"));
    EXPECT_TRUE(logged("Started session"));

    // The accepted key went to the store, under the host and port it was reached by.
    std::string file = readfile(secure.path + "/known_hosts2.Quorvel");
    EXPECT_NE(file.find("[127.0.0.1]:" + std::to_string(sshd.port) + " ssh-dss " + sshd.hostkeybase64()),
              std::string::npos)
        << file;

    ASSERT_TRUE(typekeys(s, "stty size; echo TERM=$TERM\r"));
    // stty prints rows before columns, so this is the 24 by 80 screen as the server's terminal
    // knows it.
    EXPECT_TRUE(seen(s, "24 80")) << got(s);
    EXPECT_TRUE(seen(s, "TERM=vt100")) << got(s);
    EXPECT_NE(screen(s).find("TERM=vt100"), std::string::npos) << screen(s);
}

TEST_F(SshdTest, KeyboardInteractiveLoginAnswersThePrompt)
{
    SshdOptions o;
    // With the password method off, keyboard-interactive is what remains, hence one keyboard
    // question and no password question below.
    o.password = false;
    SessionRecord* s = shell(o);
    EXPECT_EQ(script().kbdasks, 1);
    EXPECT_EQ(script().passwordasks, 0);
    ASSERT_EQ(script().prompts.size(), 1u);
    // The first letter is left out so that "Password" and "password" both match.
    EXPECT_NE(script().prompts[0].find("assword"), std::string::npos) << script().prompts[0];
    EXPECT_TRUE(logged("Sent Keyboard Interactive User Authorization response"));
    // The shell computes the number. The terminal's echo of the typed line holds $((6*7)), so
    // "kbd-42" can only come from the command having run. Other tests here use the same trick.
    ASSERT_TRUE(typekeys(s, "echo kbd-$((6*7))\r"));
    EXPECT_TRUE(seen(s, "kbd-42")) << got(s);
}

TEST_F(SshdTest, RefusedPasswordAsksAgain)
{
    startsshd(passwordonly());
    // The wrong password answers the first question and the account's own, set by startsshd, the
    // second. That gives the two asks counted below and still ends in a running session.
    script().passwords = {"not-the-password"};
    login();
    EXPECT_EQ(script().passwordasks, 2);
    EXPECT_TRUE(logged("Password access denied"));
}

TEST_F(SshdTest, UserNameIsAskedWhenTheSessionHasNone)
{
    startsshd(passwordonly());
    SessionRecord* s = login(false);
    EXPECT_EQ(script().usernameasks, 1);
    // The name given in the dialog is kept in the session's settings.
    EXPECT_STREQ(s->settings.username, account.name.c_str());
}

TEST_F(SshdTest, CancelledPasswordDialogEndsTheSession)
{
    startsshd(passwordonly());
    script().passwordanswer = 1;
    // Opened directly and not through login(), which would count a session that never runs as a
    // failure.
    SessionRecord* s = opensession(sshd.port, account.name);
    EXPECT_TRUE(pump([s] { return gone(s); })) << alllogs();
    EXPECT_TRUE(logged("User cancelled session"));
    EXPECT_NE(std::string(s->net.lastreport).find("User cancelled session"), std::string::npos) << s->net.lastreport;
}

TEST_F(SshdTest, EveryMacTheServerMayInsistOn)
{
    for (const char* mac : {"hmac-md5", "hmac-sha1"}) {
        SCOPED_TRACE(mac);
        // The MAC list is fixed when a server starts, so each turn has a server of its own and the
        // fixture's stays unused. That is also why the account and the script's password are set
        // up here and not by startsshd.
        Sshd peer;
        SshdOptions o = passwordonly();
        // Offering a single MAC leaves the client no other choice. The cipher is fixed too:
        // 3des-cbc carries no integrity check of its own, so the named MAC is really in use.
        o.extra = std::string("MACs ") + mac + "\nCiphers 3des-cbc\n";
        std::string why;
        ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
        ASSERT_TRUE(peer.start(o)) << peer.error;
        script().password = account.password;
        SessionRecord* s = opensession(peer.port, account.name);
        ASSERT_TRUE(pump([s] { return running(s) || gone(s); }, 30000)) << alllogs();
        ASSERT_TRUE(running(s)) << alllogs() << peer.log();
        // The MAC is negotiated separately for each direction, so both are checked.
        EXPECT_EQ(std::string(s->ssh->csmac->name), mac);
        EXPECT_EQ(std::string(s->ssh->scmac->name), mac);
        ASSERT_TRUE(typekeys(s, std::string("echo mac-ok-") + mac + "\r"));
        EXPECT_TRUE(seen(s, std::string("mac-ok-") + mac)) << got(s);
        closeconn(s);
        // The session must be over before peer goes out of scope at the end of this turn.
        EXPECT_TRUE(pump([s] { return gone(s); }));
    }
}

TEST_F(SshdTest, ResizeIsReportedToTheShell)
{
    SessionRecord* s = shell();
    ASSERT_TRUE(typekeys(s, "trap 'echo got-winch' WINCH; stty size\r"));
    ASSERT_TRUE(seen(s, "24 80")) << got(s);
    makescreen(s, 30, 100);
    // ssh_size takes no argument and works on the current session, so s is made current first.
    getcontext(s);
    ssh_size();
    EXPECT_TRUE(seen(s, "got-winch")) << got(s);
    ASSERT_TRUE(typekeys(s, "stty size\r"));
    EXPECT_TRUE(seen(s, "30 100")) << got(s);
}

TEST_F(SshdTest, EveryByteValueComesBackThroughCat)
{
    SessionRecord* s = shell();
    // Raw mode keeps the terminal from acting on bytes such as 3 (interrupt), 4 (end of file) or
    // 19 (XOFF), and without echo each byte comes back once, from cat. The ready text is printed
    // after stty has taken effect, so no test byte is typed too early.
    ASSERT_TRUE(typekeys(s, "stty raw -echo; echo RAW-READY; cat\r"));
    // Raw output has no CR added to its LF.
    ASSERT_TRUE(seen(s, "RAW-READY\n")) << got(s);
    // The 10 is the length of "RAW-READY\n". In the typed command a semicolon follows the word, so
    // the search with the LF finds the shell's output and not the echo.
    size_t start = got(s).find("RAW-READY\n") + 10;
    std::string all;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int i = 0; i < 256; i++)
        all.push_back(char(i));
    ASSERT_TRUE(typekeys(s, all));
    EXPECT_TRUE(pump([&] { return got(s).size() >= start + all.size(); }))
        << got(s).size() - start << " bytes came back: " << testhex(got(s).substr(start));
    EXPECT_EQ(got(s).substr(start, all.size()), all);
}

TEST_F(SshdTest, KeysAreExchangedAgainMidSession)
{
    SshdOptions o = passwordonly();
    // The numbers 1 to 40000 with their LFs come to 228,894 bytes, about seven times this limit,
    // so the server has to exchange keys again while the output is running.
    o.rekeylimit = "32K";
    script().hostkeyanswer = 1; // accepted for this time only: nothing stored to find it by later
    SessionRecord* s = shell(o);
    // The checks inside shell() do not stop the test, so this one must come before s->ssh is used.
    ASSERT_TRUE(running(s) && s->ssh) << "no session to exchange keys again in";
    // The identifier is the hash of the first key exchange and must stay the same through later
    // ones, so it is copied now and compared after the output has come.
    uint8_t sessionid[20];
    std::memcpy(sessionid, s->ssh->session_id, 20);
    ASSERT_TRUE(typekeys(s, "seq 1 40000; echo rekeyed-$((1+1))\r"));
    EXPECT_TRUE(seen(s, "rekeyed-2", 30000)) << got(s).size();
    EXPECT_TRUE(seen(s, "40000"));
    // The server started at least one more exchange, and the session kept its identifier.
    std::string log = sshd.log();
    size_t kexinits = 0;
    for (size_t at = log.find("SSH2_MSG_KEXINIT received"); at != std::string::npos;
         at = log.find("SSH2_MSG_KEXINIT received", at + 1))
        kexinits++;
    // The login itself accounts for the first of these messages; a second one shows that keys were
    // exchanged again.
    EXPECT_GE(kexinits, 2u) << log;
    EXPECT_EQ(std::memcmp(sessionid, s->ssh->session_id, 20), 0);
    EXPECT_EQ(script().newkeyasks, 1) << "the host key is asked about once a connection";
    ASSERT_TRUE(typekeys(s, "echo still-$((2+2))\r"));
    EXPECT_TRUE(seen(s, "still-4")) << got(s).substr(got(s).size() > 200 ? got(s).size() - 200 : 0);
}

TEST_F(SshdTest, ServerKeepaliveRequestsAreAnswered)
{
    SshdOptions o = passwordonly();
    o.clientalive = 1;
    SessionRecord* s = shell(o);
    // Unanswered, three of them would end the session; answered, sshd counts the replies.
    auto replies = [&] {
        std::string log = sshd.log();
        size_t n = 0;
        for (size_t at = log.find("for keepalive"); at != std::string::npos; at = log.find("for keepalive", at + 1))
            n++;
        return n;
    };
    // Four replies are one more than the three unanswered requests that would have ended the
    // session.
    EXPECT_TRUE(pump([&] { return replies() >= 4; }, 20000)) << sshd.log();
    EXPECT_TRUE(running(s));
    ASSERT_TRUE(typekeys(s, "echo alive-$((3*3))\r"));
    EXPECT_TRUE(seen(s, "alive-9"));
}

// A session that holds its output back (XOFF typed, the scrollback shown)
// still answers the server: sshd, which drops a client that leaves three
// keepalives unanswered and re-keys every two seconds, keeps it; what the
// shell said meanwhile shows only once the hold ends.
TEST_F(SshdTest, HeldOutputStillAnswersTheServerAndShowsWhatCameOnceReleased)
{
    SshdOptions o = passwordonly();
    o.clientalive = 1;
    o.rekeylimit = "default 2";
    SessionRecord* s = shell(o);
    ASSERT_TRUE(running(s));
    auto count = [&](const char* what) {
        std::string log = sshd.log();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            n++;
        return n;
    };
    // A pointer to member lets one loop body set and clear either flag.
    const struct {
        const char* what;
        uint16_t SessionRecord::*flag;
    } holds[] = {{"output held", &SessionRecord::outputhold}, {"scrollback shown", &SessionRecord::scrollbackview}};
    int n = 0;
    for (const auto& h : holds) {
        SCOPED_TRACE(h.what);
        // The rounds expect "held-7" and "held-14", so the answer of the first cannot pass for
        // that of the second.
        std::string answer = "held-" + std::to_string(++n * 7);
        // The server's log covers the whole connection, so the counts from before the hold are the
        // base for what must be added during it.
        size_t replies = count("for keepalive"), kexinits = count("SSH2_MSG_KEXINIT received");
        got(s).clear();
        s->*h.flag = 1;
        ASSERT_TRUE(typekeys(s, "echo held-$((" + std::to_string(n) + "*7))\r"));
        EXPECT_TRUE(pump(
            [&] {
                // A session that ends stops the wait early; the check after it then reports the
                // failure together with the server's log.
                return gone(s) ||
                    (count("for keepalive") >= replies + 4 && count("SSH2_MSG_KEXINIT received") >= kexinits + 2);
            },
            30000))
            << sshd.log();
        EXPECT_TRUE(running(s)) << sshd.log();
        EXPECT_EQ(got(s).find(answer), std::string::npos) << "shown while held";
        s->*h.flag = 0;
        // A session that has ended cannot show the answer, so the wait for it is skipped.
        if (!running(s))
            break;
        EXPECT_TRUE(seen(s, answer)) << got(s);
    }
    EXPECT_EQ(sshd.log().find("not responding"), std::string::npos) << sshd.log();
}

TEST_F(SshdTest, ShellExitClosesTheSession)
{
    SessionRecord* s = shell();
    ASSERT_TRUE(typekeys(s, "exit\r"));
    EXPECT_TRUE(pump([s] { return gone(s); })) << alllogs();
    EXPECT_TRUE(logged("Host close; all channels closed. Disconnecting"));
}

TEST_F(SshdTest, ClosingFromOurSideEndsTheSession)
{
    SessionRecord* s = shell();
    closeconn(s);
    EXPECT_TRUE(pump([s] { return gone(s); })) << alllogs();
    // An ordinary close leaves the bare text, with no reason added after it.
    EXPECT_EQ(std::string(s->net.lastreport), std::string(nosessionstr()));
}

TEST_F(SshdTest, RefusedHostKeyEndsTheConnectionAtOnce)
{
    startsshd();
    script().hostkeyanswer = 0;
    SessionRecord* s = opensession(sshd.port, account.name);
    EXPECT_TRUE(pump([s] { return gone(s); })) << alllogs();
    EXPECT_EQ(script().newkeyasks, 1);
    EXPECT_EQ(script().passwordasks, 0);
    EXPECT_FALSE(logged("Sent password"));
    // The stream is good only if the file could be opened, so this checks that no store was
    // created at all.
    std::ifstream f(secure.path + "/known_hosts2.Quorvel");
    EXPECT_FALSE(f.good()) << "a refused key is not stored";
}

TEST_F(SshdTest, KnownKeyIsNotAskedAndAChangedOneIs)
{
    startsshd();
    std::string host = "[127.0.0.1]:" + std::to_string(sshd.port);
    // The entry is filed under the bracketed host and port, the same form in which an accepted key
    // is stored. With another form the lookup would miss it and the new-key question would come
    // up.
    knownhosts_addtext(host + " ssh-dss " + sshd.hostkeybase64() + " 1024 00:00\r");
    SessionRecord* s = login();
    EXPECT_EQ(script().newkeyasks + script().changedkeyasks, 0);
    closeconn(s);
    ASSERT_TRUE(pump([s] { return gone(s); }));

    // Another key for the same host and port: the question is the changed-key one.
    knownhostslist.clear();
    knownhosts_addtext(host + " ssh-dss AAAAB3NzaC1kc3MAAAA= 1024 00:00\r");
    script().hostkeyanswer = 0;
    SessionRecord* t = opensession(sshd.port, account.name);
    EXPECT_TRUE(pump([t] { return gone(t); })) << alllogs();
    EXPECT_EQ(script().changedkeyasks, 1);
}

TEST_F(SshdTest, BannerIsShownWithoutItsControlBytes)
{
    SshdOptions o = passwordonly();
    // Of the sequence ESC [2J only the ESC is a control byte, so "[2J" stays as plain text and
    // clears nothing. The BEL before "test" disappears without leaving a gap.
    o.banner = "Welcome\033[2J to the \x07test host\n";
    startsshd(o);
    std::string shown;
    // The banner comes before the password is asked for, and the shell clears the screen later.
    script().whileasked = [&] {
        // The callback also runs for the host-key question, when no password has been asked for
        // yet. The count picks out the first password question, by which time the banner is on the
        // screen.
        if (script().passwordasks == 1)
            shown = screen(emdp);
    };
    login();
    EXPECT_NE(shown.find("Welcome[2J to the test host"), std::string::npos) << shown;
}

TEST_F(SshdTest, OtherSessionsRunWhileOneWaitsInItsDialog)
{
    startsshd(passwordonly());
    SessionRecord* second = nullptr;
    SessionRecord* first = nullptr;
    bool secondran = false;
    uint32_t readsbefore = 0, readsafter = 0;
    // This runs inside the first session's dialog and pumps the program from there until the
    // second session is logged in. It uses first, so the dialog must not come up before
    // opensession has returned and first is set.
    script().whileasked = [&] {
        if (second)
            return; // the second session's own dialogs
        // The first session waits here in its first dialog; the second logs in meanwhile,
        // and nothing is read for the first.
        readsbefore = first->net.receivecount;
        EXPECT_EQ(first->busy, 1);
        second = opensession(sshd.port, account.name);
        secondran = pump([&] { return running(second); }, 30000);
        readsafter = first->net.receivecount;
        // The nested pump has made other sessions current. The code waiting on this dialog belongs
        // to the first session, so that one is made current again before returning.
        getcontext(first);
    };
    first = opensession(sshd.port, account.name);
    EXPECT_TRUE(pump([&] { return running(first); }, 30000)) << alllogs();
    EXPECT_TRUE(secondran) << alllogs();
    EXPECT_EQ(readsbefore, readsafter);
    EXPECT_EQ(first->busy, 0);
    EXPECT_EQ(script().passwordasks, 2);
    ASSERT_TRUE(typekeys(first, "echo first-$((5+5))\r"));
    ASSERT_TRUE(typekeys(second, "echo second-$((6+6))\r"));
    EXPECT_TRUE(seen(first, "first-10"));
    EXPECT_TRUE(seen(second, "second-12"));
}

// The settings-file alert of a test home without settings (the random seed
// is read from there) is passed with OK; then `then` answers the next dialog.
answer::Act pastalerts(answer::Act then)
{
    // The action is captured by value because the returned function is called long after
    // pastalerts has returned. Three items with "OK" as the first is how the alert is told from
    // the dialog that is really meant.
    return [then](WindowPtr d) {
        if (countditems(d) == 3 && answer::itemtext(d, 1) == "OK") {
            answer::active()->next--; // this action again for the dialog after the alert
            answer::click(1)(d);
            return;
        }
        then(d);
    };
}

// Keys for a text of letters and digits (capitals with Shift).
void typeall(WindowPtr d, const std::string& text)
{
    for (char c : text) {
        bool upper = c >= 'A' && c <= 'Z';
        // Qt has one key code per letter whatever its case: 'b' and 'B' both give Key_A + 1, and
        // 'B' adds Shift. A character outside letters and digits is sent with the space key's code
        // but keeps its own text.
        int k = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a')
            : upper                  ? Qt::Key_A + (c - 'A')
            : c >= '0' && c <= '9'   ? Qt::Key_0 + (c - '0')
                                     : Qt::Key_Space;
        feedkeypress(d, k, upper ? uint32_t(Qt::ShiftModifier) : 0u, std::string(1, c).c_str(), false);
    }
}

// "bits xx:xx:...", as the dialog shows an MD5 fingerprint of the key.
bool isfingerprint(const std::string& text)
{
    size_t blank = text.find(' ');
    // An MD5 digest has 16 bytes: 32 hex digits and 15 colons make 47 characters. What stands
    // before the blank is not examined.
    if (blank == std::string::npos || text.size() != blank + 1 + 47)
        return false;
    // Counted from the blank, offsets 3, 6 and so on up to 45 must be colons and the others hex
    // digits. The cast matters because isxdigit is undefined for negative values.
    for (size_t i = blank + 1; i < text.size(); i++)
        if ((i - blank) % 3 == 0 ? text[i] != ':' : !std::isxdigit(uint8_t(text[i])))
            return false;
    return true;
}

// The dialogs themselves, not their scripts: the new host key accepted and
// saved through its buttons, the password typed into the password dialog.
TEST_F(SshdTest, LoginAnsweredThroughTheRealDialogs)
{
    startsshd(passwordonly());
    // Without a script function the program opens its real dialog, which the list of answers below
    // then operates in order.
    queryuserpassword_script = nullptr;
    queryhostkey_script = nullptr;
    std::string fingerprint, prompt, field;
    const std::string password = account.password;
    answer::Answers a({pastalerts([&](WindowPtr d) {
                           fingerprint = answer::itemtext(d, 8);
                           answer::click(3)(d);
                       }),
                       [&](WindowPtr d) {
                           prompt = answer::itemtext(d, 3);
                           typeall(d, password);
                           // Holds back the next action, Return, until the field shows as many
                           // characters as were typed; otherwise the dialog could be confirmed
                           // with part of the password.
                           answer::active()->waitfor = [&](WindowPtr dd) {
                               field = answer::itemtext(dd, 7);
                               return field.size() == password.size();
                           };
                       },
                       answer::returnkey()});
    SessionRecord* s = login();
    EXPECT_TRUE(isfingerprint(fingerprint)) << fingerprint;
    EXPECT_FALSE(prompt.empty());
    // 0xA5 is the bullet in the Mac Roman character set, and there is one for each character
    // typed.
    EXPECT_EQ(field, std::string(password.size(), '\xA5')) << "the field showed bullets only";
    EXPECT_EQ(alllogs().find(password), std::string::npos) << "the password is never logged";
    std::string file = readfile(secure.path + "/known_hosts2.Quorvel");
    EXPECT_NE(file.find(sshd.hostkeybase64()), std::string::npos) << "Accept and Save stored the key";
    ASSERT_TRUE(typekeys(s, "echo dialog-$((2*21))\r"));
    EXPECT_TRUE(seen(s, "dialog-42")) << got(s);
}

// Refusing the new host key through its dialog ends the connection at once.
TEST_F(SshdTest, HostKeyRefusedThroughItsDialog)
{
    startsshd(passwordonly());
    // Only the host-key script is removed. The password script stays, so its counter can show that
    // the password was never asked for.
    queryhostkey_script = nullptr;
    bool refused = false;
    answer::Answers a({pastalerts([&](WindowPtr d) {
        refused = isfingerprint(answer::itemtext(d, 8));
        answer::click(1)(d);
    })});
    SessionRecord* s = opensession(sshd.port, account.name);
    EXPECT_TRUE(pump([s] { return gone(s); })) << alllogs();
    EXPECT_TRUE(refused) << "the host-key question was the one answered";
    EXPECT_EQ(script().passwordasks, 0) << "no password after a refused key";
    EXPECT_EQ(readfile(secure.path + "/known_hosts2.Quorvel"), "");
}

// Keyboard-interactive: sshd's prompt answered in the prompts dialog.
TEST_F(SshdTest, KeyboardInteractiveAnsweredThroughItsDialog)
{
    SshdOptions o;
    o.password = false;
    startsshd(o);
    // The host-key script stays in place, so the prompts dialog is the first one pastalerts has to
    // let through after the alert.
    get_userpass_input_script = nullptr;
    std::string prompt, field;
    const std::string password = account.password;
    answer::Answers a({pastalerts([&](WindowPtr d) {
                           prompt = answer::itemtext(d, 7);
                           typeall(d, password);
                           answer::active()->waitfor = [&](WindowPtr dd) {
                               field = answer::itemtext(dd, 8);
                               return field.size() == password.size();
                           };
                       }),
                       answer::returnkey()});
    SessionRecord* s = login();
    EXPECT_NE(prompt.find("assword"), std::string::npos) << prompt;
    EXPECT_EQ(field, std::string(password.size(), '\xA5')) << "sshd asks without echo: bullets";
    EXPECT_EQ(script().newkeyasks, 1) << "the host key still through its script";
    ASSERT_TRUE(typekeys(s, "echo kbd-dialog-$((3*3))\r"));
    EXPECT_TRUE(seen(s, "kbd-dialog-9")) << got(s);
}

} // namespace
