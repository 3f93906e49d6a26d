// ZMODEM peers that misbehave: a scripted peer (tests/fixtures/transfer/
// zpeer.py) runs on the terminal of a local shell session, as sz and rz do,
// and sends what lrzsz never sends: names that leave the download folder,
// subpackets longer than any receive area, wrong CRCs, a file that stops
// half way, and a receiver that asks for the same data for ever.  Each
// transfer ends by itself with what could be saved kept, nothing written
// outside the folder, and a message on the 25th line saying why.
#include "app/zmodemshell.h"

#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

namespace {

using namespace zmodemtest;
using testpeers::TempDir;

// The bytes of every file the peer sends.
std::string peerdata()
{
    std::string d;
    for (int i = 0; i < 3000; i++)
        d += char((i * 7 + (i >> 8)) & 0xFF);
    return d;
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct ZmodemHostile : ConnTest {
    TempDir down, work;
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        ConnTest::SetUp();
        conn_emulatorinput = autostart;
        s = newsession(kConnShell);
        ASSERT_EQ(openconn(s), 0);
        ASSERT_TRUE(pump([this] { return s->connected != 0; }));
        downloadsto(s, down.path);
        // The 25th line is shown: messages go there rather than into alerts.
        s->term.drawtopzone = 1;
    }
    // Starts the peer at the shell's prompt; its exit status lands in a file.
    void startpeer(const std::string& arguments)
    {
        std::remove((work.path + "/rc").c_str());
        type(s,
             "python3 '" + testpeers::sourcedir() + "/tests/fixtures/transfer/zpeer.py' " + arguments +
                 "; echo $? > '" + work.path + "/rc'\r");
    }
    // The peer's exit status once it has ended (-1 when it did not within the time).
    int peerstatus(int ms = 30000)
    {
        std::string rc;
        pump([&] { return !(rc = slurp(work.path + "/rc")).empty(); }, ms);
        return rc.empty() ? -1 : std::atoi(rc.c_str());
    }
    std::string line25() const { return s->term.line25.line25text; }
    // Sends a file named "sent" holding `bytes` to the peer's scenario; ZTransmit's result.
    int32_t sendtopeer(const std::string& scenario, const std::string& bytes)
    {
        TempDir src;
        spit(src.path + "/sent", bytes);
        getcontext(s);
        // From here the session's bytes go to the transfer.
        s->transferrequest = kZmodemSend;
        EXPECT_EQ(ZModemInit(), 0);
        startpeer(scenario);
        autorzstring = 0;
        uint8_t name[6] = {4, 's', 'e', 'n', 't'};
        int32_t result = ZTransmit(name, kMainVolume, folderidforpath(src.path));
        s->transferrequest = kNoTransfer;
        s->transferbuffer.read = s->transferbuffer.end = s->transferbuffer.start;
        return result;
    }
};

TEST_F(ZmodemHostile, ReceivedFilesArriveWhateverThePeerGetsWrongOnTheWay)
{
    REQUIRE_PEER("python3", "python3");
    const struct {
        const char* scenario;
        const char* file;
    } cases[] = {
        {"oversized", "oversized"}, // 9000 bytes before the frame end, then the file
        {"crc", "crc"},             // a ZFILE header and a subpacket with wrong CRCs, then the file
    };
    for (auto& c : cases) {
        startpeer(c.scenario);
        ASSERT_TRUE(serve(s, 30000)) << c.scenario << ": the peer did not start: " << got(s);
        EXPECT_EQ(peerstatus(), 0) << c.scenario << ": the peer's script did not run to its end";
        EXPECT_TRUE(slurp(down.path + "/" + c.file) == peerdata()) << c.scenario;
    }
}

TEST_F(ZmodemHostile, NamesThatLeaveTheDownloadFolderAreRefused)
{
    REQUIRE_PEER("python3", "python3");
    TempDir elsewhere;
    std::string parent = down.path.substr(0, down.path.rfind('/'));
    ASSERT_FALSE(exists(parent + "/escape"));
    startpeer("names '" + elsewhere.path + "'");
    ASSERT_TRUE(serve(s, 30000)) << got(s);
    std::string shown = line25();
    EXPECT_EQ(peerstatus(), 0) << "the peer was told ZSKIP for the three names and took the other files";
    EXPECT_TRUE(slurp(down.path + "/ok") == peerdata());
    // Control bytes become '_'; a long name is cut to the 255 bytes of a file name.
    EXPECT_TRUE(slurp(down.path + "/ctl__[2Jname") == peerdata());
    EXPECT_TRUE(slurp(down.path + "/" + std::string(255, 'n')) == peerdata());
    EXPECT_FALSE(exists(parent + "/escape"));
    EXPECT_FALSE(exists(elsewhere.path + "/absolute"));
    EXPECT_FALSE(exists(down.path + "/.._escape")) << "refused, not renamed";
    // Only the received files (and their Finder information, "._" sidecars) are in the folder.
    std::set<std::string> listing;
    if (DIR* d = opendir(down.path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] != '_' && e->d_name[1] != '.' && e->d_name[1]))
                listing.insert(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(listing, (std::set<std::string>{"ok", "ctl__[2Jname", std::string(255, 'n')}));
    EXPECT_NE(shown.find("was refused"), std::string::npos) << shown;
}

TEST_F(ZmodemHostile, ASenderThatStopsHalfWayEndsTheReceiveAndKeepsThePartialFile)
{
    REQUIRE_PEER("python3", "python3");
    s->settings.ZTimeout = 30; // half a second a byte
    s->settings.ZRetries = 3;
    spit(down.path + "/stall", "the old file");
    startpeer("stall");
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(serve(s, 30000)) << got(s);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20)) << "bounded by the retries and the timeout";
    std::string shown = line25();
    EXPECT_EQ(peerstatus(), 0) << "the peer saw the cancel sequence";
    EXPECT_EQ(slurp(down.path + "/stall"), "the old file") << "the old file is replaced only by a whole new one";
    EXPECT_TRUE(slurp(down.path + "/.stall.part") == peerdata().substr(0, 2048)) << "what came is kept";
    EXPECT_NE(shown.find("sent nothing"), std::string::npos) << shown;
    EXPECT_NE(shown.find(".stall.part"), std::string::npos) << shown;
}

// What the 25th line says while the line waits, gathered as it changes.
std::vector<std::string> waitlines;
void recordingpoll(uint32_t)
{
    poll(nullptr, 0, 17);
    if (emdp) {
        std::string text = emdp->term.line25.line25text;
        if (waitlines.empty() || waitlines.back() != text)
            waitlines.push_back(text);
    }
}

// While a sender that is still there says nothing, the 25th line counts down
// the wait that is left; at its end the sender is told to stop.
TEST_F(ZmodemHostile, TheWaitForAStalledSenderIsCountedDown)
{
    REQUIRE_PEER("python3", "python3");
    s->settings.ZTimeout = 150; // two and a half seconds, twice
    s->settings.ZRetries = 1;
    waitlines.clear();
    startpeer("stall");
    ASSERT_TRUE(pump([this] { return s->transferrequest != 0; }, 30000)) << got(s);
    xferpollproc = recordingpoll;
    zmodem_service();
    xferpollproc = nullptr;
    EXPECT_EQ(peerstatus(), 0) << "the peer, still there, saw the cancel sequence";
    std::vector<int> left;
    for (const std::string& line : waitlines) {
        int silent = 0, stops = 0;
        if (std::sscanf(line.c_str(), "Nothing has come from the sender for %d s: the transfer stops in %d s", &silent,
                        &stops) == 2) {
            EXPECT_GE(silent, 2) << line;
            left.push_back(stops);
        }
    }
    ASSERT_FALSE(left.empty()) << testing::PrintToString(waitlines);
    EXPECT_LE(left.front(), 3);
    EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend())) << testing::PrintToString(waitlines);
    EXPECT_NE(line25().find("sent nothing"), std::string::npos) << line25();
}

TEST_F(ZmodemHostile, AReceiverThatNeverLetsTheFileAdvanceEndsTheSend)
{
    REQUIRE_PEER("python3", "python3");
    auto start = std::chrono::steady_clock::now();
    int32_t result = sendtopeer("zrposloop", std::string(200000, 'z'));
    auto took = std::chrono::steady_clock::now() - start;
    std::string shown = line25();
    EXPECT_NE(result, 0);
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_NE(shown.find("again"), std::string::npos) << shown;
    EXPECT_EQ(peerstatus(), 0) << "the peer saw the cancel sequence";
}

// A receiver's late answer to a repeated ZEOF reaches the sender after its
// ZFIN: it is read past, not answered with a second ZFIN, which rz would take
// where it looks for the "OO" that lets it end (and then wait 20 s for one).
TEST_F(ZmodemHostile, ALateAnswerAfterTheEndGetsNoSecondZfin)
{
    REQUIRE_PEER("python3", "python3");
    int32_t result = sendtopeer("lateanswer", "ten bytes.");
    EXPECT_EQ(result, 0) << line25();
    EXPECT_EQ(peerstatus(), 0) << "7: a second ZFIN, 8: no OO, 9: bytes before the OO";
}

// A receiver that overlaps its disk and line I/O and sets no buffer limit
// takes the file streamed: the sender samples its acks and does not wait on
// its window; one that cannot overlap gets the window, which stops the send
// after the window's bytes when no acknowledgement comes.
TEST_F(ZmodemHostile, OnlyAReceiverThatOverlapsItsIoIsSentPastTheWindowUnacknowledged)
{
    REQUIRE_PEER("python3", "python3");
    const struct {
        int flags;
        bool streams;
    } cases[] = {{CANFDX | CANOVIO, true}, {CANFDX, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        s->settings.ZWindow = 4096;
        s->settings.Zcrcq = 0;
        int32_t result = sendtopeer("ackless " + std::to_string(c.flags), std::string(64 << 10, 'z'));
        EXPECT_EQ(result == 0, c.streams) << line25();
        EXPECT_EQ(peerstatus(), c.streams ? 0 : 5) << "0: the ZEOF came, 5: the sender stopped at its window";
    }
}

} // namespace
