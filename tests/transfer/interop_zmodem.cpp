// ZMODEM against lrzsz over real transports: sz sending into our receiver and
// rz taking what our sender sends, each file compared byte for byte.  The
// host's sz is started by typing into the session, as a person does, and the
// download starts the way the terminal starts it: on the ZRQINIT header.
#include "core/connect_fixture.h"
#include "core/connect.h"
#include "terminal/pending.h"
#include "transfer/xfer.h"
#include "transfer/zmodem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

using conntest::ConnTest;

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files every direction moves.
std::vector<std::pair<std::string, std::string>> testfiles()
{
    std::mt19937 rng(33);
    std::string random(1 << 20, '\0');
    for (char& c : random)
        c = char(rng());
    std::string special;
    const char set[] = {'\x18', '\x11', '\x13', '\xff', '\r', '\x18', '\x18', '\x91', '\x93', '@', '\r'};
    for (int i = 0; i < 4000; i++)
        special += set[size_t(i) % sizeof set];
    std::string k128(128, 'q'), k1024;
    for (int i = 0; i < 1024; i++)
        k1024 += char(i);
    return {{"empty", ""}, {"one", "1"}, {"f128", k128}, {"f1024", k1024}, {"random.bin", random},
            {"special", special}};
}

// The terminal's auto-start: the ZRQINIT header in the received text starts a download.
void autostart(SessionRecord* s, const uint8_t* data, int32_t count)
{
    static const std::string header = std::string("**\x18" "B") + std::string(14, '0') + "\r";
    std::string& seen = conntest::received()[s];
    size_t before = seen.size();
    seen.append(reinterpret_cast<const char*>(data), size_t(count));
    size_t at = seen.find(header, before > header.size() ? before - header.size() : 0);
    if (at != std::string::npos && !s->transferrequest) {
        size_t rest = at + header.size();
        std::string tail = seen.substr(rest);
        seen.resize(at);
        seen += "<ZRQINIT>";
        getcontext(s);
        vtzmodemstart(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    }
}

struct ZmodemInterop : ConnTest {
    testpeers::TempDir src, down, up;
    void SetUp() override
    {
        ConnTest::SetUp();
        conn_emulatorinput = autostart;
        for (auto& [name, bytes] : testfiles())
            spit(src.path + "/" + name, bytes);
    }
    void TearDown() override
    {
        autorzstring = 0;
        ConnTest::TearDown();
    }
    void downloadsto(SessionRecord* s, const std::string& folder)
    {
        s->settings.downvref = kMainVolume;
        s->settings.downdirid = folderidforpath(folder);
    }
    // Runs the main loop's passes until the session's request has been served.
    bool serve(SessionRecord* s, int ms = 120000)
    {
        bool started = pump([s] { return s->transferrequest != 0; }, ms);
        if (!started)
            return false;
        zmodem_service();
        if (s->transferrequest)
            ADD_FAILURE() << "request " << s->transferrequest << " still pending; screen: " << got(s).substr(0, 600);
        return s->transferrequest == 0;
    }
    void expectsame(const std::string& folder)
    {
        for (auto& [name, bytes] : testfiles()) {
            struct stat st;
            ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0) << name << " did not arrive";
            EXPECT_EQ(slurp(folder + "/" + name) == bytes, true) << name << " differs";
            EXPECT_EQ(st.st_mode & 0111, 0u) << name;
        }
    }
    std::string names()
    {
        std::string n;
        for (auto& [name, bytes] : testfiles())
            n += " " + name;
        return n;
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
        downloadsto(s, into.path);
        type(s, std::string("cd ") + src.path + " && sz " + options + names() + "; echo SZ-DONE-$?\r");
        ASSERT_TRUE(serve(s)) << options;
        EXPECT_TRUE(pump([s] { return got(s).find("SZ-DONE-0") != std::string::npos; }))
            << options << ": the prompt after the transfer reaches the screen: " << got(s).substr(0, 400);
        expectsame(into.path);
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
    expectsame(up.path);
}

} // namespace
