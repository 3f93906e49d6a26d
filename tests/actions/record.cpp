// Macro recording: the Actions carried out with awaits of the host text
// before them, echoes and NULs left out, secrets never kept, and a recording
// that replays into a fresh session.
#include "macrosession.h"

#include "transfer/scp.h"

namespace {

// A host that echoes what it is sent and answers each Return with a prompt.
struct Host {
    std::string prompt = "user@host:~$ ";
    bool echo = true;
    void answer(const std::string& sent)
    {
        for (char c : sent) {
            if (c == '\r') {
                MacroSession::feed("\r\n" + prompt);
            } else if (echo) {
                MacroSession::feed(std::string(1, c));
            }
        }
    }
};

struct Record : MacroSession {
    Host host;
    void SetUp() override
    {
        MacroSession::SetUp();
        s->queue.recordpause = 1;
        tokenrecording = 1; // whatever an earlier test left is ended
        stdtoken(Action{'R', 'E'});
    }
    void TearDown() override
    {
        if (tokenrecording)
            stdtoken(Action{'R', 'E'});
        MacroSession::TearDown();
    }
    // Pumps the queue dry, the host answering what was sent.
    void converse()
    {
        ASSERT_TRUE(rununtil([&] {
            host.answer(take());
            return s->queue.actionavail == 0 && !s->queue.pendingmacro && !s->queue.actionpause && !awaiting(s);
        }));
    }
    std::string recorded()
    {
        std::string text;
        EXPECT_EQ(recordedtext(&text), 0);
        return text;
    }
    void begin()
    {
        queue({{'R', 'B'}});
        token_service();
    }
};

} // namespace

TEST_F(Record, KeysThenAnAwaitOfTheHostsAnswer)
{
    begin();
    queuetext("ls\r");
    converse();
    queuetext("x");
    converse();
    // The echoes are not noted; the prompt's last blank is its shortest tail
    // that does not occur earlier in the host's text.
    EXPECT_EQ(recorded(), "ls\r!Z\\255 !D\\002x");
}

TEST_F(Record, TheTailIsTheShortestThatIsUnique)
{
    host.prompt = "a$ b$ ";
    begin();
    queuetext("\r");
    converse();
    queuetext("y");
    converse();
    EXPECT_EQ(recorded(), "\r!Z\\255b$ !D\\002y");
}

TEST_F(Record, NulsAndKeysOnly)
{
    begin();
    queuetext("a");
    converse();
    EXPECT_EQ(recorddata(0), -1);   // a NUL is never noted
    EXPECT_EQ(recorddata('a'), -1); // nor the echo of the key just typed
    queuetext("b");
    converse();
    EXPECT_EQ(recorded(), "ab");

    queue({{'R', 'a'}}); // keys only: host text gives a pause
    token_service();
    feed("text");
    queuetext("c");
    converse();
    EXPECT_EQ(recorded(), "ab!D\\002c");
}

// While an SCP transfer runs, what the host sends (the command's echo, the
// transfer's records) is kept out of the recording: no await of it comes
// before the next key.  The typed SCP command is what starts that.
TEST_F(Record, WhatAnScpTransferReceivesIsNotRecorded)
{
    begin();
    queuetext("a");
    converse();
    s->queue.recordexcluded = 1;
    feed("C0644 3 f\nabc\r\n$ ");
    s->queue.recordexcluded = 0; // as the transfer's end clears it
    queuetext("b");
    converse();
    EXPECT_EQ(recorded(), "ab");

    ASSERT_EQ(sendscpcommand(), 0);
    EXPECT_EQ(s->queue.recordexcluded, 1);
}

TEST_F(Record, TypedSecretsAreNeverKept)
{
    host.prompt = "Password: ";
    begin();
    queuetext("user\r");
    converse();
    host.echo = false;
    queuetext("hunter2");
    converse();
    host.echo = true;
    queuetext("\r");
    converse();
    const std::string text = recorded();
    EXPECT_EQ(text.find("hunter"), std::string::npos) << text;
    EXPECT_EQ(text.find("unter2"), std::string::npos) << text;
    EXPECT_NE(text.find("!\"\"typed text not recorded\\000\r"), std::string::npos) << text;
    EXPECT_NE(std::string(s->term.line25.line25text).find("not recorded"), std::string::npos);
}

TEST_F(Record, PauseAndEnd)
{
    begin();
    queuetext("a");
    converse();
    queue({{'R', 'P'}});
    queuetext("b");
    converse();
    queue({{'R', 'P'}});
    queuetext("c");
    converse();
    EXPECT_EQ(recorded(), "ac");
    queue({{'R', 'E'}});
    token_service();
    EXPECT_EQ(tokenrecording, 0u);
    EXPECT_EQ(recorded(), "");
}

// The pause after a recorded key lasts until the host's echo of it, not the
// whole pause: typing keeps its pace.  A host that does not echo is waited
// for, and Shift at Start Recording (no pauses) never pauses.
TEST_F(Record, TheEchoEndsThePauseAfterAKey)
{
    struct Case {
        const char* what;
        bool echo;
        bool nopause;
        const char* first;  // sent at once
        const char* second; // sent once the host had its turn
    };
    const Case cases[] = {
        {"an echoing host", true, false, "a", "b"},
        {"a host that does not echo", false, false, "a", ""},
        {"a recording without pauses", false, true, "ab", ""},
    };
    for (const Case& c : cases) {
        s->queue.recordpause = 600;
        s->menustate.recordnopause = c.nopause ? 1 : 0;
        host.echo = c.echo;
        begin();
        queuetext("ab");
        token_service();
        EXPECT_EQ(take(), c.first) << c.what;
        host.answer("a");
        token_service();
        EXPECT_EQ(take(), c.second) << c.what;
        s->queue.recordpause = 1;
        resumetokens(intptr_t(s));
        tm_clear(s->pausetimer);
        converse();
        queue({{'R', 'E'}});
        token_service();
    }
    s->menustate.recordnopause = 0;
    host.echo = true;
}

// Stopping a recording puts the macro on the clipboard and says so.
TEST_F(Record, StoppingSaysTheMacroIsOnTheClipboard)
{
    begin();
    queuetext("pwd");
    converse();
    queue({{'R', 'E'}});
    token_service();
    EXPECT_NE(std::string(s->term.line25.line25text).find("The macro is on the clipboard"), std::string::npos)
        << s->term.line25.line25text;
}

TEST_F(Record, ARecordingReplaysIntoAFreshSession)
{
    Rect bounds = {0, 0, 200, 300};
    WindowPtr w1 = newwindow(&bounds, "a", kTerminalWindowKind, false, false, s);
    s->termwindow = w1;
    begin();
    queuetext("ls -l\r");
    converse();
    queue({{5, 3}, {'S', 1}, {'T', 2}, {'U', 1}, {'V', 6}}); // a menu command and a selection
    queue({{'q', 'x'}});
    queuetext("status");
    queue({{' ', 0}});
    queuetext("pwd\r");
    converse();
    queue({{'R', 'E'}}); // not recorded itself
    std::string text = recorded();
    token_service();
    const std::string sent = wire;
    wire.clear();

    EXPECT_NE(text.find("!\\005\\003!S\\001!T\\002!U\\001!V\\006"), std::string::npos) << text;
    s->termwindow = nullptr;
    disposewindow(w1);

    SessionRecord* fresh = open();
    vtscreen(fresh);
    WindowPtr w2 = newwindow(&bounds, "b", kTerminalWindowKind, false, false, fresh);
    fresh->termwindow = w2;
    fresh->keyout.proctoken = recorder;
    std::vector<uint8_t> acts(text.size() * 2 + 16);
    int32_t n = actencode(nullptr, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), acts.data(),
                          int32_t(acts.size()), 0);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i + 1 < n; i += 2)
        putaction(acts[i], acts[i + 1]);
    std::string replayed;
    ASSERT_TRUE(rununtil([&] {
        std::string got = take();
        replayed += got;
        host.answer(got);
        return replayed.size() >= std::string("ls -l\rpwd\r").size();
    }));
    EXPECT_EQ(replayed, "ls -l\rpwd\r");
    const TerminalSelection& tw = fresh->term.sel;
    EXPECT_EQ(std::vector<int32_t>({tw.selstartrow, tw.selstartcol, tw.selendrow, tw.selendcol}),
              std::vector<int32_t>({1, 2, 1, 6}));
    fresh->termwindow = nullptr;
    disposewindow(w2);
}
