// FT3270 as a person meets it: a saved TN3270 session to the scripted host
// (tests/fixtures/tn3270/host.py, playing the host's partner program).  The
// host's first start finds "Hosts may start FT3270 transfers" off: nothing
// is answered, nothing written, and the status line says why.  The person
// ticks the box in Global settings and presses Enter; the host's next start
// sends a file, which shows its progress pie half-way and arrives equal.
#include "support/journey.h"

#include "helpers.h"
#include "support/golden.h"
#include "support/randombytes.h"
#include "tn3270document.h"

#include <QImage>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <fstream>

using journey::Journey;

namespace {

using journeyhelpers::write3270document;

std::string golden(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/journey/" + name;
}

using journeyhelpers::filetext;

size_t entries(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        n++;
    return n;
}

bool windowstarting(const std::string& prefix)
{
    return journey::searchwindows({"--onlyvisible", "--name", "^" + prefix}).out.size() > 1;
}

// The window once two pictures of it in a row are the same.
QImage settled(const journey::Window& w)
{
    QImage last;
    journey::waituntil(10, [&] {
        QImage now = journey::picture(w);
        const bool same = !last.isNull() && now == last;
        last = now;
        return same;
    });
    return last;
}

struct Ft3270Journey : Journey {
    conntest::Peer host;
    void TearDown() override
    {
        Journey::TearDown();
        host.stop();
    }
    bool hostsays(const std::string& text, int ms = 60000) { return host.waitoutput(text, ms); }
};

// An unformatted screen but for one unprotected field at the top, the
// cursor in it, the keyboard restored; "BACK" written at the top.
const char kScreen[] = "record F5C3 114040 1D40 13\n";
const char kBack[] = "record F5C3 114040 C2C1C3D2\n";

} // namespace

TEST_F(Ft3270Journey, APersonAllowsHostTransfersInGlobalSettingsAndAFileComesDown)
{
    ASSERT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
    const std::string home = desk.home.path;
    const std::string hostdir = home + "/host", local = home + "/local", goon = home + "/goon";
    ASSERT_EQ(mkdir(hostdir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(local.c_str(), 0700), 0);
    // Thirty packets of 2000 bytes: the host pauses after fifteen.
    const std::string data = randombytes(60000, 7);
    std::ofstream(hostdir + "/pie.bin", std::ios::binary) << data;
    std::ofstream(home + "/script") << kScreen << "ft3270 unanswered 65\n"
                                    << "await 120\n"
                                    << kScreen << "ft3270 get 65 PIE.BIN " << hostdir << "/pie.bin 0 " << goon << "\n"
                                    << kBack;
    std::string why;
    const int port = conntest::start3270host(host, home + "/script", &why);
    ASSERT_NE(port, 0) << "the scripted host did not start: " << why;
    const std::string doc = home + "/Host";
    ASSERT_TRUE(write3270document(doc, port, nullptr, local));

    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}));
    journey::Window session = journey::findwindow("\\(?Host\\)?", 60);
    ASSERT_TRUE(session.ok()) << journey::windowtitles();
    ASSERT_TRUE(hostsays("ready", 30000)) << host.output();

    // Off, as it starts: no answer, no file, and the reason on the status line.
    ASSERT_TRUE(hostsays("ft3270 unanswered")) << host.output();
    EXPECT_EQ(host.output().find("FAIL"), std::string::npos) << host.output();
    EXPECT_EQ(entries(local), 0u);
    const QImage refused = settled(session);
    refused.save(QString::fromStdString(home + "/ft3270-refused.png"));
    expectsame(refused, golden("ft3270-refused.png"), 200);

    // The person allows it and tells the host to go on.
    journey::key(session, "ctrl+comma");
    ASSERT_TRUE(journey::waituntil(20, [] { return windowstarting("Preferences"); }))
        << "Ctrl+, opened no settings: " << journey::windowtitles();
    journey::Window prefs = journey::activewindow();
    ASSERT_TRUE(prefs.ok());
    ASSERT_TRUE(journey::clicktext(prefs, "Hosts may start FT3270 transfers", &why)) << why;
    journey::activate(session);
    ASSERT_TRUE(journey::waituntil(10, [&] { return journey::activewindow().id == session.id; }));
    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();

    // Half-way, the pie is half full.
    ASSERT_TRUE(hostsays("ft3270 paused")) << host.output() << journeyhelpers::filetext(home + "/program.log");
    const QImage pie = settled(session);
    pie.save(QString::fromStdString(home + "/ft3270-pie.png"));
    expectsame(pie, golden("ft3270-pie.png"), 200);
    std::ofstream(goon) << "go on\n";

    ASSERT_TRUE(hostsays("ft3270 done")) << host.output();
    // A ".BIN" is an archive: once the transfer is over it is opened only if
    // the person agrees; they decline.  (No application window here: the
    // question is the one window of that title.)
    journey::Window question = journey::findwindow("^Quorvel$", 60);
    ASSERT_TRUE(question.ok()) << "no question whether to open the file: " << journey::windowtitles();
    EXPECT_TRUE(journey::textshown(question, "Open the received file")) << "the question names the file";
    journey::key(question, "Escape");
    EXPECT_EQ(host.output().find("FAIL"), std::string::npos) << host.output();
    EXPECT_TRUE(app.screenholds("BACK")) << app.screen();
    EXPECT_TRUE(filetext(local + "/PIE.BIN") == data)
        << "the local copy has " << filetext(local + "/PIE.BIN").size() << " bytes";
    // Only the file and the sidecar that holds the type and creator it was given.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(local))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>({"PIE.BIN", "._PIE.BIN"}));
}
