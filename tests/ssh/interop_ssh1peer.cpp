// SSH-1 sessions against the scripted protocol 1.5 server
// (tests/fixtures/ssh/ssh1peer.py, Debian's python3 with python3-pycryptodome):
// the four ways to log in, the three ciphers and compression, the tiny
// shell's output, sizes and typing, and hostile servers, each of which must
// end the session with a clear reason and without a secret sent.
#include "app/sshsession_fixture.h"

#include "dialogs/answerhook.h"
#include "ssh/ssh1packet.h"
#include "ssh/sshpubk.h"
#include "ssh/sshrand.h"
#include "ssh/sshrsa.h"

#include <fstream>

namespace {

using sshtest::logs;
using sshtest::script;

// The answers of querytext (re-entered passwords, passphrases, challenge responses), in order.
struct TextAnswers {
    // Taken by position: asking n gets answers[n], and an asking past the end gets an empty text.
    std::vector<std::string> answers;
    // Also the counter: its size before a prompt is added is the index of that asking.
    std::vector<std::string> prompts;
    int cancelat = -1; // the asking (from 0) that is cancelled
};
TextAnswers& textanswers()
{
    // Static because the hook is a plain function without a test object to reach; the tests and
    // the hook share this one record.
    static TextAnswers t;
    return t;
}
int32_t answertext(const char* dialog, const char* prompt, char* text, size_t cap)
{
    // Other dialogs leave the buffer untouched and do not use up an answer.
    if (std::string(dialog) != "querytext")
        return 0;
    TextAnswers& t = textanswers();
    int n = int(t.prompts.size());
    t.prompts.emplace_back(prompt);
    // A cancelled asking writes no text but has already been recorded, so it still uses its place:
    // with cancelat 0, the next asking takes answers[1].
    if (n == t.cancelat)
        return 1;
    std::string a = size_t(n) < t.answers.size() ? t.answers[size_t(n)] : std::string();
    std::snprintf(text, cap, "%s", a.c_str());
    return 0;
}

struct Ssh1Peer : sshtest::ScriptedServerTest {
    void SetUp() override
    {
        ScriptedServerTest::SetUp();
        // The record outlives a test, so answers and prompts left by the previous one must go
        // before the hook is installed.
        textanswers() = TextAnswers();
        dialoganswerhook = answertext;
    }
    void TearDown() override
    {
        dialoganswerhook = nullptr;
        ScriptedServerTest::TearDown();
    }
    void startpeer(const std::vector<std::string>& options)
    {
        startscripted("ssh1peer.py", options, "python3-pycryptodome");
    }
    void finish(SessionRecord* s)
    {
        // A session that still has its SSH state is closed and pumped until it is gone before the
        // record is released; one that ended by itself needs only the release. That lets tests
        // call this in either state.
        if (s->ssh) {
            closeconn(s);
            pump([s] { return gone(s); });
        }
        releaseconn(s, 0);
    }
    // A fresh key pair of our own making, saved in the Security folder under `name`.
    static void makekeyfile(const char* name, const char* passphrase)
    {
        RsaKey key{};
        // An ASSERT here leaves only this function; the calling test goes on after a failure.
        ASSERT_EQ(rsa_generate(
                      &key, 512, [](void*, int, int) { return 0; }, nullptr),
                  1);
        // The passphrase question quotes this comment, hence "Enter passphrase for key test-key"
        // in LogsInFourWays.
        key.comment = dupstr("test-key");
        // Success is 3 for the private file but 1 for the public one.
        ASSERT_EQ(saversakey(name, &key, passphrase), 3);
        // Writes the .pub file beside the private one; tests hand its path to the server as the
        // key it accepts.
        ASSERT_EQ(saversapublickey(name, &key), 1);
        freersakey(&key);
    }
    std::string securepath(const char* name) { return secure.path + "/" + name; }
};

TEST_F(Ssh1Peer, LogsInFourWays)
{
    struct Case {
        const char* way;
        std::vector<std::string> peeropts;
        const char* peersays;
    } cases[] = {
        {"password", {"auths=password"}, "PASSWORD secret\nAUTHENTICATED"},
        {"rsa", {"auths=rsa,password"}, "RSA-ACCEPTED\nAUTHENTICATED"},
        {"tis", {"auths=tis,password"}, "TIS-REQUEST\nTIS-RESPONSE secret\nAUTHENTICATED"},
        {"ccard", {"auths=ccard,password"}, "CCARD-REQUEST\nCCARD-RESPONSE secret\nAUTHENTICATED"},
    };
    // One key pair serves all four runs; each server is told the public file, though only the rsa
    // run uses the key.
    makekeyfile("identity", "key phrase");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // Logs, answers and the count of password askings carry over from run to run. Without the
        // reset, a line from an earlier way of logging in could satisfy the checks of a later one.
        logs().clear();
        textanswers() = TextAnswers();
        script().passwordasks = 0;
        std::vector<std::string> opts = c.peeropts;
        opts.push_back("rsakey=" + securepath("identity.pub"));
        startpeer(opts);
        std::string way = c.way;
        // The password way leaves the answers empty, because its first password comes from the
        // login dialog's script and not through querytext.
        if (way == "rsa")
            textanswers().answers = {"key phrase"};
        if (way == "tis" || way == "ccard")
            textanswers().answers = {"secret"};
        SessionRecord* s = login([&](SessionRecord* r) {
            r->settings.sshrsakey = way == "rsa";
            std::snprintf(r->settings.keyfilepath, sizeof r->settings.keyfilepath, "identity");
            // One setting turns on both kinds of challenge; which one is used follows from what
            // the server offers.
            r->settings.ssh1tis = way == "tis" || way == "ccard";
        });
        ASSERT_TRUE(running(s));
        EXPECT_TRUE(peersaid(c.peersays)) << peer.output();
        EXPECT_TRUE(logged("Authentication successful"));
        if (way == "rsa") {
            EXPECT_EQ(script().passwordasks, 0) << "user name and key: no login dialog";
            // ASSERT, because the next line reads the first element and must not run on an empty
            // list.
            ASSERT_EQ(textanswers().prompts.size(), 1u);
            EXPECT_EQ(textanswers().prompts[0], "Enter passphrase for key test-key");
            EXPECT_EQ(peer.output().find("PASSWORD"), std::string::npos);
        }
        if (way == "tis") {
            ASSERT_EQ(textanswers().prompts.size(), 1u);
            EXPECT_EQ(textanswers().prompts[0], "Challenge 4711 from TIS");
        }
        if (way == "ccard") {
            ASSERT_EQ(textanswers().prompts.size(), 1u);
            EXPECT_EQ(textanswers().prompts[0], "Challenge 4711 from CCARD\r\nResponse : ");
        }
        EXPECT_TRUE(peersaid("PTY vt100 24 80\n")) << peer.output();
        EXPECT_TRUE(peersaid("SHELL\n"));
        EXPECT_TRUE(seen(s, "$ "));
        ASSERT_TRUE(typekeys(s, "echo hello there\r"));
        // The typed command also holds "hello there", so an echo of it could match; only the
        // command's output is followed by the next shell prompt.
        EXPECT_TRUE(seen(s, "hello there\r\n$ ")) << got(s);
        finish(s);
    }
}

TEST_F(Ssh1Peer, CiphersCompressionAndAllByteValues)
{
    struct Case {
        const char* offered;
        // With all three ciphers offered, settings 0, 1 and 2 lead to numbers 3, 6 and 2. With
        // 3des alone, settings 1 and 2 both end at 3 and log the fallback.
        uint32_t setting;
        const char* used; // the cipher number the server was sent
        bool fallback;
        bool compress;
    } cases[] = {
        {"3des,blowfish,des", 0, "3", false, false},
        {"3des,blowfish,des", 1, "6", false, true},
        {"3des,blowfish,des", 2, "2", false, false},
        {"3des", 1, "3", true, true},
        {"3des", 2, "3", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offered) + " setting " + std::to_string(c.setting));
        logs().clear();
        startpeer({std::string("ciphers=") + c.offered});
        SessionRecord* s = login([&](SessionRecord* r) {
            r->settings.ssh1cipher = c.setting;
            r->settings.sshcompression = c.compress;
        });
        ASSERT_TRUE(running(s));
        EXPECT_TRUE(peersaid(std::string("SESSION-KEY ") + c.used + "\n")) << peer.output();
        // Compared with the flag instead of merely expected, so the message must also be absent
        // when the chosen cipher was offered. The compression check below works the same way.
        EXPECT_EQ(logged("Selected sshdp->cipher not supported, falling back to 3DES"), c.fallback);
        if (std::string(c.used) == "3") {
            EXPECT_TRUE(logged("Using 3DES encryption"));
        }
        EXPECT_EQ(logged("Started compression"), c.compress) << alllogs();
        ASSERT_TRUE(seen(s, "$ "));
        ASSERT_TRUE(typekeys(s, "cat256\r"));
        // The end marker is awaited first, so the search below runs on the complete block.
        ASSERT_TRUE(seen(s, "END256")) << got(s).size();
        // Built byte by byte because the sequence begins with a zero, which would end a C string
        // at once.
        std::string all;
        for (int i = 0; i < 256; i++)
            all += char(i);
        EXPECT_NE(got(s).find(all), std::string::npos) << "every byte value arrives as sent";
        finish(s);
    }
}

TEST_F(Ssh1Peer, PasswordsRefusedAreAskedAgain)
{
    startpeer({"auths=password"});
    // The first password comes from the login dialog, the later ones from querytext. So "wrong" is
    // followed by answers[0] and answers[1], which gives one dialog and two prompts.
    script().passwords = {"wrong"};
    textanswers().answers = {"still wrong", "secret"};
    SessionRecord* s = login();
    ASSERT_TRUE(running(s));
    EXPECT_TRUE(peersaid("PASSWORD wrong\nPASSWORD still wrong\nPASSWORD secret\n")) << peer.output();
    ASSERT_EQ(textanswers().prompts.size(), 2u);
    EXPECT_EQ(textanswers().prompts[0], "Re-enter password");
    EXPECT_EQ(script().passwordasks, 1);
    EXPECT_EQ(s->ssh->password[0], 0) << "the password is not kept once sent";
    finish(s);

    // Cancelling the question ends the session with a goodbye.
    startpeer({"auths=password"});
    script().passwords = {"wrong"};
    script().passwordasks = 0;
    textanswers() = TextAnswers();
    // The login dialog's "wrong" is refused, and the first question to re-enter it, asking 0, is
    // the one cancelled.
    textanswers().cancelat = 0;
    // This session must end before a shell starts, so the test opens it and waits for its end
    // itself.
    s = open();
    EXPECT_TRUE(pump([s] { return gone(s); }, 20000)) << alllogs();
    EXPECT_TRUE(peersaid("DISCONNECT User cancelled session")) << peer.output();
    releaseconn(s, 0);
}

TEST_F(Ssh1Peer, DeclinedChallengesFallBackToAPasswordMessage)
{
    // The server takes neither TIS nor CryptoCard: the password goes as a password.
    startpeer({"auths=password"});
    // The setting allows challenges, but the server offers only a password; the setting alone must
    // not send a challenge response.
    SessionRecord* s = login([](SessionRecord* r) { r->settings.ssh1tis = 1; });
    ASSERT_TRUE(running(s));
    EXPECT_TRUE(peersaid("PASSWORD secret\n")) << peer.output();
    EXPECT_EQ(peer.output().find("TIS-RESPONSE"), std::string::npos);
    EXPECT_EQ(peer.output().find("CCARD-RESPONSE"), std::string::npos);
    finish(s);

    // Offered, but declined when asked for.
    startpeer({"auths=password,tis,ccard", "decline=tis,ccard"});
    s = login([](SessionRecord* r) { r->settings.ssh1tis = 1; });
    ASSERT_TRUE(running(s));
    // Matched as one text, so the order counts too: TIS is tried first, then CryptoCard, then the
    // password.
    EXPECT_TRUE(peersaid("TIS-DECLINED\nCCARD-DECLINED\nPASSWORD secret\n")) << peer.output();
    EXPECT_TRUE(logged("TIS authentication declined"));
    EXPECT_TRUE(logged("CryptoCard authentication declined"));
    finish(s);
}

TEST_F(Ssh1Peer, KeyFileFailuresFallBackToThePassword)
{
    makekeyfile("identity", "key phrase");
    struct Case {
        const char* what;
        // Matched to askings by position. In the first case, asking 0 gets "nope" and asking 1
        // "key phrase". In the second, asking 0 is cancelled, so its empty entry only holds the
        // place and "secret" stays at index 1.
        std::vector<std::string> answers;
        int cancelat;
        const char* logline;
        const char* peersays;
    } cases[] = {
        // A wrong passphrase says so and asks again.
        {"wrong then right", {"nope", "key phrase"}, -1, "Wrong passphrase.", "RSA-ACCEPTED"},
        // Cancelling the question loads no key: the password goes instead.
        {"cancelled", {"", "secret"}, 0, "Couldn't load public key from file: identity", "PASSWORD secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs().clear();
        textanswers() = TextAnswers();
        textanswers().answers = c.answers;
        textanswers().cancelat = c.cancelat;
        startpeer({"auths=rsa,password", "rsakey=" + securepath("identity.pub")});
        SessionRecord* s = login([](SessionRecord* r) {
            r->settings.sshrsakey = 1;
            std::snprintf(r->settings.keyfilepath, sizeof r->settings.keyfilepath, "identity");
        });
        EXPECT_TRUE(logged(c.logline)) << alllogs();
        EXPECT_TRUE(peersaid(c.peersays)) << peer.output();
        finish(s);
    }
    // A key the server does not know: refused, then the password.
    makekeyfile("other", "other phrase");
    logs().clear();
    textanswers() = TextAnswers();
    textanswers().answers = {"other phrase", "secret"};
    // The server knows only identity.pub while the client offers "other". The passphrase is right,
    // so the refusal comes from the server and not from loading the key.
    startpeer({"auths=rsa,password", "rsakey=" + securepath("identity.pub")});
    SessionRecord* s = login([](SessionRecord* r) {
        r->settings.sshrsakey = 1;
        std::snprintf(r->settings.keyfilepath, sizeof r->settings.keyfilepath, "other");
    });
    EXPECT_TRUE(logged("Server refused our public key.")) << alllogs();
    EXPECT_TRUE(peersaid("RSA-REFUSED\nPASSWORD secret")) << peer.output();
    finish(s);
}

TEST_F(Ssh1Peer, SizesTypingAndTheSessionsEnd)
{
    startpeer({});
    // Keys typed while the login runs are kept until the shell is there.
    SessionRecord* s = open();
    std::string early = "echo early\r";
    size_t i = 0;
    ASSERT_TRUE(pump(
        [&] {
            getcontext(s);
            // A nonzero return means the byte was not taken. i then stays where it is and the next
            // round of pumping offers the same byte again, so none is lost or typed twice.
            while (i < early.size() && s->transport.putbyte(uint8_t(early[i])) == 0)
                i++;
            s->transport.flush();
            // Waits for both: the shell may be running before the last byte is accepted, and the
            // bytes may all be accepted before the shell runs.
            return running(s) && i == early.size();
        },
        30000));
    // The trailing prompt tells the command's output from an echo of the typed line, which also
    // ends in "early".
    EXPECT_TRUE(seen(s, "early\r\n$ ")) << got(s);
    EXPECT_TRUE(peersaid("PTY vt100 24 80\n"));
    ASSERT_TRUE(typekeys(s, "stty size\r"));
    EXPECT_TRUE(seen(s, "24 80\r\n"));
    // A resize is reported.
    getcontext(s);
    s->term.screen.screenrows = 30;
    // The width is a global and ssh_size takes no argument, which is why the session is selected
    // with getcontext first. Rows come first in the report: 30 rows and 100 columns give "WINDOW
    // 30 100".
    linelength = 100;
    ssh_size();
    EXPECT_TRUE(peersaid("WINDOW 30 100\n")) << peer.output();
    linelength = 80;
    s->term.screen.screenrows = 24;
    // 1200 bytes at once: three messages of 512, 512 and 176.
    getcontext(s);
    for (int k = 0; k < 1200; k++)
        ASSERT_EQ(s->transport.putbyte('x'), 0);
    // Nothing is pumped between the bytes and the flush comes after the last one, so the expected
    // cuts follow from the message size and not from the pace of typing.
    s->transport.flush();
    EXPECT_TRUE(peersaid("DATA 512\nDATA 512\nDATA 176\n")) << peer.output();
    // The leading return ends the line of 1200 x's, so that "stderr" is read as a command of its
    // own.
    ASSERT_TRUE(typekeys(s, "\rstderr\r"));
    EXPECT_TRUE(seen(s, "to stderr"));
    // The shell's exit: its status confirmed, then the server closes.
    ASSERT_TRUE(typekeys(s, "exit\r"));
    EXPECT_TRUE(peersaid("EXIT-CONFIRMATION")) << peer.output();
    EXPECT_TRUE(pump([s] { return gone(s); }, 20000));
    // The session has already gone by itself, so the record is released without closing it first.
    releaseconn(s, 0);
}

TEST_F(Ssh1Peer, AFullScreenProgramDrawsByCursorAddressingAndReadsRawKeys)
{
    startpeer({});
    SessionRecord* s = login();
    ASSERT_TRUE(seen(s, "$ "));
    ASSERT_TRUE(typekeys(s, "fullscreen\r"));
    ASSERT_TRUE(seen(s, "KEYS:"));
    // Four bytes, ESC [ A and TAB, which the program must report as 1b 5b 41 09. No return
    // follows, so they must arrive without a finished line.
    ASSERT_TRUE(typekeys(s, "\033[A\t"));
    ASSERT_TRUE(seen(s, " 1b 5b 41 09"));
    std::string shown = screen(s);
    std::vector<std::string> rows;
    // Takes the text before each newline as a row and drops anything after the last one:
    // "ab\ncd\n" gives two rows. nl gets its value in the condition, before the body uses it.
    for (size_t at = 0, nl; (nl = shown.find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(shown.substr(at, nl - at));
    // Must stop the test on failure, since the checks below index up to row 23.
    ASSERT_EQ(rows.size(), 24u) << shown;
    EXPECT_EQ(rows[0], "+ top left") << shown;
    // 67 blanks and the 13 characters of the text make 80, so the final "+" fills the last column
    // of the last row. With the top row still in place, this shows that writing there does not
    // scroll the screen.
    EXPECT_EQ(rows[23], std::string(67, ' ') + "bottom right+") << shown;
    EXPECT_EQ(rows[11], "KEYS: 1b 5b 41 09") << shown;
    ASSERT_TRUE(typekeys(s, "q"));
    ASSERT_TRUE(pump([&] { return screen(s).rfind("$ ", 0) == 0 || screen(s).find("$") != std::string::npos; }));
    finish(s);
}

TEST_F(Ssh1Peer, ARefusedPtyStillStartsTheShellAndCommandsRun)
{
    startpeer({"pty=refuse"});
    SessionRecord* s = login();
    EXPECT_TRUE(logged("Server refused to allocate pty"));
    EXPECT_TRUE(peersaid("SHELL\n"));
    finish(s);

    startpeer({"compression=refuse"});
    s = login([](SessionRecord* r) {
        r->settings.sshnopty = 1;
        r->settings.sshcompression = 1;
        r->settings.sshremotecommand = 1;
        std::snprintf(r->settings.sshcommand, sizeof r->settings.sshcommand, "echo from a command");
    });
    EXPECT_TRUE(logged("Server refused to compress"));
    EXPECT_TRUE(peersaid("EXEC echo from a command\n")) << peer.output();
    // With sshnopty set the request is not made at all, unlike the first session, where it was
    // made and refused.
    EXPECT_EQ(peer.output().find("PTY"), std::string::npos);
    EXPECT_TRUE(seen(s, "from a command"));
    EXPECT_TRUE(peersaid("EXIT-CONFIRMATION")) << peer.output();
    // The command ends by itself, so the session may already be gone here; finish handles both
    // states.
    finish(s);
}

TEST_F(Ssh1Peer, HostileServersEndTheSessionWithAReason)
{
    struct Case {
        const char* hostile;
        // Looked for in the session's last report, and in the log as well unless logline is given.
        const char* reason;
        bool beforekey; // nothing of the session key may have gone out
        // Set only for bogusstring, whose bad packet comes after the login, when a password has
        // rightly been sent. The disconnect case leaves both flags false: a session key may have
        // gone out, but no password.
        bool loggedin = false;
        // Needed for disconnect: the report says "Server disconnected: Go away", while the log
        // line starts with "Disconnected:" and has two blanks after it.
        const char* logline = nullptr; // when it differs from the reason
    } cases[] = {
        {"badcrc", "Incorrect CRC received on packet", true},
        {"shortbignum", "Public key packet holds a key that runs past its end", true},
        {"hugelength", "Received packet with bogus length", true},
        {"evenkey", "Server sent an RSA key that cannot be used", true},
        {"nearkeys", "SSH-1 public key encryptions failed due to bad formatting", true},
        {"disconnect", "Server disconnected: Go away", false, false, "Disconnected:  Go away"},
        {"bogusstring", "Received data packet with bogus string length", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        logs().clear();
        startpeer({std::string("hostile=") + c.hostile});
        // None of these sessions is meant to last, so the test waits for the end itself instead of
        // logging in.
        SessionRecord* s = open();
        EXPECT_TRUE(pump([s] { return gone(s); }, 20000)) << alllogs();
        EXPECT_TRUE(logged(c.logline ? c.logline : c.reason)) << alllogs();
        EXPECT_NE(std::string(s->net.lastreport).find(c.reason), std::string::npos) << s->net.lastreport;
        if (c.beforekey) {
            EXPECT_EQ(peer.output().find("SESSION-KEY"), std::string::npos) << peer.output();
        }
        if (!c.loggedin) {
            EXPECT_EQ(peer.output().find("PASSWORD"), std::string::npos) << "no password goes to such a server";
        }
        EXPECT_EQ(got(s).find("not shown"), std::string::npos) << got(s);
        releaseconn(s, 0);
    }
}

TEST_F(Ssh1Peer, ADebugFloodIsLoggedAndTheSessionGoesOn)
{
    startpeer({"hostile=debugflood"});
    SessionRecord* s = login();
    ASSERT_TRUE(running(s));
    // The %s and %n are literal text from the server and must reach the log unchanged, never being
    // used as a format.
    EXPECT_TRUE(logged("Remote: flood 4999 %s %n"));
    // A command answered after the flood shows that traffic still passes in both directions.
    ASSERT_TRUE(typekeys(s, "echo alive\r"));
    EXPECT_TRUE(seen(s, "alive\r\n"));
    finish(s);
}

TEST_F(Ssh1Peer, HostKeysAreRememberedAndAChangedOneSendsNothing)
{
    // Every run on one port, so that the host's name stays the same.
    startpeer({});
    // The first server runs only to obtain a port number; it is stopped so that the later ones can
    // listen on the same port.
    std::string same = "port=" + std::to_string(port);
    peer.stop();
    // The seed decides the server's host key: seed=1 twice gives the same key, seed=2 a different
    // one.
    startpeer({"seed=1", same});
    SessionRecord* s = login();
    EXPECT_EQ(script().newkeyasks, 1);
    std::string first = script().fingerprint;
    // A match at position 0 means the fingerprint begins with the key's size in bits.
    EXPECT_EQ(first.rfind("1024 ", 0), 0u) << first;
    finish(s);
    // The same key again: no question.
    startpeer({"seed=1", same});
    s = login();
    // The count is not reset between the sessions, so it staying at 1 means the second one asked
    // nothing.
    EXPECT_EQ(script().newkeyasks, 1);
    EXPECT_EQ(script().changedkeyasks, 0);
    finish(s);
    // Another key under the same name: refused, and no session key or password goes out.
    startpeer({"seed=2", same});
    // Answers the changed-key question with a refusal, which must end the session.
    script().hostkeyanswer = 0;
    s = open();
    EXPECT_TRUE(pump([s] { return gone(s); }, 20000)) << alllogs();
    EXPECT_EQ(script().changedkeyasks, 1);
    // Seeing the connection's end first means that the two searches below, for things that must be
    // absent, read everything the server had to say.
    EXPECT_TRUE(peersaid("EOF"));
    EXPECT_EQ(peer.output().find("SESSION-KEY"), std::string::npos) << peer.output();
    EXPECT_EQ(peer.output().find("PASSWORD"), std::string::npos);
    releaseconn(s, 0);
}

TEST_F(Ssh1Peer, TheNegotiationIsShownWhenAsked)
{
    startpeer({"auths=rsa,password,tis", "ciphers=3des,blowfish"});
    std::string shown;
    // Takes the screen while the login is waiting for an answer, when the offers are on view. Only
    // the first non-empty picture is kept, so later questions do not replace it.
    script().whileasked = [&] {
        if (shown.empty())
            shown = screen(emdp);
    };
    SessionRecord* s = login([](SessionRecord* r) { r->settings.showprotocolevents = 1; });
    EXPECT_NE(shown.find("Host offers options..."), std::string::npos) << shown;
    EXPECT_NE(shown.find("RSA"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Password"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TIS"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Blowfish"), std::string::npos) << shown;
    finish(s);
}

} // namespace
