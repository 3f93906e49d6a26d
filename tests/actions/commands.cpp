// The control, file, transfer, connection, window and status-line commands,
// the stored macro password, and what macros of a document from elsewhere may do.
#include "macrosession.h"

#include "config/passwords.h"
#include "config/settingsfile.h"
#include "support/peers.h"
#include "terminal/activate.h"
#include "transfer/scp.h"

#include <cstring>
#include <fstream>

namespace {

// Fixture for running one command at a time: run() queues Actions, lets the session work through
// them and returns what was sent. Tests then look at the session's fields, its screen rows or the
// status line.
struct Commands : MacroSession {
    WindowPtr window = nullptr;
    void TearDown() override
    {
        if (window) {
            // The session lets go of the window before it is disposed, so the base TearDown does
            // not find a pointer to a dead window.
            s->termwindow = nullptr;
            disposewindow(window);
        }
        MacroSession::TearDown();
    }
    // A terminal window for the commands that need one (never shown).
    void givewindow()
    {
        Rect r = {0, 0, 200, 300};
        window = newwindow(&r, "t", kTerminalWindowKind, false, false, s);
        s->termwindow = window;
    }
    // Queues the Actions, then text as literals, then a zero literal that ends a command's string
    // argument, and makes one service pass. Pass terminate as false for commands that take no
    // string. With empty text and terminate left true, the command gets an empty string.
    std::string run(std::initializer_list<Action> actions, const std::string& text = "", bool terminate = true)
    {
        queue(actions);
        queuetext(text);
        if (terminate)
            queue({{' ', 0}});
        token_service();
        return take();
    }
    std::string line25() const { return s->term.line25.line25text; }
    void storepassword(const char* text, uint8_t marker)
    {
        // The record starts zeroed and at most size - 1 characters are copied, so the text keeps
        // its ending zero. The settings hold the record as raw bytes, hence the memcpy.
        StoredPassword p{};
        p.marker = marker;
        std::strncpy(reinterpret_cast<char*>(p.text), text, sizeof p.text - 1);
        std::memcpy(s->settings.macropassword, &p, sizeof p);
    }
};

} // namespace

TEST_F(Commands, WaitForAPendingClick)
{
    s->busy = 1; // a click waits for its single- or double-click decision
    // The 'x' stays queued behind ('C', 'W'). The next run adds nothing and is just another pass,
    // which must still send nothing while busy is set; clearing busy releases the 'x'.
    EXPECT_EQ(run({{'C', 'W'}}, "x", false), "");
    EXPECT_EQ(run({}, "", false), "");
    s->busy = 0;
    EXPECT_EQ(run({}, "", false), "x");
}

TEST_F(Commands, FeedTheInterpreter)
{
    givewindow();
    // The literals up to the zero go to the session's own screen, so "AB" shows on row 0 and is
    // not sent. The 'c' after the zero is typed to the host as usual.
    EXPECT_EQ(run({{'C', '>'}, {' ', 'A'}, {' ', 'B'}, {' ', 0}, {' ', 'c'}}, "", false), "c");
    EXPECT_EQ(row(0), "AB");
}

TEST_F(Commands, SwitchesAndTheirFields)
{
    // The cases run in order on one session and build on each other: ('f', '+') sets both
    // indappend and indsecond, read as 1 * 10 + 1 = 11, and ('f', 'P') then has to bring indsecond
    // back to 0.
    struct Case {
        Action a;
        std::function<int()> field;
        int expected;
    } cases[] = {
        {{'C', 'A'}, [&] { return int(s->term.keys.altkeymacros); }, 1},
        {{'C', 'a'}, [&] { return int(s->term.keys.altkeymacros); }, 0},
        {{'C', 'H'}, [&] { return int(s->term.updatewait); }, 1},
        {{'C', 'S'}, [&] { return int(s->term.updatewait); }, 0},
        {{'C', 't'}, [&] { return int(s->macros.mousetrackoff); }, 1},
        {{'C', 'T'}, [&] { return int(s->macros.mousetrackoff); }, 0},
        {{'C', 'p'}, [&] { return int(s->macros.endpastekey); }, 'p'},
        {{'C', 's'}, [&] { return int(s->settings.showxy); }, 1},
        {{'f', '+'}, [&] { return s->macros.indappend * 10 + s->macros.indsecond; }, 11},
        {{'f', 'P'}, [&] { return int(s->macros.indsecond); }, 0},
        {{'f', 'A'}, [&] { return int(s->macros.indthird); }, 1},
        {{'f', 'C'}, [&] { return int(s->macros.indtext); }, 1},
        {{'t', 'L'}, [&] { return int(s->settings.crtonl); }, 1},
        {{'t', 'm'}, [&] { return int(s->settings.crtocr); }, 0},
        {{'t', 'N'}, [&] { return int(s->term.newlinemode); }, 1},
        {{'t', 'R'}, [&] { return int(s->term.keys.crplain); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.a.cls)) + char(c.a.value));
        run({c.a}, "", false);
        EXPECT_EQ(c.field(), c.expected);
    }
}

TEST_F(Commands, ReturnOptionsReachTheWire)
{
    // Settings carry over from one case to the next. The fourth case turns off both the CR and the
    // LF, so Return sends nothing; the fifth still sends both through newline mode, and the last
    // sends a CR through crplain.
    struct Case {
        std::vector<Action> set;
        std::string sent;
    } cases[] = {
        {{{'t', 'M'}, {'t', 'l'}, {'t', 'n'}, {'t', 'r'}}, "\r"},
        {{{'t', 'm'}, {'t', 'L'}}, "\n"},
        {{{'t', 'M'}, {'t', 'L'}}, "\r\n"},
        {{{'t', 'm'}, {'t', 'l'}}, ""},
        {{{'t', 'N'}}, "\r\n"},
        {{{'t', 'n'}, {'t', 'R'}}, "\r"},
    };
    for (const Case& c : cases) {
        for (Action a : c.set)
            queue({a});
        token_service();
        // Drops anything sent while the options were set, so the comparison sees Return's bytes
        // alone.
        take();
        EXPECT_EQ(run({{' ', 13}}, "", false), c.sent);
    }
}

TEST_F(Commands, TelnetCommandsReachTheWireOnlyWhileConnected)
{
    // 0xFF is telnet's command prefix, so a command is two bytes. 'C' and 'B' send a second one
    // after it, 0xFF 0xF2, the data mark. The same letters send nothing once connected is 0.
    struct Case {
        uint8_t letter;
        uint16_t connected;
        std::string sent;
    } cases[] = {
        {'A', 1, "\xff\xf6"}, {'x', 1, "\xff\xf7"},         {'X', 1, "\xff\xf8"}, {'C', 1, "\xff\xf4\xff\xf2"},
        {'U', 1, "\xff\xf5"}, {'B', 1, "\xff\xf3\xff\xf2"}, {'A', 0, ""},         {'B', 0, ""},
    };
    const uint16_t kind = s->kind;
    // The commands are tested as on a telnet connection with the protocol on; the session's own
    // kind is put back at the end.
    s->kind = kConnTelnet;
    s->settings.telnetprotocol = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.letter)) + (c.connected ? " connected" : " closed"));
        s->connected = c.connected;
        EXPECT_EQ(run({{'t', c.letter}}, "", false), c.sent);
    }
    s->kind = kind;
}

TEST_F(Commands, StatusLine)
{
    givewindow();
    run({{'q', 'x'}}, "hello");
    EXPECT_EQ(line25(), "hello");
    // No text, but the terminator is still queued: an empty string clears the line.
    run({{'q', 'x'}});
    EXPECT_EQ(line25(), "");
}

TEST_F(Commands, UnknownControlValueIsReported)
{
    s->queue.macroerror = 0;
    // An unknown value does not stop the macro. The 'x' behind it is still typed, and the error
    // word becomes -1.
    EXPECT_EQ(run({{'C', '!'}, {' ', 'x'}}, "", false), "x");
    EXPECT_EQ(s->queue.macroerror, -1);
}

TEST_F(Commands, ShieldPasswordIsCut)
{
    run({{'C', 'b'}}, std::string(40, 'p'));
    // Of the 40 characters 31 are kept, and the status line names that limit.
    EXPECT_EQ(std::string(shieldpassword), std::string(31, 'p'));
    EXPECT_EQ(take(), ""); // the rest is dropped, never typed
    EXPECT_NE(line25().find("31"), std::string::npos);
}

TEST_F(Commands, MacroPasswordOncePerConnection)
{
    storepassword("s3cret", 6);
    vtscreen(s);
    s->settings.echomode = 1; // a host that left the echo to us: typed keys show, the password does not
    // The password reaches the host but not row 0, although local echo is on, and echomode must
    // read 1 again afterwards.
    EXPECT_EQ(run({{'t', 'p'}}, "", false), "s3cret");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(s->settings.echomode, 1);
    EXPECT_EQ(run({{'t', 'p'}}, "", false), "");
    // Clearing the sent mark would allow another send, so the empty result here comes from the
    // closed connection alone.
    s->macropasswordsent = 0;
    s->connected = 0;
    EXPECT_EQ(run({{'t', 'p'}}, "", false), "");
}

TEST_F(Commands, EncipheredPasswordWithoutThePassphraseSendsNothing)
{
    storepassword("\x11\x22\x33", kPasswordEnciphered);
    // The stored bytes are compared before and after, because a failed attempt must leave them
    // unchanged. It must not set macropasswordsent either, or the one send of this connection
    // would be used up.
    uint8_t before[256];
    std::memcpy(before, s->settings.macropassword, sizeof before);
    EXPECT_EQ(run({{'t', 'p'}}, "", false), "");
    EXPECT_EQ(std::memcmp(before, s->settings.macropassword, sizeof before), 0);
    EXPECT_EQ(s->macropasswordsent, 0u);
}

TEST_F(Commands, UserName)
{
    std::strcpy(s->settings.username, "alice");
    EXPECT_EQ(run({{'t', 'u'}}, "", false), "alice");
    // The name is still set, but a session of this kind sends nothing.
    s->kind = kConnEditOnly;
    EXPECT_EQ(run({{'t', 'u'}}, "", false), "");
}

TEST_F(Commands, WindowLinks)
{
    s->queue.macroerror = 0;
    // A name that matches no window sets the error word to 1. An empty name is no error: it turns
    // on local editing, which ('W', '}') turns off again, with the session as its own target.
    run({{'W', '>'}}, "no such window");
    EXPECT_EQ(s->queue.macroerror, 1);
    run({{'W', '>'}});
    EXPECT_EQ(s->term.keys.localedit, 1u);
    run({{'W', '}'}}, "", false);
    EXPECT_EQ(s->term.keys.localedit, 0u);
    EXPECT_EQ(s->target, s);
}

TEST_F(Commands, FoldersAndVolumes)
{
    testpeers::TempDir dir;
    const int32_t id = folderidforpath(dir.path);
    // The folder travels as its id in decimal digits, and hasfolder records that one has been set.
    run({{'F', 'y'}}, std::to_string(id));
    EXPECT_EQ(s->macros.folderdir, id);
    EXPECT_EQ(s->macros.hasfolder, 1u);

    s->queue.macroerror = 0;
    run({{'F', 'v'}}, "Floppy");
    EXPECT_NE(s->queue.macroerror, 0);
    s->queue.macroerror = 0;
    run({{'F', 'v'}}, "/");
    EXPECT_EQ(s->queue.macroerror, 0);

    // A document name must stay inside its folder.
    for (const char* name : {"../x", "a/b", "::x", ".."}) {
        SCOPED_TRACE(name);
        // Reset for each name, so an error left by the name before cannot pass for this one's.
        s->queue.macroerror = 0;
        run({{'F', 'N'}}, name);
        EXPECT_EQ(s->queue.macroerror, bdNamErr);
    }
}

TEST_F(Commands, MacrosOfADocumentFromElsewhere)
{
    testpeers::TempDir sessions, elsewhere;
    // sessionvol and sessiondir are globals that outlive the test, so they are saved here and
    // restored at the end.
    const int16_t oldvol = sessionvol;
    const int32_t olddir = sessiondir;
    sessionvol = kMainVolume;
    sessiondir = folderidforpath(sessions.path);
    std::strcpy(s->settings.username, "alice");
    // The document name is a Pascal string: a length byte of 3, then the characters without an
    // ending zero.
    s->settings.docname[0] = 3;
    std::memcpy(s->settings.docname + 1, "doc", 3);
    // The Actions start after the first four bytes: send the user name, set the folder, type 'x'.
    const uint8_t macro[] = {0, 0, 0, 0, 't', 'u', 'F', 'u', ' ', 'x'};
    s->connectmacro = newhandlefrom(macro, sizeof macro);
    // With trust 2 the user name and the folder change are refused, yet the plain 'x' is still
    // typed. With trust 1 the user name goes out too, but hasfolder stays 0. The first case needs
    // no trust value, as its document lies in the sessions folder.
    struct Case {
        const std::string* folder;
        uint8_t trust;
        std::string sent;
        bool folderchanged;
    } cases[] = {
        {&sessions.path, 0, "alicex", true},   // a document of the user's own: the user's macros
        {&elsewhere.path, 2, "x", false},      // refused once: refused from then on
        {&elsewhere.path, 1, "alicex", false}, // allowed, but folders change only for the user
    };
    for (const Case& c : cases) {
        s->docvref = kMainVolume;
        s->docdirid = folderidforpath(*c.folder);
        s->macros.documenttrust = c.trust;
        // Cleared for each case, or the folder set by the first would count as a change in the
        // later ones.
        s->macros.hasfolder = 0;
        postmacro(s->connectmacro);
        token_service();
        EXPECT_EQ(take(), c.sent);
        EXPECT_EQ(s->macros.hasfolder != 0, c.folderchanged);
    }
    sessionvol = oldvol;
    sessiondir = olddir;
}

TEST_F(Commands, TheScreenShield)
{
    run({{'C', 'B'}}, "", false);
    ASSERT_NE(shieldwindow, nullptr);
    // The pointer is kept to show that a second ('C', 'B') leaves the same window in place instead
    // of making another.
    WindowPtr first = shieldwindow;
    run({{'C', 'B'}}, "", false); // one shield only
    EXPECT_EQ(shieldwindow, first);
    EXPECT_TRUE(iswindowvisible(shieldwindow));
    // The shield is global, not part of the session, so the test takes it down itself.
    shieldscreen(0);
    EXPECT_EQ(shieldwindow, nullptr);
}

// A file a macro sends by name comes from the folder received files go to,
// not from where a chooser last was.
TEST_F(Commands, AFileSentByNameComesFromTheDownloadFolder)
{
    testpeers::TempDir down, chosen;
    // The file exists in the download folder alone, while transferdir points at the other one. The
    // unnamed stream closes at the end of the statement, so the bytes are on disk before the macro
    // runs.
    std::ofstream(down.path + "/byname.dat") << "from the download folder";
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath(down.path);
    s->transfervol = kMainVolume;
    s->transferdir = folderidforpath(chosen.path);
    const uint16_t protocol = s->settings.protocol;
    s->settings.protocol = 2; // SCP: the request shows the folder it sends from
    run({{'f', 'U'}}, "byname.dat");
    EXPECT_EQ(scprequest(s)->localfolder, down.path);
    EXPECT_EQ(scprequest(s)->localname, "byname.dat");
    // The request is dropped while the protocol is still SCP, and then the old protocol is put
    // back.
    scpforget(s);
    s->settings.protocol = protocol;
}
