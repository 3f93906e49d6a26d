// Keys typed into a local-shell session reach the shell on its pseudo-terminal
// through key translation, the action queue, the pump and key output.
#include "app/connect_fixture.h"

#include "actions/actions.h"
#include "config/strings.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/keys.h"
#include "terminal/keyout.h"
#include "terminal/screen.h"
#include "app/connection.h"
#include "core/connect.h"

#include <Qt>

#include <cctype>

namespace {

using conntest::ConnTest;

struct KeysToShell : ConnTest {
    SessionRecord* s = nullptr;
    static void SetUpTestSuite()
    {
        useresfile(openresfilepath(applicationresourcepath(), fsRdPerm)); // the PF-key maps
        getstringtables();
    }
    void TearDown() override
    {
        keydp = nullptr;
        ConnTest::TearDown();
    }
    // A key as the window would hand it over, then one pass of the pump.
    void key(int qtkey, uint32_t qtmods, const char* text)
    {
        KeyTranslation t;
        keytranslate(qtkey, qtmods, text, 0, &t);
        if (!t.modifieronly && !t.deadkey)
            keymap(t.keycode, t.charcode, t.modifiers, 1);
        token_service();
    }
    void typetext(const std::string& text)
    {
        for (char c : text) {
            char one[2] = {c, 0};
            bool upper = std::isupper(static_cast<unsigned char>(c));
            int qtkey = std::isalpha(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                    : (c == '\r' ? int(Qt::Key_Return) : c);
            key(qtkey, upper ? uint32_t(Qt::ShiftModifier) : 0u, one);
        }
    }
};

} // namespace

TEST_F(KeysToShell, TypedKeysAndFunctionKeysReachTheShell)
{
    REQUIRE_PEER("od", "coreutils");
    s = newsession(kConnShell);
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([this] { return s->connected != 0 && !got(s).empty(); })) << got(s);
    s->sessionstarted = 1;
    s->settings.sendmode = 1;
    s->settings.echomode = 2;
    s->term.cursorkeyfinal = '[';
    getcontext(s);
    mode = kModeVt;
    keydp = s;
    typetext("echo K$((6*7))\r");
    ASSERT_TRUE(pump([this] { return got(s).find("K42") != std::string::npos; })) << got(s);
    // od shows the bytes of one line: F5, Up, keypad 5 in application mode, then end of input.
    typetext("echo READY; od -An -tx1\r");
    ASSERT_TRUE(pump([this] { return got(s).find("READY\r\n") != std::string::npos; })) << got(s);
    got(s).clear();
    key(Qt::Key_F5, 0, "");
    key(Qt::Key_Up, 0, "");
    s->term.keypadappl = 1;
    key(Qt::Key_5, Qt::KeypadModifier, "5");
    s->term.keypadappl = 0;
    key(Qt::Key_Return, 0, "\r");
    key(Qt::Key_D, Qt::ControlModifier, "\x04");
    ASSERT_TRUE(pump([this] { return got(s).find("1b 5b 31 35 7e 1b 5b 41 1b 4f 75 0a") != std::string::npos; }))
        << got(s);
    typetext("exit\r");
    ASSERT_TRUE(pump([this] { return !s->connected; }));
}

// A shell session does its own line editing and echo on the pty: each typed key goes at once
// (the shell's echo of a line comes back before its Return) and the program draws nothing itself.
TEST_F(KeysToShell, AShellGetsEachKeyAsTypedAndEchoesItself)
{
    s = newsession(kConnShell);
    s->settings.sendmode = 2; // what a telnet session's defaults would have left
    s->settings.echomode = 1;
    ASSERT_EQ(openconn(s), 0);
    ASSERT_TRUE(pump([this] { return s->connected != 0 && !got(s).empty(); })) << got(s);
    EXPECT_EQ(s->settings.sendmode, 1);
    EXPECT_EQ(s->settings.echomode, 2);
    s->sessionstarted = 1;
    getcontext(s);
    mode = kModeVt;
    keydp = s;
    got(s).clear();
    typetext("echo L$((5*5))");
    ASSERT_TRUE(pump([this] { return got(s).find("echo L$((5*5))") != std::string::npos; })) << got(s);
    typetext("\r");
    ASSERT_TRUE(pump([this] { return got(s).find("L25") != std::string::npos; })) << got(s);
    typetext("exit\r");
    ASSERT_TRUE(pump([this] { return !s->connected; }));
}
