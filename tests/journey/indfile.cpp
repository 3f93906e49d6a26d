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

#include <sys/stat.h>

#include <algorithm>

#include <fstream>
#include <random>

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
    void TearDown() override
    {
        Journey::TearDown();
        host.stop();
    }
};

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
    const int port = conntest::start3270host(host, home + "/script", &why);
    ASSERT_NE(port, 0) << "the scripted host did not start: " << why;
    const std::string doc = home + "/Host";
    ASSERT_TRUE(write3270document(doc, port, nullptr, local));

    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}));
    journey::Window session = journey::findwindow("\\(?Host\\)?", 60);
    ASSERT_TRUE(session.ok()) << journey::windowtitles();
    ASSERT_TRUE(host.waitoutput("ready", 30000)) << host.output();

    // The session's window moved away from where the program put it.
    session = journey::movewindow(session, 300, 200);
    ASSERT_TRUE(session.ok()) << "the window did not move";

    // Put: with no file named yet the chooser comes up at once, over the
    // dialog; the file chosen there, the dialog shows its folder and a host
    // name made from it, typed over; Binary, Put.
    ASSERT_TRUE(journey::menupick(session, {"File", "File Transfer", "IND$FILE Send…"}, &why)) << why;
    journey::Window chooser;
    ASSERT_TRUE(journey::waituntil(30, [&] {
        chooser = journey::activewindow();
        return chooser.ok() && chooser.id != session.id &&
               journeyhelpers::titleof(chooser.id).find("IND$FILE") == std::string::npos;
    })) << "no file chooser: " << journey::windowtitles();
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
    journey::waituntil(30, [&] {
        return looksas(withoutfolder(journey::picture(dialog)), golden("indfile-put.png"), 200);
    });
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
