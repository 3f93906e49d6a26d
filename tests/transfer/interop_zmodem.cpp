// ZMODEM against lrzsz over real transports: sz sending into our receiver and
// rz taking what our sender sends, each file compared byte for byte.  The
// host's sz is started by typing into the session, as a person does, and the
// download starts the way the terminal starts it: on the ZRQINIT header.
#include "zmodemshell.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace zmodemtest;

struct ZmodemInterop : ConnTest {
    testpeers::TempDir src, down, up;
    void SetUp() override
    {
        ConnTest::SetUp();
        conn_emulatorinput = autostart;
        writetestfiles(src.path);
    }
    void TearDown() override
    {
        autorzstring = 0;
        ConnTest::TearDown();
    }
    SessionRecord* shell()
    {
        SessionRecord* s = newsession(kConnShell);
        EXPECT_EQ(openconn(s), 0);
        EXPECT_TRUE(pump([s] { return s->connected != 0; }));
        return s;
    }
};

TEST_F(ZmodemInterop, ShellSzIntoTheDownloadFolder)
{
    REQUIRE_PEER("sz", "lrzsz");
    for (const char* options : {"-b", "-e -b", "-8 -b"}) {
        testpeers::TempDir into;
        SessionRecord* s = shell();
        ASSERT_NO_FATAL_FAILURE(hostsends(s, src.path, into.path, options, options));
        closeconn(s);
        pump([] { return conncount == 0 || !conns[0]->connected; }, 3000);
        while (conncount > 0)
            releaseconn(conns[conncount - 1], 0);
    }
}

TEST_F(ZmodemInterop, ShellRzTakesWhatWeSend)
{
    REQUIRE_PEER("rz", "lrzsz");
    SessionRecord* s = shell();
    type(s, "cd " + up.path + " && stty -echo && echo READY\r");
    ASSERT_TRUE(pump([s] { return got(s).find("READY") != std::string::npos; }));
    for (auto& [name, bytes] : testfiles()) {
        getcontext(s);
        s->transferrequest = kZmodemAutoReceive;
        autorzstring = 1;
        ASSERT_EQ(ZModemInit(), 0);
        uint8_t pname[64];
        pname[0] = uint8_t(name.size());
        std::memcpy(pname + 1, name.data(), name.size());
        EXPECT_EQ(ZTransmit(pname, kMainVolume, folderidforpath(src.path)), 0) << name;
        s->transferrequest = 0;
        EXPECT_TRUE(pump([&] { return slurp(up.path + "/" + name) == bytes; }, 10000)) << name << " differs";
    }
}

// A folder: every file of it in one session.
TEST_F(ZmodemInterop, ShellRzTakesAFolder)
{
    REQUIRE_PEER("rz", "lrzsz");
    SessionRecord* s = shell();
    type(s, "cd " + up.path + " && stty -echo && echo READY\r");
    ASSERT_TRUE(pump([s] { return got(s).find("READY") != std::string::npos; }));
    getcontext(s);
    s->transferrequest = kZmodemAutoReceive;
    autorzstring = 1;
    ASSERT_EQ(ZModemInit(), 0);
    const uint8_t none[1] = {0};
    EXPECT_EQ(ZTransmit(none, kMainVolume, folderidforpath(src.path)), 0);
    s->transferrequest = 0;
    EXPECT_TRUE(pump([&] { return slurp(up.path + "/special") == testfiles()[5].second; }, 10000));
    expectsame(up.path, "a folder");
}

} // namespace
