// A TN3270 session to the scripted host (tests/fixtures/tn3270/host.py) with
// a private download folder: the host's script and files in one folder, the
// session's files in another, the connection serviced until a test's
// condition holds.
#pragma once
#include "app/connect_fixture.h"

#include "actions/actions.h"
#include "app/connection.h"
#include "core/connect.h"
#include "terminal/vt.h"
#include "tn3270/ibm.h"

#include <fstream>
#include <functional>
#include <string>

namespace tn3270hosttest {

inline std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// An unformatted screen but for one unprotected field at the top, the cursor in it.
inline const char kScreen[] = "record F5C3 114040 1D40 13\n";

struct Tn3270Host : conntest::ConnTest {
    conntest::Peer host;
    testpeers::TempDir dir;   // the script and the host's files
    testpeers::TempDir local; // the session's local folder
    SessionRecord* s = nullptr;

    // Starts the host on `script` (after the screen above) and connects,
    // then waits for the screen formatted.  A script that goes on without
    // awaiting the terminal (an FT3270 transfer's first Write lands on the
    // field's attribute) may have written over the screen before a pass
    // sees it: `formatted` false waits only for 3270 mode.
    void start(const std::string& script, bool formatted = true)
    {
        ASSERT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
        const std::string file = dir.path + "/script";
        std::ofstream(file) << kScreen << script;
        std::string why;
        const int port = conntest::start3270host(host, file, &why);
        ASSERT_NE(port, 0) << "the scripted host did not start: " << why;
        s = newsession(kConnTelnet, "127.0.0.1 " + std::to_string(port));
        for (auto& b : s->settings.termtypesbarred)
            b = 1;
        s->settings.termtypesbarred[1] = 0;
        s->settings.downvref = kMainVolume;
        s->settings.downdirid = folderidforpath(local.path);
        s->term.screen.screenrows = 24;
        linelength = 80;
        ASSERT_EQ(vt100reset(), 0);
        ASSERT_EQ(openconn(s), 0);
        ASSERT_TRUE(run([this, formatted] {
            return s->ibm3270mode && s->ibm && host.output().find("ready") != std::string::npos &&
                (!formatted || ibmformatted(*s->ibm));
        })) << host.output();
    }
    // Services the connection, timers and queued keys until `done` holds.
    bool run(const std::function<bool()>& done, int ms = 60000)
    {
        return pump(
            [&] {
                token_service();
                return done();
            },
            ms);
    }
    bool hostsays(const std::string& text, int ms = 60000)
    {
        return run([&] { return host.output().find(text) != std::string::npos; }, ms);
    }
    std::string line25() const { return s->term.line25.line25text; }
    // Ends the session and the host, ready for another start.
    void restart()
    {
        ConnTest::TearDown();
        host.stop();
        ConnTest::SetUp();
    }
    void TearDown() override
    {
        ConnTest::TearDown();
        host.stop();
    }
};

} // namespace tn3270hosttest
