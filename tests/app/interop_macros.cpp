// Login macros against real peers: a local shell whose prompts come in
// pieces, the real telnetd with its test login, and a scripted telnet host
// that hides the prompts' words in a title and splits them with attribute
// changes.  The macro waits for each prompt, types the user name and sends
// the stored macro password.
#include "app/connect_fixture.h"

#include "actions/actions.h"
#include "config/passwords.h"
#include "config/strings.h"
#include "app/connection.h"
#include "core/connect.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "terminal/vt.h"
#include "terminal/terminal.h"

#include <cstring>
#include <fstream>

namespace {

using conntest::ConnTest;
using conntest::Peer;

std::string telnetfixture(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/telnet/" + name;
}

// What reaches the session is kept and goes on to its interpreter, which
// shows it to the awaited strings.
void keepandshow(SessionRecord* s, const uint8_t* data, int32_t count)
{
    conntest::capture(s, data, count);
    if (s->term.input.str)
        s->term.input.str(data, size_t(count));
}

struct LoginMacro : ConnTest {
    void SetUp() override
    {
        ConnTest::SetUp();
        conntest::loadappstrings();
        conn_emulatorinput = keepandshow;
    }
    SessionRecord* session(uint16_t kind, const std::string& host = "")
    {
        SessionRecord* s = newsession(kind, host);
        s->term.screen.screenrows = 24;
        linelength = 80;
        EXPECT_EQ(vt100reset(), 0);
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
        s->settings.sendmode = 1;
        s->settings.echomode = 2;
        return s;
    }
    static void storepassword(SessionRecord* s, const char* text)
    {
        StoredPassword p{};
        p.marker = uint8_t(std::strlen(text));
        std::strncpy(reinterpret_cast<char*>(p.text), text, sizeof p.text - 1);
        std::memcpy(s->settings.macropassword, &p, sizeof p);
    }
    // The login macro: wait for each prompt (seconds), type the name, send the
    // stored password.  ('D', 0), which does nothing, ends each awaited text.
    static void queuelogin(SessionRecord* s, const std::string& user, uint8_t timeout = 20)
    {
        getcontext(s);
        auto text = [](const std::string& t) {
            for (char c : t)
                putaction(' ', uint8_t(c));
        };
        putaction('Z', timeout);
        text("login:");
        putaction('D', 0);
        text(user + "\r");
        putaction('Z', timeout);
        text("Password:");
        putaction('t', 'p');
        putaction(' ', 13);
    }
    // The main loop's passes: connections, timers and the action pump.
    static bool run(const std::function<bool()>& done, int ms = 20000)
    {
        return pump(
            [&] {
                token_service();
                return done();
            },
            ms);
    }
    // A local shell at its prompt, current, with the macro password stored.
    SessionRecord* startshell(const char* password)
    {
        SessionRecord* s = session(kConnShell);
        storepassword(s, password);
        EXPECT_EQ(openconn(s), 0);
        EXPECT_TRUE(run([&] { return s->connected && !got(s).empty(); })) << got(s);
        s->sessionstarted = 1;
        getcontext(s);
        return s;
    }
    static bool idle(SessionRecord* s)
    {
        return s->queue.actionavail == 0 && !s->queue.pendingmacro && s->queue.looplevel == 0;
    }
};

} // namespace

TEST_F(LoginMacro, WaitsForPromptsThatComeInPieces)
{
    REQUIRE_PEER("sh", "dash");
    testpeers::TempDir dir;
    const std::string script = dir.path + "/login.sh";
    std::ofstream(script) << "printf 'lo'; sleep 0.3; printf 'gin: '; read -r user\n"
                             "stty -echo; printf 'Pass'; sleep 0.3; printf 'word: '; read -r pw; stty echo\n"
                             "printf '\\r\\nWELCOME %s %s\\r\\n' \"$user\" \"$pw\"\n";
    SessionRecord* s = startshell("s3cret");
    for (char c : "sh " + script + "\r")
        putaction(' ', uint8_t(c));
    queuelogin(s, "alice");
    ASSERT_TRUE(run([&] { return got(s).find("WELCOME") != std::string::npos; })) << got(s);
    EXPECT_NE(got(s).find("WELCOME alice s3cret"), std::string::npos) << got(s);
    EXPECT_EQ(s->queue.macroerror, 0);
    EXPECT_TRUE(idle(s));
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(LoginMacro, APromptThatNeverComesTimesOutAndStopsTheMacro)
{
    REQUIRE_PEER("sh", "dash");
    SessionRecord* s = startshell("s3cret");
    for (char c : std::string("printf 'login: '; read -r user; echo DONE $user\r"))
        putaction(' ', uint8_t(c));
    putaction('Z', 20);
    for (char c : std::string("login:"))
        putaction(' ', uint8_t(c));
    putaction('D', 0);
    for (char c : std::string("bob\r"))
        putaction(' ', uint8_t(c));
    putaction('Z', 1); // no password prompt comes
    for (char c : std::string("Password:"))
        putaction(' ', uint8_t(c));
    putaction('p', '?'); // the wait failed: stop
    putaction(' ', 0);
    putaction('t', 'p');
    ASSERT_TRUE(run([&] { return got(s).find("DONE bob") != std::string::npos && idle(s); })) << got(s);
    EXPECT_EQ(s->macropasswordsent, 0u) << "the password went out after the wait failed";
    EXPECT_EQ(got(s).find("s3cret"), std::string::npos) << got(s);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}

TEST_F(LoginMacro, LogsInToTelnetd)
{
    Peer inetd;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(conntest::starttelnetd(inetd, &port));
    SessionRecord* s = session(kConnTelnet, "127.0.0.1 " + std::to_string(port));
    storepassword(s, "test-password");
    queuelogin(s, "quorvel");
    putaction('Z', 20);
    for (char c : std::string("quorvel$"))
        putaction(' ', uint8_t(c));
    putaction('D', 0);
    for (char c : std::string(" echo LOGGED-IN-$((6*7))\r"))
        putaction(' ', uint8_t(c));
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(run([&] { return got(s).find("LOGGED-IN-42") != std::string::npos || ended(s); })) << got(s);
    EXPECT_NE(got(s).find("LOGGED-IN-42"), std::string::npos) << got(s);
    EXPECT_EQ(got(s).find("test-password"), std::string::npos) << "the password was echoed";
    EXPECT_EQ(s->queue.macroerror, 0);
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
    inetd.stop();
}

TEST_F(LoginMacro, PromptsHiddenInATitleOrSplitByAttributes)
{
    REQUIRE_PEER("python3", "python3");
    Peer host;
    std::string why;
    const int port = host.startonport(
        [](int p) {
            return std::vector<std::string>{"python3", telnetfixture("scripted.py"), std::to_string(p), "login"};
        },
        &why);
    ASSERT_NE(port, 0) << "the scripted host did not start: " << why;
    SessionRecord* s = session(kConnTelnet, "127.0.0.1 " + std::to_string(port));
    storepassword(s, "s3cret");
    queuelogin(s, "alice");
    ASSERT_EQ(openconn(s), 0);
    // The title names both prompts, but only shown text is awaited: nothing is typed before the prompts.
    ASSERT_TRUE(run([&] { return host.output().find("password ") != std::string::npos || ended(s); })) << host.output();
    EXPECT_EQ(host.output().find("early"), std::string::npos) << host.output();
    EXPECT_NE(host.output().find("user alice\n"), std::string::npos) << host.output();
    EXPECT_NE(host.output().find("password s3cret\n"), std::string::npos) << host.output();
    EXPECT_TRUE(run([&] { return got(s).find("welcome") != std::string::npos || ended(s); }));
    EXPECT_TRUE(idle(s));
    closeconn(s);
    EXPECT_TRUE(pump([s] { return ended(s); }));
}
