// Sessions opened from outside the program, as the desktop opens them: a
// document given to a second launch while Quorvel runs (a double click, or a
// file dropped on the launcher), a launch whose only document opens nothing,
// a document whose settings cannot be read, URLs clicked elsewhere that name
// no host one could connect to, and a tn3270 URL to Hercules.
#include "helpers.h"

#include "app/connect_fixture.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "app/sessiondocument.h"

#include <chrono>
#include <fstream>
#include <future>

using journey::Journey;

namespace {

// The second launch of the program with `args`, as the desktop starts it; it
// hands them to the running program and ends with its reply.
std::future<journey::Run> launch(const std::vector<std::string>& args)
{
    std::vector<std::string> all{QUORVEL_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return std::async(std::launch::async, [all] { return journey::run(all, 180); });
}

// A document another terminal program wrote (`type` "GFTS" for Tavel tn3270,
// "CONF" for RIZI Telnet) in the home folder; its path.
std::string foreigndocument(const journey::Desktop& desk, const std::string& name, OSType type, const std::string& text)
{
    const std::string path = desk.home.path + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    FileSpec spec;
    EXPECT_EQ(fsspecfrompath(path, &spec), noErr) << path;
    EXPECT_EQ(setfinderinfo(spec, FinderInfo{type, fourcc("????")}), noErr) << path;
    return path;
}

} // namespace

// With only the application window up there is no session to queue a handed
// document for: it opens at once, and connects.
TEST_F(Journey, ADocumentHandedOverWhileNoSessionIsOpenOpensAndConnects)
{
    conntest::Peer inetd;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(conntest::starttelnetd(inetd, &port));
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    ASSERT_TRUE(journey::findwindow("Quorvel", 60).ok()) << journey::windowtitles();
    const std::string doc = foreigndocument(
        desk, "mainframe", fourcc("GFTS"),
        "window_title=\"ops@Tavel:Host\"\rhost_name=127.0.0.1\rportnum=" + std::to_string(port) + "\r");
    auto handed = launch({doc});
    journey::Window session = journey::findwindow("\\(?Tavel Host\\)?", 60);
    ASSERT_TRUE(session.ok()) << "the handed document opened no session: " << journey::windowtitles() << app.output();
    EXPECT_TRUE(app.screenholds("login:")) << app.screen() << app.lasterror;
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    journey::Run r = handed.get();
    EXPECT_EQ(r.status, 0) << r.err;
}

// A launch whose one document is an imported file naming no host opens no
// session; the application window shows, so the program is not left running
// without a window.
TEST_F(Journey, ALaunchWhoseDocumentOpensNothingShowsTheApplicationWindow)
{
    const std::string doc = foreigndocument(desk, "nohosts.conf", fourcc("CONF"),
                                            "# no host here\rname=Nowhere\rport=23\r");
    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}));
    EXPECT_TRUE(journey::findwindow("Quorvel", 60).ok())
        << "no window shows: " << journey::windowtitles() << app.output();
    EXPECT_TRUE(app.running());
}

// A document whose settings record is of no known version is told about and
// opens as a text window: the defaults it would otherwise get make a local
// shell, which a broken document must not start.
TEST_F(Journey, ADocumentWhoseSettingsCannotBeReadOpensAsTextNotAShell)
{
    const std::string doc = desk.home.path + "/broken";
    FileSpec spec;
    ASSERT_EQ(fsspecfrompath(doc, &spec), noErr);
    fspcreateresfile(spec, kQuorCreator, kQuorCreator);
    int16_t ref = fspopenresfile(spec, fsRdWrPerm);
    ASSERT_NE(ref, kResClosed);
    static const uint8_t noname[1] = {0};
    addresource(newhandle(kSessionSettingsSize), fourcc("CONF"), 0, noname); // version 0
    ASSERT_EQ(reserror(), noErr);
    closeresfile(ref);

    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}));
    // The alert that tells of the unreadable settings.
    journey::Window alert = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(alert.ok()) << journey::windowtitles() << app.output();
    journey::key(alert, "Return");
    ASSERT_TRUE(journey::findwindow("\\(?broken\\)?", 60).ok()) << journey::windowtitles();
    journey::Run st = app.send("stat");
    EXPECT_EQ(st.out.substr(0, 18), "\"broken\"\tEditOnly\t") << st.out << st.err;
}

// A URL whose host is no host name, or whose user could not be sent as it is
// written, gets an alert at once: no question about connecting, and the
// program carries on.
TEST_F(Journey, UrlsThatNameNoUsableHostOrUserAreRefusedWithAnAlert)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    const std::string urls[] = {
        "telnet://-lroot:23",
        "ssh://-oProxyCommand",
        "ssh://ro\x1b[2Jot\rid\r@localhost.localdomain.example",
        "ssh://" + std::string(128, 'u') + "@127.0.0.1",
        "tn3270://127.0.0.1:99999",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url.substr(0, 40));
        auto handed = launch({url});
        journey::Window alert;
        ASSERT_TRUE(journey::waituntil(60,
                                       [&] {
                                           alert = journeyhelpers::urlquestion();
                                           return alert.ok();
                                       }))
            << "nothing was shown: " << journey::windowtitles();
        EXPECT_TRUE(journey::textshown(alert, "Bad host address")) << "not the alert of a bad address";
        EXPECT_FALSE(journey::textshown(alert, "Open a", 1)) << "the URL was offered for connecting";
        journey::key(alert, "Return");
        ASSERT_EQ(handed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        journey::Run r = handed.get();
        EXPECT_NE(r.status, 0) << "the launcher heard the URL opened";
        ASSERT_TRUE(journey::waituntil(30, [] { return !journeyhelpers::urlquestion().ok(); }))
            << journey::windowtitles();
        ASSERT_TRUE(app.running());
    }
}

// A tn3270 URL clicked elsewhere, once confirmed, reaches the 3270 console of
// Hercules: the session offers only the 3270 terminal type and no window
// size, which a 3270 host wants.
TEST_F(Journey, ATn3270UrlReachesTheHerculesConsole)
{
    REQUIRE_PEER("hercules", "hercules");
    conntest::Peer hercules;
    std::string why;
    const int port = conntest::starthercules(hercules, desk.home.path, &why);
    ASSERT_NE(port, 0) << "hercules did not start: " << why;
    ASSERT_TRUE(hercules.waitoutput("Waiting for console connection", 30000)) << hercules.output();
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    ASSERT_TRUE(journey::findwindow("Quorvel", 60).ok()) << journey::windowtitles();
    auto handed = launch({"tn3270://127.0.0.1:" + std::to_string(port)});
    journey::Window question;
    ASSERT_TRUE(journey::waituntil(60,
                                   [&] {
                                       question = journeyhelpers::urlquestion();
                                       return question.ok();
                                   }))
        << "no question whether to connect: " << journey::windowtitles();
    journey::key(question, "Return");
    EXPECT_TRUE(app.screenholds("Hercules Version", 60)) << app.screen() << hercules.output();
    EXPECT_NE(hercules.output().find("connected to 3270 device 0:0010"), std::string::npos) << hercules.output();
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(handed.get().status, 0);
    hercules.stop();
}
