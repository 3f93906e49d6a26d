// Quitting as a person quits: File > Quit and its key with shells open, the
// close questions answered by clicking, a cancel part-way, a text window's
// typed text asked about, and the Option key that quits without asking.
#include "helpers.h"
#include "support/journey.h"

#include <fstream>
#include <initializer_list>

namespace {

using journeyhelpers::click;
using journeyhelpers::Spot;

// The buttons of the question whether to close a connection.
constexpr Spot kCloseButton{367, 94}, kCancelButton{281, 94};
// ... and of the questions whether to save changed settings or text.
constexpr Spot kDontSaveButton{119, 94}, kCancelSaveButton{301, 94};
// Words of the question whether to save a text window's text ("Save the
// changed text of ..."), as the screen search finds them.
const char* const kTextQuestion = "text of";
// The Session tab of the settings' bar (drawn by the program, in a font of its own).
constexpr Spot kSessionTab{202, 12};

// A process that still runs (a child that ended but was not yet waited for
// counts as ended).
bool alive(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string pidfield, name, state;
    if (!(f >> pidfield >> name >> state))
        return false;
    return state != "Z" && state != "X";
}

struct Quitting : journey::Journey {
    journey::Window appwin;

    void startapp()
    {
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        appwin = journey::findwindow("Quorvel", 60);
        ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    }

    // Shell n opened from the File menu of `from`; the process id of the
    // shell, which it wrote down once it ran what was typed (0 when it did not).
    int newshell(const journey::Window& from, int n, journey::Window* shell)
    {
        std::string why;
        bool picked = false;
        for (int attempt = 0; attempt < 3 && !picked; attempt++)
            picked = journey::menupick(from, {"File", "New", "Shell"}, &why);
        EXPECT_TRUE(picked) << why;
        *shell = journey::findwindow("Shell " + std::to_string(n), 60);
        EXPECT_TRUE(shell->ok()) << journey::windowtitles();
        if (!picked || !shell->ok())
            return 0;
        const std::string file = desk.home.path + "/shell" + std::to_string(n);
        journey::typeline(*shell, "echo $$ > " + file + ".tmp && mv " + file + ".tmp " + file);
        int pid = 0;
        // A login shell's start-up files can take a minute on a loaded machine.
        EXPECT_TRUE(journey::waituntil(180, [&] { return bool(std::ifstream(file) >> pid); }))
            << "shell " << n << " never ran the line";
        return pid;
    }

    // The question with these words, once one other than `before` is in
    // front; an empty window when none came.
    static journey::Window question(const std::string& words, const std::string& before = "")
    {
        journey::Window ask;
        // It comes to the front, or (over a text window) stands as the
        // newest of the windows titled as the program.
        if (!journey::waituntil(60, [&] {
                for (const journey::Window& w : {journey::activewindow(), journeyhelpers::urlquestion()}) {
                    ask = w;
                    if (ask.ok() && ask.id != before && journey::textshown(ask, words, 0.5))
                        return true;
                }
                return false;
            }))
            return journey::Window{};
        return ask;
    }
    static journey::Window closequestion(const std::string& before = "")
    {
        return question("Close the connection", before);
    }

    // Whether the window of this id is still on the screen.
    static bool stillshown(const std::string& id)
    {
        journey::Run r = journey::searchwindows({"--onlyvisible", "--name", "."}, 5);
        return ("\n" + r.out).find("\n" + id + "\n") != std::string::npos;
    }

    // Answers the questions whether to close a connection as they come, one
    // button each; each next question stands where the one before stood, so
    // until that one has gone its window shows the same words.  A click a
    // loaded display gave to the window under the question (the program
    // beeps and keeps the question) is made again, as a person would.
    std::string lastquestion;
    void answerclose(std::initializer_list<Spot> buttons)
    {
        lastquestion.clear();
        int n = 0;
        for (Spot b : buttons) {
            n++;
            journey::Window ask = closequestion(lastquestion);
            ASSERT_TRUE(ask.ok()) << "no close question " << n << ": " << journey::windowtitles();
            bool gone = false;
            for (int tries = 0; tries < 3 && !gone; tries++) {
                click(ask, b);
                gone = journey::waituntil(15, [&] { return !stillshown(ask.id); });
            }
            ASSERT_TRUE(gone) << "close question " << n << " stayed after three clicks: " << journey::windowtitles();
            lastquestion = ask.id;
        }
    }

    // Whether the shell of window `w` still reads and runs what is typed.
    bool answers(const journey::Window& w, const std::string& tag)
    {
        const std::string marker = desk.home.path + "/" + tag;
        journey::typeline(w, "touch " + marker);
        return journey::waituntil(60, [&] { return std::ifstream(marker).good(); });
    }

    // Ticks a check box of the Session settings of the session in window `w`
    // (Preferences, then its Session tab); the change applies at once.
    void ticksessionbox(const journey::Window& w, const std::string& label)
    {
        journey::key(w, "ctrl+comma");
        journey::Window prefs;
        ASSERT_TRUE(journey::waituntil(30,
                                       [&] {
                                           prefs = journey::activewindow();
                                           return prefs.ok() && prefs.id != w.id &&
                                               journeyhelpers::titleof(prefs.id).rfind("Preferences", 0) == 0;
                                       }))
            << "Ctrl+, opened no settings: " << journey::windowtitles();
        click(prefs, kSessionTab);
        journey::Window session;
        ASSERT_TRUE(journey::waituntil(30,
                                       [&] {
                                           session = journey::activewindow();
                                           return session.ok() && journey::textshown(session, label, 0.5);
                                       }))
            << "the Session tab did not open: " << journey::windowtitles();
        // A loaded window manager can hand the focus back to the shell
        // behind, its own idea of the active window unchanged, so that
        // activating Preferences again does nothing: its title bar is
        // clicked, as a person brings a covered window forward.
        std::string why;
        bool clicked = false;
        for (int tries = 0; tries < 3 && !clicked; tries++) {
            if (tries > 0)
                journey::click(session, session.width / 2, -10);
            clicked = journey::clicktext(session, label, &why);
        }
        ASSERT_TRUE(clicked) << why;
    }
};

} // namespace

TEST_F(Quitting, ACancelAtTheSecondOfThreeShellsClosesNone)
{
    ASSERT_NO_FATAL_FAILURE(startapp());
    journey::Window shells[3];
    int pids[3] = {};
    for (int i = 0; i < 3; i++) {
        pids[i] = newshell(i == 0 ? appwin : shells[i - 1], i + 1, &shells[i]);
        ASSERT_GT(pids[i], 0);
    }

    std::string why;
    ASSERT_TRUE(journey::menupick(shells[2], {"File", "Quit"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(answerclose({kCloseButton, kCancelButton}));

    EXPECT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id != lastquestion; }))
        << "the question stayed after Cancel";
    ASSERT_TRUE(app.running()) << "Cancel ended the program";
    // Every question comes before any close: the one answered Close closed nothing.
    for (int i : {0, 1, 2}) {
        EXPECT_TRUE(alive(pids[i])) << "shell " << i + 1 << " was closed";
        EXPECT_TRUE(answers(shells[i], "after-cancel-" + std::to_string(i)))
            << "shell " << i + 1 << " is not connected";
    }

    // Quitting again by the key asks for all three, and closes them.
    journey::key(shells[1], "ctrl+shift+q");
    ASSERT_NO_FATAL_FAILURE(answerclose({kCloseButton, kCloseButton, kCloseButton}));
    EXPECT_EQ(app.wait(60), 0) << "the program did not quit";
    for (int i : {0, 1, 2})
        EXPECT_TRUE(journey::waituntil(60, [&] { return !alive(pids[i]); }))
            << "shell " << i + 1 << " outlived the quit";
}

TEST_F(Quitting, TypedTextIsAskedAboutByQuitAndByTheApplicationWindowsCloseBox)
{
    ASSERT_NO_FATAL_FAILURE(startapp());
    std::string why;
    ASSERT_TRUE(journey::menupick(appwin, {"File", "New", "Text Window"}, &why)) << why;
    journey::Window text = journeyhelpers::newfront(appwin);
    ASSERT_TRUE(text.ok()) << "no text window came to the front: " << journey::windowtitles();
    journey::type(text, "notes to keep");

    // The first question is on the text: a text window has no connection to
    // close.  Cancel keeps the program and its text.
    journey::key(text, "ctrl+shift+q");
    journey::Window ask = question(kTextQuestion);
    ASSERT_TRUE(ask.ok()) << "no question on the typed text: " << journey::windowtitles();
    click(ask, kCancelSaveButton);
    ASSERT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id != ask.id; }))
        << "the question stayed after Cancel";
    ASSERT_TRUE(app.running()) << "Cancel ended the program";

    // The application window's close box quits as Quit does, asking too.
    journey::click(appwin, appwin.width - 11, -10);
    ask = question(kTextQuestion);
    ASSERT_TRUE(ask.ok()) << "the close box asked nothing: " << journey::windowtitles();
    click(ask, kDontSaveButton);
    EXPECT_EQ(app.wait(60), 0) << "the program did not quit: " << journey::windowtitles();
}

namespace {

// Quitting by the key with the Option key held, or not, and what it meets.
struct QuitCase {
    const char* name;
    bool shell;      // a shell is open and connected
    bool logoutonly; // ... set to close only by logging out from the host
    const char* keys;
    bool exits; // the program ends without a question
};

const QuitCase quitcases[] = {
    {"NoSessionAsked", false, false, "ctrl+shift+q", true},
    {"NoSessionWithOption", false, false, "ctrl+shift+alt+q", true},
    {"AShellWithOption", true, false, "ctrl+shift+alt+q", true},
    {"AShellClosedOnlyByLoggingOutWithOption", true, true, "ctrl+shift+alt+q", false},
};

void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.name;
}

struct QuitKey : Quitting, ::testing::WithParamInterface<QuitCase> { };

} // namespace

TEST_P(QuitKey, AsksOnlyWhatMustBeAsked)
{
    const QuitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startapp());
    journey::Window front = appwin, shell;
    int pid = 0;
    if (c.shell) {
        pid = newshell(appwin, 1, &shell);
        ASSERT_GT(pid, 0);
        front = shell;
    }
    if (c.logoutonly) {
        ASSERT_NO_FATAL_FAILURE(ticksessionbox(shell, "Close only by logging out from the host"));
    }
    journey::key(front, c.keys);
    if (c.exits) {
        EXPECT_EQ(app.wait(60), 0) << "the program did not quit at once: " << journey::windowtitles();
        if (pid) {
            EXPECT_TRUE(journey::waituntil(60, [&] { return !alive(pid); })) << "the shell outlived the quit";
        }
        return;
    }
    // The session refuses, says why, and stays connected.
    journey::Window alert;
    ASSERT_TRUE(journey::waituntil(60,
                                   [&] {
                                       alert = journey::activewindow();
                                       return alert.ok() && alert.id != shell.id &&
                                           journey::textshown(alert, "configured", 0.5);
                                   }))
        << "no word on why the quit stopped: " << journey::windowtitles();
    journey::key(alert, "Return");
    EXPECT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id != alert.id; }));
    ASSERT_TRUE(app.running()) << "the program quit";
    EXPECT_TRUE(alive(pid)) << "the shell was closed";
    EXPECT_TRUE(answers(shell, "after-refusal")) << "the shell is not connected";
}

INSTANTIATE_TEST_SUITE_P(Journey, QuitKey, ::testing::ValuesIn(quitcases),
                         [](const ::testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });
