// A TN3270 session to hercules (no operating system, its console on a 3270
// device), opened from a saved session document as a person opens one: the
// logo screen shows with its fields, typing into a protected field is
// refused, and Enter goes to the host, which answers with its screen again.
#include "support/journey.h"

#include "core/connect_fixture.h"
#include "support/golden.h"
#include "terminal/sessiondocument.h"

#include <fstream>

namespace {

// A telnet session offering only the 3270 terminal type, to 127.0.0.1:port.
// Hercules's console resets a client that offers NAWS before answering its
// own questions, so the session offers nothing.
bool write3270document(const std::string& path, int port)
{
    if (!writesessiondocument(path, [](SessionSettings& c) {
            c.oconntype = 1;
            for (auto& b : c.termtypesbarred)
                b = 1;
            c.termtypesbarred[1] = 0;
            c.offernaws = 0;
            c.ibm_extended = 0;
            c.ibm_keymode = 1;
        }))
        return false;
    FileSpec spec;
    fsspecfrompath(path, &spec);
    int16_t ref = fspopenresfile(spec, fsRdWrPerm);
    if (ref == kResClosed)
        return false;
    int16_t was = curresfile();
    useresfile(ref);
    const std::string host = "127.0.0.1 " + std::to_string(port);
    Handle h = newhandlefrom(host.c_str(), host.size() + 1);
    static const uint8_t noname[1] = {0};
    addresource(h, fourcc("LHST"), 0, noname);
    bool ok = reserror() == noErr;
    closeresfile(ref);
    useresfile(was);
    return ok;
}

struct Tn3270Journey : journey::Journey {
    conntest::Peer hercules;
    void TearDown() override
    {
        journey::Journey::TearDown();
        hercules.stop();
    }
};

} // namespace

TEST_F(Tn3270Journey, HerculesLogoScreenTypingAndEnter)
{
    REQUIRE_PEER("hercules", "hercules");
    int port = testpeers::freeport();
    const std::string dir = desk.home.path;
    std::ofstream(dir + "/hercules.cnf") << "ARCHMODE S/370\nMAINSIZE 2\nNUMCPU 1\nCNSLPORT 127.0.0.1:" << port
                                         << "\n0010 3270\n";
    // Hercules does not end on SIGTERM: the shell around it kills it outright.
    ASSERT_TRUE(hercules.start({"sh", "-c", "cd '" + dir + "' && { hercules -d -f hercules.cnf 2>&1 & h=$!; "
                                                "trap 'kill -9 $h' TERM; wait $h; }"}));
    ASSERT_TRUE(hercules.waitoutput("Waiting for console connection", 30000)) << hercules.output();
    const std::string doc = dir + "/Hercules";
    ASSERT_TRUE(write3270document(doc, port));

    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}));
    journey::Window session = journey::findwindow("\\(?Hercules\\)?", 60);
    ASSERT_TRUE(session.ok()) << journey::windowtitles();
    ASSERT_TRUE(app.screenholds("Hercules Version")) << app.screen() << hercules.output();
    EXPECT_NE(hercules.output().find("connected to 3270 device 0:0010"), std::string::npos) << hercules.output();
    std::string screen = app.screen();
    EXPECT_NE(screen.find("Roger Bowler"), std::string::npos) << screen;

    // The cursor sits on the first cell, a protected field: typing is refused
    // and nothing changes; Enter goes to the host, which shows its screen again.
    journey::type(session, "xyz");
    journey::key(session, "Return");
    ASSERT_TRUE(app.screenholds("Hercules Version")) << app.screen();
    EXPECT_EQ(app.screen().find("xyz"), std::string::npos) << "typed into a protected field:\n" << app.screen();
    const QImage window = journey::picture(session);
    ASSERT_FALSE(window.isNull());
    window.save(QString::fromStdString(dir + "/window.png"));
    expectsame(window, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-hercules.png", 200);
}
