// SCP as a person does it in an SSH-2 session to Debian's sshd: the SCP
// dialog opened from the File Transfer menu, the local file picked and the
// host path typed, Start; the files arrive equal both ways, what the
// host's scp refuses is said in an alert, and a receive cancelled midway
// leaves the shell ready for the next line.
#include "helpers.h"
#include "support/golden.h"
#include "support/journey.h"
#include "support/sshd.h"

#include "app/connect_fixture.h"
#include "transfer/scpshell.h"

#include <QPainter>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace journeyhelpers;

// Items of the SCP dialog.
// The fields are clicked at their left end, where the caret then lands.
constexpr Spot kRecursive{22, 154}, kLocalFile{76, 68}, kLocalName{150, 68}, kRemoteFolder{150, 99},
    kRemotePath{150, 128}, kStart{508, 310};

using journeyhelpers::filetext;

// The dialog without the rows that show the test's own temporary folders
// (the local folder, the remote path), which differ on every run.
QImage withoutpaths(QImage picture)
{
    QPainter p(&picture);
    p.fillRect(QRect(16, 34, 530, 18), Qt::gray);
    p.fillRect(QRect(144, 119, 402, 17), Qt::gray);
    return picture;
}

struct Scp : journey::Journey {
    testpeers::TestAccount account;
    testpeers::Sshd sshd;
    journey::Window appwin, session;
    // The session's window title, and the user its shell runs as.
    std::string sessionname = "scphost", user;
    // The files of the transfer by name.
    std::vector<std::pair<std::string, std::string>> files;

    void SetUp() override
    {
        Journey::SetUp();
        std::mt19937 rng(11);
        std::string random(1 << 20, '\0');
        for (char& c : random)
            c = char(rng());
        files = {{"empty", ""}, {"one", "x"}, {"random", random}, {"with spaces in it", "spaced\r\nout\n"}};
    }

    // An SSH-2 session logged in to the test sshd as the test account.
    void login()
    {
        std::string why;
        ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
        testpeers::SshdOptions options;
        options.kbdint = false;
        ASSERT_TRUE(sshd.start(options)) << sshd.error;
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        appwin = journey::findwindow("Quorvel", 60);
        ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
        user = account.name;
        ASSERT_NO_FATAL_FAILURE(newsession(appwin, "scphost", true, sshd.port, account.name));
        ASSERT_NO_FATAL_FAILURE(sshlogin(account.password));
        session = journey::findwindow("\\(?scphost\\)?", 30);
        ASSERT_TRUE(session.ok()) << journey::windowtitles();
        ASSERT_TRUE(app.screenholds("$", 60) || app.screenholds("#", 1)) << app.screen() << sshd.log();
    }

    // A folder the test account may write, owned by it.
    std::string accountfolder(const std::string& name)
    {
        std::string path = desk.home.path + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
        EXPECT_EQ(testpeers::runcommand("chown '" + user + "' '" + path + "' && chmod 755 '" + desk.home.path + "'"),
                  0);
        return path;
    }

    // The SCP dialog from the menu, for sending or receiving.
    journey::Window scpdialog(bool receive)
    {
        std::string why;
        EXPECT_TRUE(journey::menupick(session, {"File", "File Transfer", receive ? "SCP Receive…" : "SCP Send…"}, &why))
            << why;
        journey::Window d = journey::findwindow("SCP.*" + sessionname, 30);
        EXPECT_TRUE(d.ok()) << journey::windowtitles();
        return d;
    }

    void fill(const journey::Window& d, Spot field, const std::string& text)
    {
        click(d, field);
        std::string clear = "BackSpace BackSpace";
        for (int i = 0; i < 60; i++)
            clear += " Delete";
        journey::key(d, clear);
        journey::type(d, text);
    }

    // Start, then the transfer's end: the progress dialog has come and gone.
    void start(const journey::Window& d)
    {
        click(d, kStart);
        ASSERT_TRUE(journey::waituntil(60, [&] { return !journey::findwindow("SCP.*" + sessionname, 0).ok(); }))
            << "the SCP dialog stayed up after Start";
        ASSERT_TRUE(journey::waituntil(120, [&] {
            journey::Window w = journey::activewindow();
            return w.ok() && !journey::findwindow("File Transfer", 0).ok() &&
                journey::run({"xdotool", "getwindowname", w.id}, 10).out.find("File Transfer") == std::string::npos;
        })) << journey::windowtitles();
    }

    // "Local file…": the chooser once it is in front.
    journey::Window openchooser(const journey::Window& d)
    {
        click(d, kLocalFile);
        journey::Window chooser;
        EXPECT_TRUE(journey::waituntil(30,
                                       [&] {
                                           chooser = journey::activewindow();
                                           return chooser.ok() && chooser.id != d.id;
                                       }))
            << "no file chooser: " << journey::windowtitles();
        return chooser;
    }

    // A file of the chooser's list double-clicked, as a person picks one;
    // back in the SCP dialog once the chooser has gone.
    void choose(const journey::Window& d, const std::string& name)
    {
        journey::Window chooser = openchooser(d);
        ASSERT_TRUE(chooser.ok());
        std::string why;
        ASSERT_TRUE(journey::clicktext(chooser, name, &why, 2)) << why;
        ASSERT_TRUE(journey::waituntil(30, [&] { return journey::activewindow().id == d.id; }))
            << "the chooser stayed: " << journey::windowtitles();
    }

    // The SCP dialog with the session's command line empty: a menu pick
    // that had to be tried again sends its Escapes to the host's shell.
    journey::Window scpdialogclean(bool receive)
    {
        journey::Window d = scpdialog(receive);
        journey::key(session, "ctrl+u");
        click(d, kLocalName);
        return d;
    }

    // A folder tree (files in folders, an empty folder, modes and old times)
    // sent whole from the download folder to the host, then fetched back
    // whole in its place; equal both ways.
    void treeroundtrip()
    {
        std::string here = desk.home.path + "/Downloads";
        mkdir(here.c_str(), 0700);
        std::string tree = here + "/tree";
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        scptest::maketree(tree, true);
        ASSERT_EQ(mkdir((tree + "/top/empty").c_str(), 0750), 0);
        timespec old[2] = {{600000000, 0}, {600000000, 0}};
        for (const char* f : {"/top/empty", "/top", ""})
            utimensat(AT_FDCWD, (tree + f).c_str(), old, 0);
        const std::string sent = scptest::describe(scptest::tree(tree));
        std::string there = accountfolder("there");

        journey::Window d = scpdialogclean(false);
        ASSERT_TRUE(d.ok());
        fill(d, kLocalName, "tree");
        click(d, kRecursive);
        fill(d, kRemotePath, there);
        ASSERT_NO_FATAL_FAILURE(start(d));
        const std::string arrives = scptest::describe(scptest::hostform(scptest::tree(tree)));
        ASSERT_TRUE(
            journey::waituntil(60, [&] { return scptest::describe(scptest::tree(there + "/tree")) == arrives; }))
            << "the tree did not arrive whole:\n"
            << scptest::describe(scptest::tree(there + "/tree")) << "\n"
            << arrives << app.screen();

        ASSERT_EQ(rename(tree.c_str(), (here + "/sent").c_str()), 0);
        journey::Window r = scpdialogclean(true);
        ASSERT_TRUE(r.ok());
        fill(r, kLocalName, "");
        fill(r, kRemotePath, there + "/tree");
        ASSERT_NO_FATAL_FAILURE(start(r));
        EXPECT_TRUE(journey::waituntil(60, [&] { return scptest::describe(scptest::tree(tree)) == sent; }))
            << "the tree did not come back whole:\n"
            << scptest::describe(scptest::tree(tree)) << "\n"
            << sent << app.screen();
    }

    // The alert that says why a transfer did not complete, with what the
    // host said (a word of it: the alert wraps its lines), then dismissed.
    void expectalert(const std::string& word)
    {
        journey::Window a;
        ASSERT_TRUE(journey::waituntil(60,
                                       [&] {
                                           a = urlquestion();
                                           return a.ok();
                                       }))
            << "no alert: " << journey::windowtitles();
        EXPECT_TRUE(journey::textshown(a, word, 20)) << word;
        journey::key(a, "Return");
        ASSERT_TRUE(journey::waituntil(30, [&] { return !urlquestion().ok(); })) << "the alert stayed up";
    }
};

} // namespace

TEST_F(Scp, FilesGoToTheHostAndComeBackThroughTheScpDialog)
{
    REQUIRE_PEER("scp", "openssh-client");
    ASSERT_NO_FATAL_FAILURE(login());
    // The dialog's local folder is the download folder until another is chosen.
    std::string here = desk.home.path + "/Downloads";
    mkdir(here.c_str(), 0700);
    for (auto& [name, bytes] : files)
        std::ofstream(here + "/" + name, std::ios::binary) << bytes;
    std::string there = accountfolder("there");

    // Every file of the folder, the dialog over the session's window
    // wherever that was moved to.
    session = journey::movewindow(session, 300, 200);
    ASSERT_TRUE(session.ok()) << "the window did not move";
    journey::Window d = scpdialog(false);
    ASSERT_TRUE(d.ok());
    journeyhelpers::expectover(d, session);
    fill(d, kLocalName, "*");
    fill(d, kRemotePath, there);
    expectsame(withoutpaths(journey::picture(d)), testpeers::sourcedir() + "/tests/fixtures/journey/scp-send.png", 100);
    ASSERT_NO_FATAL_FAILURE(start(d));
    // A name goes out in the host's form, a blank as '_', and comes back with its blank.
    for (auto& [name, bytes] : files) {
        std::string remote = name;
        std::replace(remote.begin(), remote.end(), ' ', '_');
        EXPECT_TRUE(journey::waituntil(30, [&] { return filetext(there + "/" + remote) == bytes; }))
            << remote << " did not arrive whole at the host\n"
            << app.screen();
    }

    // And back in place of the local copies, all in one receive.
    for (auto& [name, bytes] : files)
        ASSERT_EQ(unlink((here + "/" + name).c_str()), 0);
    journey::Window r = scpdialog(true);
    ASSERT_TRUE(r.ok());
    fill(r, kRemotePath, there + "/*");
    ASSERT_NO_FATAL_FAILURE(start(r));
    for (auto& [name, bytes] : files) {
        struct stat st;
        EXPECT_TRUE(journey::waituntil(
            30, [&] { return stat((here + "/" + name).c_str(), &st) == 0 && filetext(here + "/" + name) == bytes; }))
            << name << " did not come back whole\n"
            << app.screen();
    }
}

TEST_F(Scp, WhatTheHostRefusesIsSaidInAnAlert)
{
    REQUIRE_PEER("scp", "openssh-client");
    ASSERT_NO_FATAL_FAILURE(login());
    std::string here = desk.home.path + "/Downloads";
    mkdir(here.c_str(), 0700);
    std::ofstream(here + "/payload", std::ios::binary) << "payload";
    std::string there = accountfolder("there");
    // A target under a regular file cannot be made, even by root.
    std::ofstream(there + "/plain") << "plain";
    ASSERT_EQ(mkdir((there + "/folder").c_str(), 0755), 0);

    struct Case {
        bool receive;
        std::string remote, says;
    };
    const Case cases[] = {
        {false, there + "/plain/payload", "directory"},
        {true, there + "/missing", "directory"},
        {true, there + "/folder", "regular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        journey::Window d = scpdialog(c.receive);
        ASSERT_TRUE(d.ok());
        fill(d, kLocalName, c.receive ? "" : "payload");
        fill(d, kRemotePath, c.remote);
        ASSERT_NO_FATAL_FAILURE(start(d));
        ASSERT_NO_FATAL_FAILURE(expectalert(c.says));
        struct stat st;
        EXPECT_NE(stat((here + "/missing").c_str(), &st), 0) << "a refused receive left a file";
        EXPECT_NE(stat((here + "/folder").c_str(), &st), 0) << "a refused receive left a folder";
    }
    // The session goes on.
    journey::typeline(session, "echo still-$((40+2))");
    EXPECT_TRUE(app.screenholds("still-42", 30)) << app.screen();
}

TEST_F(Scp, FilesPickedInTheChooserGoAndComeBackAndTheDialogStillTakesClicks)
{
    REQUIRE_PEER("scp", "openssh-client");
    ASSERT_NO_FATAL_FAILURE(login());
    std::string here = desk.home.path + "/Downloads";
    mkdir(here.c_str(), 0700);
    const std::string& bytes = files[2].second;
    std::ofstream(here + "/chosen", std::ios::binary) << bytes;
    std::string there = accountfolder("there");

    // Sending: the file double-clicked in the chooser's list; then the
    // remote path field and Start answer the mouse.
    journey::Window d = scpdialog(false);
    ASSERT_TRUE(d.ok());
    ASSERT_NO_FATAL_FAILURE(choose(d, "chosen"));
    fill(d, kRemotePath, there);
    ASSERT_NO_FATAL_FAILURE(start(d));
    EXPECT_TRUE(journey::waituntil(30, [&] { return filetext(there + "/chosen") == bytes; }))
        << "the chosen file did not arrive whole at the host\n"
        << app.screen();

    // Receiving: the name typed into the save chooser, over the older copy
    // that is there once the chooser's question is answered, is fetched
    // from the remote folder.
    std::ofstream(here + "/chosen", std::ios::binary) << "an older copy";
    journey::Window r = scpdialog(true);
    ASSERT_TRUE(r.ok());
    journey::Window chooser = openchooser(r);
    ASSERT_TRUE(chooser.ok());
    journey::key(chooser, "ctrl+a");
    journey::type(chooser, "chosen");
    journey::key(chooser, "Return");
    journey::Window question;
    ASSERT_TRUE(journey::waituntil(30,
                                   [&] {
                                       question = urlquestion();
                                       return question.ok();
                                   }))
        << "no question about the file that is there: " << journey::windowtitles();
    EXPECT_TRUE(journey::textshown(question, "Replace", 20));
    journey::key(question, "Return");
    ASSERT_TRUE(journey::waituntil(30, [&] { return journey::activewindow().id == r.id; })) << journey::windowtitles();
    fill(r, kRemoteFolder, there + "/");
    fill(r, kRemotePath, "");
    ASSERT_NO_FATAL_FAILURE(start(r));
    EXPECT_TRUE(journey::waituntil(30, [&] { return filetext(here + "/chosen") == bytes; }))
        << "the chosen file did not come back whole\n"
        << app.screen();
}

TEST_F(Scp, ATreeGoesAndComesBackThroughATelnetSession)
{
    REQUIRE_PEER("scp", "openssh-client");
    conntest::Peer inetd;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(conntest::starttelnetd(inetd, &port));
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    sessionname = "scptelnet";
    user = getpwuid(geteuid())->pw_name; // the test login's shell runs as the tests do
    ASSERT_NO_FATAL_FAILURE(newsession(appwin, sessionname, false, port));
    session = journey::findwindow("\\(?scptelnet\\)?", 30);
    ASSERT_TRUE(session.ok()) << journey::windowtitles();
    ASSERT_TRUE(app.screenholds("login:", 60)) << app.screen();
    journey::typeline(session, "quorvel");
    ASSERT_TRUE(app.screenholds("Password:", 30)) << app.screen();
    journey::typeline(session, "test-password");
    ASSERT_TRUE(app.screenholds("quorvel$", 30)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(treeroundtrip());
}

TEST_F(Scp, ATreeGoesAndComesBackThroughALocalShell)
{
    REQUIRE_PEER("scp", "openssh-client");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    session = newshell();
    ASSERT_TRUE(session.ok());
    sessionname = "";
    user = getpwuid(geteuid())->pw_name;
    ASSERT_TRUE(app.screenholds("$", 30) || app.screenholds("#", 1)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(treeroundtrip());
}

// A path a person selects on the screen (the host listed it) is the remote
// path when the SCP dialog opens, and the selection is gone; the receive
// then fetches that file.
TEST_F(Scp, APathSelectedOnTheScreenIsWhatTheReceiveFetches)
{
    REQUIRE_PEER("scp", "openssh-client");
    REQUIRE_PEER("xclip", "xclip");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    session = newshell();
    ASSERT_TRUE(session.ok());
    sessionname = "";
    ASSERT_TRUE(app.screenholds("$", 30) || app.screenholds("#", 1)) << app.screen();
    const std::string here = desk.home.path + "/Downloads", there = desk.home.path + "/listed";
    mkdir(here.c_str(), 0700);
    ASSERT_EQ(mkdir(there.c_str(), 0700), 0);
    const std::string path = there + "/picked.txt", bytes = "picked from the screen\n";
    std::ofstream(path, std::ios::binary) << bytes;
    // The path alone on the first row, the prompt a row apart under it.
    journey::typeline(session, "clear; echo " + path + "; echo");
    ASSERT_TRUE(app.screenholds(path + "\n")) << app.screen();
    std::vector<std::pair<int, int>> bands;
    ASSERT_TRUE(journey::waituntil(20,
                                   [&] {
                                       bands = inkbands(journey::picture(session));
                                       return bands.size() >= 3;
                                   }))
        << "no path row and prompt row on the screen: " << bands.size() << " rows of ink";
    // From the middle up: the prompt, the path, then the window's bars.
    const int y = (bands[1].first + bands[1].second) / 2;
    const double unselected = inkshare(journey::picture(session), bands[1]);
    journey::drag(session, 4, y, session.width - 40, y);
    ASSERT_TRUE(journey::waituntil(20, [&] {
        return inkshare(journey::picture(session), bands[1]) > unselected + 0.3;
    })) << "the drag selected nothing";
    journey::picture(session).save(QString::fromStdString(desk.home.path + "/scp-selecting.png"));

    journey::Window r = scpdialog(true);
    ASSERT_TRUE(r.ok());
    // The remote path field holds the selected path, all of it selected:
    // Edit > Copy's key copies it out.
    const std::string field = copiedfield(r, path);
    EXPECT_EQ(field, path) << "the remote path field holds \"" << field.substr(0, 200) << "\", the path was \"" << path
                           << "\"";
    journey::picture(r).save(QString::fromStdString(desk.home.path + "/scp-selected.png"));
    // Closed, the dialog keeps the path; the screen has no selection left.
    std::string why;
    ASSERT_TRUE(journey::clicktext(r, "Close", &why)) << why;
    ASSERT_TRUE(journey::waituntil(30, [&] { return !journey::findwindow("SCP", 0).ok(); })) << journey::windowtitles();
    EXPECT_TRUE(journey::waituntil(20, [&] {
        return inkshare(journey::picture(session), bands[1]) < unselected + 0.1;
    })) << "the selection is still on the screen";
    r = scpdialog(true);
    ASSERT_TRUE(r.ok());
    fill(r, kLocalName, "");
    ASSERT_NO_FATAL_FAILURE(start(r));
    EXPECT_TRUE(journey::waituntil(60, [&] { return filetext(here + "/picked.txt") == bytes; }))
        << "the selected file did not arrive\n"
        << app.screen();
}

// A receive cancelled in the progress window while the host's scp is still
// sending: what it goes on sending does not reach the terminal, no part of
// the file is left, and the shell takes the next line.
TEST_F(Scp, AReceiveCancelledMidwayLeavesTheShellReady)
{
    REQUIRE_PEER("scp", "openssh-client");
    ASSERT_NO_FATAL_FAILURE(login());
    std::string here = desk.home.path + "/Downloads";
    mkdir(here.c_str(), 0700);
    std::string there = accountfolder("there");
    {
        std::mt19937 rng(5);
        std::string big(24 << 20, '\0');
        for (char& c : big)
            c = char(rng());
        std::ofstream(there + "/big", std::ios::binary) << big;
    }

    journey::Window r = scpdialog(true);
    ASSERT_TRUE(r.ok());
    fill(r, kRemotePath, there + "/big");
    click(r, kStart);
    journey::Window progress = journey::findwindow("File Transfer", 60);
    ASSERT_TRUE(progress.ok()) << journey::windowtitles();
    // The file's name shows once its data has begun to come.
    ASSERT_TRUE(journey::textshown(progress, "big", 60)) << app.screen();
    journey::click(progress, 364, 222); // its Cancel button
    ASSERT_TRUE(journey::waituntil(120, [&] { return !journey::findwindow("File Transfer", 0).ok(); }))
        << "the progress window stayed after the cancel";

    journey::typeline(session, "echo still-$((40+2))");
    EXPECT_TRUE(app.screenholds("still-42", 60)) << app.screen().substr(0, 3000);
    struct stat st;
    EXPECT_NE(stat((here + "/big").c_str(), &st), 0) << "a part of the cancelled file was left";
    EXPECT_EQ(journey::windowtitles().find("Page Setup"), std::string::npos) << journey::windowtitles();
}

// A full path typed into the local name is taken as a picked file is: the
// file is sent from its own folder, and a receive lands in the typed folder;
// a path whose folder is not there is said in an alert and the dialog stays
// with it.  Ctrl+A in a field selects its text, so typing replaces it.
TEST_F(Scp, AFullLocalPathTypedWorksAsAPickedOneAndCtrlASelectsAField)
{
    REQUIRE_PEER("scp", "openssh-client");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    session = newshell();
    ASSERT_TRUE(session.ok());
    sessionname = "";
    ASSERT_TRUE(app.screenholds("$", 30) || app.screenholds("#", 1)) << app.screen();
    const std::string elsewhere = desk.home.path + "/elsewhere", back = desk.home.path + "/back",
                      there = desk.home.path + "/there";
    for (const std::string& f : {elsewhere, back, there, desk.home.path + "/Documents"})
        mkdir(f.c_str(), 0700);
    const std::string bytes = "typed, not picked\n";
    std::ofstream(elsewhere + "/typed.txt", std::ios::binary) << bytes;

    // A folder that is not there: the alert, and the dialog keeps the path.
    journey::Window d = scpdialogclean(false);
    ASSERT_TRUE(d.ok());
    fill(d, kLocalName, desk.home.path + "/nowhere/typed.txt");
    fill(d, kRemotePath, there);
    click(d, kStart);
    ASSERT_NO_FATAL_FAILURE(expectalert("exist"));
    ASSERT_TRUE(journey::findwindow("SCP.*", 5).ok()) << "the dialog closed: " << journey::windowtitles();

    // Sending: the typed path over what the field held, the remote path
    // typed over a selected-all "junk".
    fill(d, kLocalName, elsewhere + "/typed.txt");
    fill(d, kRemotePath, "junk");
    journey::key(d, "ctrl+a");
    journey::type(d, there);
    ASSERT_NO_FATAL_FAILURE(start(d));
    EXPECT_TRUE(journey::waituntil(30, [&] { return filetext(there + "/typed.txt") == bytes; }))
        << "the typed file did not arrive whole at the host\n"
        << app.screen();

    // Receiving into the folder of a typed path.
    journey::Window r = scpdialogclean(true);
    ASSERT_TRUE(r.ok());
    fill(r, kLocalName, back + "/typed.txt");
    fill(r, kRemotePath, there + "/typed.txt");
    ASSERT_NO_FATAL_FAILURE(start(r));
    EXPECT_TRUE(journey::waituntil(30, [&] { return filetext(back + "/typed.txt") == bytes; }))
        << "the file did not come to the typed folder\n"
        << app.screen();
    struct stat st;
    EXPECT_NE(stat((desk.home.path + "/Documents/typed.txt").c_str(), &st), 0) << "it came to the old folder";
}
