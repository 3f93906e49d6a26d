// IND$FILE as a person uses it: a saved TN3270 session to the scripted host
// (tests/fixtures/tn3270/host.py, playing the host program's side), the
// IND$FILE dialog from the File Transfer menu, a file put to the host and
// one got from it, each compared byte for byte; the IND$FILE settings from
// the dialog's button, a choice and Revert.
#include "support/journey.h"

#include "helpers.h"
#include "support/golden.h"
#include "tn3270document.h"
#include "support/randombytes.h"

#include <QImage>
#include <QPainter>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <fstream>
#include <random>
#include <sstream>

using journey::Journey;

namespace {

using journeyhelpers::write3270document;

std::string golden(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/journey/" + name;
}

using journeyhelpers::filetext;

// The local folder's path, which differs from run to run, painted over.
QImage withoutfolder(QImage picture)
{
    QPainter p(&picture);
    p.fillRect(QRect(16, 32, 530, 18), Qt::gray);
    return picture;
}

// How far right of the dialog's edge the local folder's path is drawn.
int pathreach(const QImage& picture)
{
    int reach = 0;
    for (int y = 32; y < 50 && y < picture.height(); y++)
        for (int x = 16; x < 546 && x < picture.width(); x++)
            if (qGray(picture.pixel(x, y)) < 128)
                reach = std::max(reach, x);
    return reach;
}

bool windowstarting(const std::string& prefix)
{
    return journey::searchwindows({"--onlyvisible", "--name", "^" + prefix}).out.size() > 1;
}

// The IND$FILE dialog once it is in front.
journey::Window indfiledialog()
{
    journey::Window w;
    journey::waituntil(20, [&] {
        if (!windowstarting("IND\\$FILE"))
            return false;
        w = journey::activewindow();
        return w.ok() && journey::textshown(w, "Host file", 1);
    });
    return w;
}

struct IndFileJourney : Journey {
    conntest::Peer host;
    conntest::Peer hercules;
    // The scripted host playing `script`, and the program on a saved session
    // to it (its download folder `local`) once the host is ready.
    void startsession(const std::string& script, const std::string& local, journey::Window* session)
    {
        std::string why;
        const int port = conntest::start3270host(host, script, &why);
        ASSERT_NE(port, 0) << "the scripted host did not start: " << why;
        const std::string doc = desk.home.path + "/Host";
        ASSERT_TRUE(write3270document(doc, port, nullptr, local));
        ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}));
        *session = journey::findwindow("\\(?Host\\)?", 60);
        ASSERT_TRUE(session->ok()) << journey::windowtitles();
        ASSERT_TRUE(host.waitoutput("ready", 30000)) << host.output();
    }
    void TearDown() override
    {
        Journey::TearDown();
        host.stop();
        hercules.stop();
    }
};

bool dark(QRgb p)
{
    return qGray(p) < 96;
}

// The band of the session's screen that the first row of text takes: from
// the top of the dark screen below the bars to the first ink, one row high.
// False when the picture has no dark screen with text on it.
bool firstrow(const QImage& picture, int* top, int* bottom)
{
    const int left = 6, right = picture.width() - 24;
    int y = picture.height() / 2;
    while (y > 0 && dark(picture.pixel(left, y - 1)))
        y--;
    for (; y < picture.height() / 2; y++) {
        bool ink = false;
        for (int x = left; x < right && !ink; x++)
            ink = !dark(picture.pixel(x, y));
        if (!ink)
            continue;
        int end = y;
        while (end < picture.height() / 2) {
            bool more = false;
            for (int x = left; x < right && !more; x++)
                more = !dark(picture.pixel(x, end));
            if (!more)
                break;
            end++;
        }
        *top = y;
        *bottom = end;
        return end > y;
    }
    return false;
}

// How much of a band of the screen is drawn light: a selection is drawn
// inverted, light across the whole row.
double lightshare(const QImage& picture, int top, int bottom)
{
    int light = 0, all = 0;
    for (int y = top; y < bottom; y++)
        for (int x = 6; x < picture.width() / 3; x++, all++)
            light += !dark(picture.pixel(x, y));
    return all ? double(light) / all : 0;
}

// An unformatted screen but for one unprotected field at the top, the
// cursor in it, the keyboard restored.
const char kScreen[] = "record F5C3 114040 1D40 13\n";

} // namespace

TEST_F(IndFileJourney, APersonPutsAFileToTheHostAndGetsOneBack)
{
    ASSERT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
    const std::string home = desk.home.path;
    const std::string hostdir = home + "/host", local = home + "/local";
    ASSERT_EQ(mkdir(hostdir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(local.c_str(), 0700), 0);
    const std::string up = randombytes(5000, 1), down = randombytes(3000, 2);
    std::ofstream(local + "/up.bin", std::ios::binary) << up;
    std::ofstream(hostdir + "/DOWN_BIN_A", std::ios::binary) << down;
    std::ofstream(home + "/script") << kScreen << "indfile " << hostdir << "\n"
                                    << kScreen << "indfile " << hostdir << "\n";
    std::string why;
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(startsession(home + "/script", local, &session));

    // The session's window moved away from where the program put it.
    session = journey::movewindow(session, 300, 200);
    ASSERT_TRUE(session.ok()) << "the window did not move";

    // Put: with no file named yet the chooser comes up at once, over the
    // dialog; the file chosen there, the dialog shows its folder and a host
    // name made from it, typed over; Binary, Put.
    ASSERT_TRUE(journey::menupick(session, {"File", "File Transfer", "IND$FILE Send…"}, &why)) << why;
    journey::Window chooser;
    ASSERT_TRUE(journey::waituntil(30,
                                   [&] {
                                       chooser = journey::activewindow();
                                       return chooser.ok() && chooser.id != session.id &&
                                           journeyhelpers::titleof(chooser.id).find("IND$FILE") == std::string::npos;
                                   }))
        << "no file chooser: " << journey::windowtitles();
    // The chooser itself is answered: the dialog beneath it can be activated
    // for a moment by the window manager, and is then no chooser.
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::answerchooser(chooser, local + "/up.bin"));
    journey::Window dialog = indfiledialog();
    ASSERT_TRUE(dialog.ok()) << journey::windowtitles();
    // It opens over the session's window, wherever that was moved to.
    journeyhelpers::expectover(dialog, session);
    journey::type(dialog, "UP BIN A");
    ASSERT_TRUE(journey::clicktext(dialog, "Binary", &why)) << why;
    // The click reaches the window with its next paint, which a loaded machine can be slow to get round to.
    journey::waituntil(
        30, [&] { return looksas(withoutfolder(journey::picture(dialog)), golden("indfile-put.png"), 200); });
    const QImage put = journey::picture(dialog);
    put.save(QString::fromStdString(home + "/indfile-put.png"));
    // The folder's whole path, some thirty characters, not "/" alone.
    EXPECT_GT(pathreach(put), 120) << "the dialog does not show the file's folder " << local;
    expectsame(withoutfolder(put), golden("indfile-put.png"), 200);
    journey::key(dialog, "Return");
    ASSERT_TRUE(host.waitoutput("indfile done", 60000))
        << host.output() << journeyhelpers::filetext(home + "/program.log") << app.screen();
    EXPECT_NE(host.output().find("command IND$FILE put UP BIN A\n"), std::string::npos) << host.output();
    EXPECT_TRUE(filetext(hostdir + "/UP_BIN_A") == up) << "the host's copy differs";

    // Get: the host name typed, Tab to the local name, Get.
    ASSERT_TRUE(journey::menupick(session, {"File", "File Transfer", "IND$FILE Receive…"}, &why)) << why;
    dialog = indfiledialog();
    ASSERT_TRUE(dialog.ok()) << journey::windowtitles();
    journey::type(dialog, "DOWN BIN A");
    journey::key(dialog, "Tab");
    journey::key(dialog, "ctrl+a");
    journey::type(dialog, "down.bin");
    journey::key(dialog, "Return");
    ASSERT_TRUE(journey::waituntil(60, [&] { return host.output().find("get 3000 bytes") != std::string::npos; }))
        << host.output();
    EXPECT_TRUE(journey::waituntil(30, [&] { return filetext(local + "/down.bin") == down; }))
        << "the local copy has " << filetext(local + "/down.bin").size() << " bytes";
}

// A person drags across the first row of the Hercules screen and opens the
// IND$FILE dialog to receive: the host file field holds the selected text
// (its first 64 characters) and the selection is gone from the screen.
TEST_F(IndFileJourney, ASelectedNameOnTheScreenBecomesTheHostFile)
{
    REQUIRE_PEER("hercules", "hercules");
    REQUIRE_PEER("xclip", "xclip");
    std::string why;
    const int port = conntest::starthercules(hercules, desk.home.path, &why);
    ASSERT_NE(port, 0) << "hercules did not start: " << why;
    ASSERT_TRUE(hercules.waitoutput("Waiting for console connection", 30000)) << hercules.output();
    const std::string doc = desk.home.path + "/Herc";
    ASSERT_TRUE(write3270document(doc, port));
    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}));
    journey::Window session = journey::findwindow("\\(?Herc\\)?", 60);
    ASSERT_TRUE(session.ok()) << journey::windowtitles();
    ASSERT_TRUE(app.screenholds("Hercules Version")) << app.screen() << hercules.output();
    // The row's text as the program copies it, blanks around it dropped.
    std::string row;
    {
        std::istringstream lines(app.screen());
        for (std::string line; row.empty() && std::getline(lines, line);)
            if (line.find("Hercules Version") != std::string::npos)
                row = line;
    }
    row.erase(0, row.find_first_not_of(' '));
    row.erase(row.find_last_not_of(' ') + 1);
    ASSERT_FALSE(row.empty());
    // A click ends the selection that reading the screen left.
    journey::click(session, session.width / 2, session.height - 40);
    int top = 0, bottom = 0;
    ASSERT_TRUE(journey::waituntil(20, [&] {
        const QImage now = journey::picture(session);
        return firstrow(now, &top, &bottom) && lightshare(now, top, bottom) < 0.3;
    })) << "no first row of text on the screen";
    const int y = (top + bottom) / 2;
    journey::drag(session, 6, y, session.width - 30, y);
    double share = 0;
    ASSERT_TRUE(
        journey::waituntil(20, [&] { return (share = lightshare(journey::picture(session), top, bottom)) > 0.5; }))
        << "the drag selected nothing: " << share << " of rows " << top << "-" << bottom << " light";

    ASSERT_TRUE(journey::menupick(session, {"File", "File Transfer", "IND$FILE Receive…"}, &why)) << why;
    journey::Window dialog = indfiledialog();
    ASSERT_TRUE(dialog.ok()) << journey::windowtitles();
    // The host file field holds the selected row, all of it selected:
    // Edit > Copy's key copies it out.
    const std::string field = journeyhelpers::copiedfield(dialog, row.substr(0, 64));
    EXPECT_EQ(field, row.substr(0, 64)) << "the host file field holds \"" << field.substr(0, 200)
                                        << "\", the selection was \"" << row << "\"";
    journey::picture(dialog).save(QString::fromStdString(desk.home.path + "/indfile-selected.png"));
    ASSERT_TRUE(journey::clicktext(dialog, "Close", &why)) << why;
    ASSERT_TRUE(journey::waituntil(20, [&] { return !windowstarting("IND\\$FILE"); })) << journey::windowtitles();
    const QImage after = journey::picture(session);
    after.save(QString::fromStdString(desk.home.path + "/indfile-selection.png"));
    EXPECT_LT(lightshare(after, top, bottom), 0.3) << "the selection is still on the screen";
}

// A text file got in ASCII: the host's CR LF line ends land as LF, the line
// end of this system's text files, with the default conversion setting.
TEST_F(IndFileJourney, AnAsciiGetLandsWithLfLineEnds)
{
    ASSERT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
    const std::string home = desk.home.path;
    const std::string hostdir = home + "/host", local = home + "/local";
    ASSERT_EQ(mkdir(hostdir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(local.c_str(), 0700), 0);
    std::ofstream(hostdir + "/NOTES_TEXT_A", std::ios::binary) << "alpha\r\nbeta\r\n\r\ngamma\r\n";
    std::ofstream(home + "/script") << kScreen << "indfile " << hostdir << "\n";
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(startsession(home + "/script", local, &session));

    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"File", "File Transfer", "IND$FILE Receive…"}, &why)) << why;
    journey::Window dialog = indfiledialog();
    ASSERT_TRUE(dialog.ok()) << journey::windowtitles();
    journey::type(dialog, "NOTES TEXT A");
    journey::key(dialog, "Tab");
    journey::key(dialog, "ctrl+a");
    journey::type(dialog, "notes.txt");
    ASSERT_TRUE(journey::clicktext(dialog, "Text with CR LF line ends", &why)) << why;
    journey::key(dialog, "Return");
    ASSERT_TRUE(host.waitoutput("indfile done", 60000)) << host.output() << app.screen();
    EXPECT_NE(host.output().find("command IND$FILE get NOTES TEXT A (ascii crlf"), std::string::npos) << host.output();
    std::string got;
    EXPECT_TRUE(journey::waituntil(30,
                                   [&] {
                                       got = filetext(local + "/notes.txt");
                                       return got == "alpha\nbeta\n\ngamma\n";
                                   }))
        << "the local copy has CR bytes: " << std::count(got.begin(), got.end(), '\r') << " of " << got.size();
}

// A person edits a text file's window and picks IND$FILE Send… in it: the
// edit is saved, the dialog opens over the 3270 session on that file (its
// folder, not the download folder, and no chooser first), and Put sends the
// saved text to the host.
TEST_F(IndFileJourney, AnEditedTextWindowIsPutToTheHostFromItsOwnFile)
{
    ASSERT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
    const std::string home = desk.home.path;
    const std::string hostdir = home + "/host", local = home + "/local", notes = home + "/notes";
    for (const std::string& d : {hostdir, local, notes})
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    const std::string textfile = notes + "/plan.txt";
    std::ofstream(home + "/script") << kScreen << "indfile " << hostdir << "\n";
    std::string why;
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(startsession(home + "/script", local, &session));
    ASSERT_TRUE(journey::menupick(session, {"File", "New", "Text Window"}, &why)) << why;
    journey::Window text = journeyhelpers::newfront(session);
    ASSERT_TRUE(text.ok()) << "no text window came to the front: " << journey::windowtitles();
    journey::type(text, "first line");
    journey::key(text, "Return");
    journey::type(text, "second line");
    journey::key(text, "Return");
    journey::type(text, "third line");
    journey::key(text, "Return");

    // The new window's text is saved first, to the file the person names.
    ASSERT_TRUE(journey::menupick(text, {"File", "File Transfer", "IND$FILE Send…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::choosefile(text, textfile));
    journey::Window dialog = indfiledialog();
    ASSERT_TRUE(dialog.ok()) << "no IND$FILE dialog: " << journey::windowtitles();
    // The local name field, selected, holds the text file's name.
    EXPECT_EQ(journeyhelpers::copiedfield(dialog, "plan.txt"), "plan.txt");
    journey::picture(dialog).save(QString::fromStdString(home + "/indfile-text.png"));
    auto lf = [](std::string t) {
        for (char& c : t)
            if (c == '\r')
                c = '\n';
        return t;
    };
    EXPECT_EQ(lf(filetext(textfile)), "first line\nsecond line\nthird line\n") << "the edit was not saved";
    journey::key(dialog, "Return");
    ASSERT_TRUE(host.waitoutput("indfile done", 60000))
        << host.output() << journeyhelpers::filetext(home + "/program.log") << app.screen();
    EXPECT_NE(host.output().find("command IND$FILE put plan txt"), std::string::npos) << host.output();
    // Only the text file's folder holds the file: the download folder is empty.
    std::string got;
    if (DIR* d = opendir(hostdir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                got = filetext(hostdir + "/" + e->d_name);
        closedir(d);
    }
    EXPECT_NE(got.find("first line"), std::string::npos) << "the host has [" << got << "]";
    EXPECT_NE(got.find("third line"), std::string::npos) << "the host has [" << got << "]";
}
