// XMODEM and YMODEM against lrzsz typed at the host's prompt, as a person
// starts them: sx, rx, sb, rb in a local-shell session, through Debian's
// telnetd (BINARY on and off), over a serial line (a socat pty whose far end
// runs a shell) and through Debian's sshd.  Every file that arrives is
// compared byte for byte.
#include "hostlines.h"
#include "noprogress.h"
#include "app/zmodemshell.h"

#include "app/connect_fixture.h"
#include "app/connection.h"
#include "core/connect.h"
#include "net/serial.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "app/sshsession_fixture.h"
#include "support/sshd.h"
#include "telnet/services.h"
#include "telnet/telnet.h"
#include "telnet/telnetdfixture.h"
#include "transfer/xfer.h"
#include "transfer/xymodem.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

using conntest::ConnTest;
using conntest::Peer;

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

// The files each direction moves.  "sub1" ends its first block with SUB
// bytes (data, not padding: only the last block is padded); no file ends in
// SUB.  sx refuses to send an empty file.
std::vector<std::pair<std::string, std::string>> shellfiles(bool withempty)
{
    std::mt19937 rng(34);
    std::string random(1 << 20, '\0');
    for (char& c : random)
        c = char(rng());
    random.back() = 'z';
    std::string k1024;
    for (int i = 0; i < 1024; i++)
        k1024 += char(i);
    k1024.back() = 'z';
    std::string sub1 = std::string(100, 'a') + std::string(28, '\x1a') + "end\r\n.";
    std::vector<std::pair<std::string, std::string>> out;
    if (withempty)
        out.emplace_back("empty", "");
    out.insert(out.end(),
               {{"one", "1"},
                {"f128", std::string(127, 'q') + "z"},
                {"f1024", k1024},
                {"random", random},
                {"sub1", sub1},
                {"crlf", "line\r\nline\r\n\x04\x18\x18."},
                {"a name with blanks", "blanks in the name\r\n"}});
    return out;
}

std::string forshell(const std::string& name)
{
    return "'" + name + "'";
}

// A length-prefixed file name.
struct PName {
    uint8_t b[64];
    explicit PName(const std::string& n)
    {
        b[0] = uint8_t(std::min<size_t>(n.size(), 63));
        std::memcpy(b + 1, n.data(), b[0]);
    }
};

// The four programs of lrzsz run at the prompt of the session `s`, which
// the fixture `Base` opens.
template <class Base>
struct XyHost : Base {
    testpeers::TempDir src, down, up;
    SessionRecord* s = nullptr;
    void TearDown() override
    {
        if (s && !invalidconn(s)) {
            s->transferrequest = 0;
            closeconn(s);
        }
        Base::TearDown();
    }
    // The session at its prompt, echo off, with its transfer settings.
    void ready()
    {
        s->settings.downvref = kMainVolume;
        s->settings.downdirid = folderidforpath(down.path);
        s->settings.XModemtimeout = 180;
        s->settings.XModemCRC = 1;
        s->settings.ICsuffixtype = 0;
        ConnTest::got(s).clear();
        ConnTest::type(s, "stty -echo && echo RE\"\"ADY\r");
        ASSERT_TRUE(ConnTest::pump([this] { return ConnTest::got(s).find("READY") != std::string::npos; }))
            << ConnTest::got(s);
    }
    // The host's bytes go to the transfer from here on, as while a request is served.
    void holdline()
    {
        getcontext(s);
        s->transferrequest = kXmodemSend;
        ASSERT_EQ(ZModemInit(), 0);
    }
    void releaseline()
    {
        s->transferrequest = 0;
        TransferBuffer& b = s->transferbuffer;
        b.read = b.end = b.start;
    }
    // Types a command line whose exit status lands in `rc` of the folder, and
    // waits for `shown` on the screen, as a person does before choosing the
    // transfer (the shell's own text goes to the screen, not to the transfer).
    void run(const std::string& folder, const std::string& command, const std::string& shown)
    {
        unlink((folder + "/rc").c_str());
        ConnTest::got(s).clear();
        ConnTest::type(s, "cd " + folder + " && " + command + "; echo $? > rc\r");
        EXPECT_TRUE(ConnTest::pump([&] { return ConnTest::got(s).find(shown) != std::string::npos; }, 10000))
            << ConnTest::got(s);
        holdline();
    }
    // A receiver: its first 'C' comes after a second, into the transfer.
    void runreceiver(const std::string& folder, const std::string& command)
    {
        run(folder, "echo GO && sleep 1 && " + command + " 2>/dev/null", "GO");
    }
    // The host's folder holds no file of this name: rb skips a file that is
    // there already (and lrzsz's rb then aborts).
    void fresh(const std::string& name) { unlink((up.path + "/" + name).c_str()); }
    std::string status(const std::string& folder)
    {
        ConnTest::pump([&] { return slurp(folder + "/rc").size() >= 2; }, 10000);
        return slurp(folder + "/rc");
    }

    // sx sends each file (with `options`); XMODEM carries no name, so the
    // receive names it.  Files are binary, padded to their blocks, and never executable.  Files
    // longer than `largest` are left out.
    void fromsx(const std::string& options, size_t largest = size_t(-1))
    {
        for (auto& [name, bytes] : shellfiles(false))
            spit(src.path + "/" + name, bytes);
        s->settings.batch = 0;
        s->settings.XModem1K = 1;
        for (auto& [name, bytes] : shellfiles(false)) {
            if (bytes.size() > largest)
                continue;
            SCOPED_TRACE(name + " " + options);
            run(src.path, "sx " + options + " " + forshell(name), "receive command now");
            PName pname(name);
            EXPECT_EQ(XReceive(pname.b, kMainVolume, folderidforpath(down.path)), 0);
            releaseline();
            EXPECT_EQ(status(src.path), "0\n");
            // Binary keeps every byte, and the SUB padding of the last block:
            // XMODEM carries no length.
            const std::string padded = bytes + std::string((128 - bytes.size() % 128) % 128, '\x1a');
            std::string arrived = slurp(down.path + "/" + name);
            EXPECT_TRUE(arrived == padded) << arrived.size() << " bytes for " << bytes.size();
            struct stat st;
            ASSERT_EQ(stat((down.path + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0111, 0u);
        }
    }
    // rx takes each file, in 128-byte or 1K blocks; the last is padded with NUL.
    void torx(uint16_t onek, size_t largest)
    {
        for (auto& [name, bytes] : shellfiles(true))
            spit(src.path + "/" + name, bytes);
        s->settings.batch = 0;
        s->settings.XModem1K = onek;
        for (auto& [name, bytes] : shellfiles(true)) {
            if (bytes.size() > largest)
                continue;
            SCOPED_TRACE(name + " 1K " + std::to_string(onek));
            fresh(name);
            runreceiver(up.path, "rx -b -c " + forshell(name));
            PName pname(name);
            EXPECT_EQ(XTransmit(pname.b, kMainVolume, folderidforpath(src.path)), 0);
            releaseline();
            EXPECT_EQ(status(up.path), "0\n");
            size_t padded = (bytes.size() + 127) / 128 * 128;
            std::string arrived = slurp(up.path + "/" + name);
            ASSERT_EQ(arrived.size(), padded);
            EXPECT_TRUE(arrived.substr(0, bytes.size()) == bytes);
            EXPECT_EQ(arrived.substr(bytes.size()), std::string(padded - bytes.size(), '\0'));
        }
    }
    // rb takes each file under its name, with its exact length.
    void torb()
    {
        for (auto& [name, bytes] : shellfiles(true))
            spit(src.path + "/" + name, bytes);
        s->settings.batch = 1;
        s->settings.XModem1K = 1;
        for (auto& [name, bytes] : shellfiles(true)) {
            SCOPED_TRACE(name);
            fresh(name);
            runreceiver(up.path, "rb -b");
            PName pname(name);
            EXPECT_EQ(XTransmit(pname.b, kMainVolume, folderidforpath(src.path)), 0);
            releaseline();
            EXPECT_EQ(status(up.path), "0\n");
            EXPECT_TRUE(slurp(up.path + "/" + name) == bytes) << slurp(up.path + "/" + name).size();
        }
    }
    // sb f1 f2 ...: the whole batch through the dispatcher's YMODEM request,
    // and the shell's text after it reaches the screen.  sb sends 1K blocks
    // (-k): 128-byte ones are the XMODEM receive's, and the batch's
    // megabyte in them adds only time.
    void fromsb()
    {
        std::string names;
        for (auto& [name, bytes] : shellfiles(true)) {
            spit(src.path + "/" + name, bytes);
            names += " " + forshell(name);
        }
        s->settings.XModem1K = 1;
        ConnTest::got(s).clear();
        ConnTest::type(s, "cd " + src.path + " && echo GO && sb -k -b" + names + "; echo SB-DONE-$?\r");
        ASSERT_TRUE(ConnTest::pump([this] { return ConnTest::got(s).find("GO") != std::string::npos; }));
        getcontext(s);
        ASSERT_EQ(ZModemInit(), 0);
        s->transferrequest = kYmodemReceive;
        run_zmodem = 1;
        zmodem_service();
        EXPECT_EQ(s->transferrequest, 0);
        EXPECT_TRUE(ConnTest::pump([this] { return ConnTest::got(s).find("SB-DONE-0") != std::string::npos; }))
            << ConnTest::got(s).substr(0, 300);
        for (auto& [name, bytes] : shellfiles(true))
            EXPECT_TRUE(slurp(down.path + "/" + name) == bytes) << name;
    }
};

struct XyShell : XyHost<ConnTest> {
    void SetUp() override
    {
        ConnTest::SetUp();
        s = newsession(kConnShell);
        ASSERT_EQ(openconn(s), 0);
        ASSERT_TRUE(pump([this] { return s->connected != 0; }));
        ASSERT_NO_FATAL_FAILURE(ready());
    }
};

TEST_F(XyShell, XmodemFromSxArrivesExactlyAsBinary)
{
    REQUIRE_PEER("sx", "lrzsz");
    // 1K blocks as sx -k sends them, the megabyte among them; 128-byte
    // blocks for the small files (the megabyte in those adds only time).
    fromsx("-k -b");
    fromsx("-b", 4096);
}

// Received into a folder the person chose while the session has no download
// folder yet (as a new session has none): the type and date go onto the
// file where it was written, and no alert comes up.
bool answeralert(WindowPtr, int16_t* item, void* seen)
{
    ++*static_cast<int*>(seen);
    *item = 1;
    return true;
}

TEST_F(XyShell, XmodemIntoAChosenFolderIsFinishedWhereItWasWritten)
{
    REQUIRE_PEER("sx", "lrzsz");
    s->settings.downvref = 0;
    s->settings.downdirid = 0;
    s->settings.binarytype = fourcc("BinT");
    s->settings.binarycreator = fourcc("BinC");
    s->settings.batch = 0;
    s->settings.XModem1K = 1;
    const std::string bytes = std::string(3000, '\x18') + "end";
    spit(src.path + "/chosen", bytes);
    run(src.path, "sx -k -b chosen", "receive command now");
    int alerts = 0;
    void* was = nullptr;
    ModalDialogScript saved = getmodaldialogscript(&was);
    setmodaldialogscript(answeralert, &alerts);
    PName pname("chosen");
    EXPECT_EQ(XReceive(pname.b, kMainVolume, folderidforpath(down.path)), 0);
    setmodaldialogscript(saved, was);
    releaseline();
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(status(src.path), "0\n");
    // 3003 bytes: the last block's padding stays, as for any binary file.
    EXPECT_TRUE(slurp(down.path + "/chosen") == bytes + std::string(3072 - 3003, '\x1a'))
        << slurp(down.path + "/chosen").size() << " bytes";
    FileSpec spec;
    ASSERT_EQ(fsspecfrompath(down.path + "/chosen", &spec), noErr);
    FinderInfo fi;
    ASSERT_EQ(getfinderinfo(spec, &fi), noErr);
    EXPECT_EQ(fi.type, fourcc("BinT"));
    EXPECT_EQ(fi.creator, fourcc("BinC"));
    EXPECT_NE(fi.created, 0u);
}

TEST_F(XyShell, XmodemToRxKeepsTheDataPaddedToItsBlock)
{
    REQUIRE_PEER("rx", "lrzsz");
    torx(1, 1 << 20);
    torx(0, 4096); // a megabyte in 128-byte blocks adds only time
}

// lrzsz's rx empties its input right after each answer: a block sent before
// that flush is lost and costs the receiver's timeout.  The pty reports each
// flush, and once the receiver has shown it flushes, every block waits for
// the flush after the answer; this receiver gives a sender that does not
// wait a moment to show it, and stops with status 6 when one does.
TEST_F(XyShell, XmodemWaitsForAReceiverThatFlushesAfterEachAnswer)
{
    REQUIRE_PEER("python3", "python3");
    std::string bytes;
    for (int i = 0; i < 9000; i++)
        bytes += char(i * 13 + (i >> 7));
    spit(src.path + "/flushed", bytes);
    s->settings.batch = 0;
    for (uint16_t onek : {1, 0}) {
        SCOPED_TRACE(onek);
        s->settings.XModem1K = onek;
        runreceiver(up.path,
                    "python3 '" + testpeers::sourcedir() + "/tests/fixtures/transfer/zpeer.py' xflusher arrived");
        PName pname("flushed");
        EXPECT_EQ(XTransmit(pname.b, kMainVolume, folderidforpath(src.path)), 0);
        releaseline();
        EXPECT_EQ(status(up.path), "0\n") << "6: a block came before the receiver's flush";
        std::string arrived = slurp(up.path + "/arrived");
        ASSERT_GE(arrived.size(), bytes.size());
        EXPECT_TRUE(arrived.substr(0, bytes.size()) == bytes);
    }
}

TEST_F(XyShell, YmodemToRbArrivesWithItsExactLength)
{
    REQUIRE_PEER("rb", "lrzsz");
    torb();
}

TEST_F(XyShell, YmodemBatchFromSbArrivesExactly)
{
    REQUIRE_PEER("sb", "lrzsz");
    fromsb();
}

// The person's Cancel once `cancelat` bytes of the file have moved, as the
// progress dialog's button gives it; the line is polled as the engines poll it.
SessionRecord* cancelled = nullptr;
uint32_t cancelat = 0;
void cancelpoll(uint32_t ticks)
{
    pollfd p = {cancelled->net.socket, POLLIN, 0};
    poll(&p, 1, ticks ? 17 : 0);
    if (Transfer != 0 && fMark >= cancelat) {
        Transfer = 0;
        TransferWindow = nullptr;
    }
}

// Cancelled half-way, either way: the host's program is told, ends within
// seconds, and the shell takes the next line typed (not the program, which
// would go on waiting for blocks or answers and eat it).
TEST_F(XyShell, ACancelledTransferEndsTheHostsProgram)
{
    struct Case {
        const char* program;
        bool tohost;
        uint16_t batch;
        std::string command; // typed in the folder that holds or takes "big"
        std::string shown;   // the program has started
    } cases[] = {
        {"rx", true, 0, "rx -b -c big", ""},
        {"rb", true, 1, "rb -b", ""},
        {"sx", false, 0, "sx -k -b big", "receive command now"},
        {"sb", false, 1, "echo GO && sb -k -b big", "GO"},
    };
    std::mt19937 rng(35);
    std::string big(4 << 20, '\0');
    for (char& c : big)
        c = char(rng());
    spit(src.path + "/big", big);
    cancelled = s;
    cancelat = 256 << 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        REQUIRE_PEER(c.program, "lrzsz");
        s->settings.batch = c.batch;
        s->settings.XModem1K = 1;
        PName pname("big");
        int32_t rc;
        xferpollproc = cancelpoll;
        if (c.tohost) {
            fresh("big");
            runreceiver(up.path, c.command);
            rc = XTransmit(pname.b, kMainVolume, folderidforpath(src.path));
        } else {
            run(src.path, c.command, c.shown);
            uint8_t none[1] = {0};
            rc = XReceive(c.batch ? none : pname.b, kMainVolume, folderidforpath(down.path));
        }
        xferpollproc = nullptr;
        releaseline();
        EXPECT_EQ(rc, kXferCancelled);
        EXPECT_GE(fMark, cancelat) << "cancelled half-way";
        // Still running, it would take the rest of the cases' lines as well.
        ASSERT_TRUE(ConnTest::pump([this] { return !zmodemtest::shellbusy(s); }, 5000))
            << "the host's program goes on: " << ConnTest::got(s).substr(0, 300);
        EXPECT_NE(status(c.tohost ? up.path : src.path), "0\n");
        EXPECT_NE(access((down.path + "/big").c_str(), F_OK), 0) << "no partial file is kept";
        ConnTest::got(s).clear();
        ConnTest::type(s, "echo AL\"\"IVE-$((6*7))\r");
        EXPECT_TRUE(ConnTest::pump([this] { return ConnTest::got(s).find("ALIVE-42") != std::string::npos; }, 5000))
            << "the shell did not answer: " << ConnTest::got(s).substr(0, 300);
    }
}

// Through telnetd, with BINARY agreed both ways and without it (CR NUL and
// the doubled 0xFF then travel as the telnet protocol has them).
struct XyTelnet : XyHost<telnetdtest::Telnetd> {
    void login(bool binary)
    {
        if (s && !invalidconn(s)) {
            closeconn(s);
            pump([this] { return ended(s); }, 5000);
            releaseconn(s, 0);
        }
        s = telnetsession("127.0.0.1 " + std::to_string(port));
        ASSERT_EQ(openconn(s), 0);
        ASSERT_NO_FATAL_FAILURE(Telnetd::login(s));
        getcontext(s);
        if (binary) {
            settnbinary(1, 1);
            s->telnet.us[kOptBinary] = kOptWantYes;
            tn_sendcmd(kTnWillCmd, kOptBinary);
            ASSERT_TRUE(pump([this] {
                return (s->telnet.him[kOptBinary] == kOptYes && s->telnet.us[kOptBinary] == kOptYes) || ended(s);
            })) << "binary both ways";
        }
        ASSERT_NO_FATAL_FAILURE(ready());
    }
};

TEST_F(XyTelnet, XmodemAndYmodemFromTheHostInBinaryAndWithout)
{
    REQUIRE_PEER("sx", "lrzsz");
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "not binary");
        ASSERT_NO_FATAL_FAILURE(login(binary));
        fromsx("-k -b");
        fromsb();
    }
}

// One mode a test: each moves a megabyte twice through telnetd.
struct XyTelnetTo : XyTelnet, testing::WithParamInterface<bool> { };

TEST_P(XyTelnetTo, XmodemAndYmodemToTheHost)
{
    REQUIRE_PEER("rx", "lrzsz");
    ASSERT_NO_FATAL_FAILURE(login(GetParam()));
    torx(1, 1 << 20);
    torb();
}

INSTANTIATE_TEST_SUITE_P(InBinaryAndWithout, XyTelnetTo, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Binary" : "NotBinary"; });

// Over a serial line: socat's pty, with a shell on a terminal at its far
// end as on a host's console port.
struct XySerial : XyHost<ConnTest> {
    Peer socat;
    void SetUp() override
    {
        ConnTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(hostlines::openserialshell(*this, socat, down.path, &s));
        ASSERT_NO_FATAL_FAILURE(ready());
    }
    void TearDown() override
    {
        XyHost<ConnTest>::TearDown();
        socat.stop();
    }
};

// Through sshd, logged in as the test account, which owns the host's folders.
struct XySsh : XyHost<sshtest::SshTest> {
    testpeers::Sshd sshd;
    testpeers::TestAccount account;
    void SetUp() override
    {
        SshTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(hostlines::openaccountssh(*this, sshd, account, &s));
        ASSERT_EQ(testpeers::runcommand("chown '" + account.name + "' '" + src.path + "' '" + up.path + "'"), 0);
        ASSERT_NO_FATAL_FAILURE(ready());
    }
};

// An sshd that re-keys every 64 KB or 30 seconds and drops a client that
// leaves its keepalive unanswered for six: every wait of the engines (for
// the peer to start, for each block and answer) keeps the transport served.
struct XySshRekeying : XyHost<sshtest::SshTest> {
    testpeers::Sshd sshd;
    testpeers::TestAccount account;
    void SetUp() override
    {
        SshTest::SetUp();
        testpeers::SshdOptions o;
        o.rekeylimit = "64K 30";
        o.clientalive = 2;
        ASSERT_NO_FATAL_FAILURE(hostlines::openaccountssh(*this, sshd, account, &s, o));
        ASSERT_EQ(testpeers::runcommand("chown '" + account.name + "' '" + src.path + "' '" + up.path + "'"), 0);
        ASSERT_NO_FATAL_FAILURE(ready());
    }
    // The session survived: it still runs and its shell still answers.
    void stillserved(const std::string& what)
    {
        ASSERT_TRUE(SshTest::running(s)) << what << ": " << SshTest::alllogs() << sshd.log();
        ConnTest::got(s).clear();
        ConnTest::type(s, "echo AL\"\"IVE\r");
        EXPECT_TRUE(ConnTest::pump([this] { return ConnTest::got(s).find("ALIVE") != std::string::npos; }, 20000))
            << what << ": " << sshd.log();
        EXPECT_EQ(sshd.log().find("not responding"), std::string::npos) << what << ": " << sshd.log();
    }
};

// Each engine waits seven seconds for its peer (three keepalives), then
// moves a megabyte (sixteen re-keys) and waits for every answer meanwhile.
TEST_F(XySshRekeying, EveryEngineKeepsTheTransportServedWhileItWaits)
{
    REQUIRE_PEER("sx", "lrzsz");
    std::mt19937 rng(35);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes)
        c = char(rng());
    spit(src.path + "/random", bytes);
    PName pname("random");
    s->settings.XModem1K = 1;
    auto receive = [&] {
        return XReceive(s->settings.batch ? nullptr : pname.b, kMainVolume, folderidforpath(down.path));
    };
    auto send = [&] { return XTransmit(pname.b, kMainVolume, folderidforpath(src.path)); };
    auto zsend = [&] {
        s->transferrequest = kZmodemSend;
        autorzstring = 0;
        return ZTransmit(pname.b, kMainVolume, folderidforpath(src.path));
    };
    const struct {
        const char* program; // the host's, started after the wait
        uint16_t batch;
        bool tohost;
        std::function<int32_t()> transfer;
    } engines[] = {
        {"sx -k -b random", 0, false, receive},
        {"rx -b -c random", 0, true, send},
        {"sb -k -b random", 1, false, receive},
        {"rb -b", 1, true, send},
        {"rz -b", 0, true, zsend},
        {"sz -b random", 0, false, [] { return ZReceive(); }},
    };
    for (const auto& e : engines) {
        SCOPED_TRACE(e.program);
        s->settings.batch = e.batch;
        const std::string& folder = e.tohost ? up.path : src.path;
        std::string arrived = (e.tohost ? up.path : down.path) + "/random";
        unlink(arrived.c_str());
        // The senders' reports stay on the terminal, as a person runs them.
        run(folder, std::string("echo GO && sleep 7 && ") + e.program + (e.tohost ? " 2>/dev/null" : ""), "GO");
        EXPECT_EQ(e.transfer(), 0);
        releaseline();
        EXPECT_EQ(status(folder), "0\n");
        EXPECT_TRUE(slurp(arrived) == bytes) << slurp(arrived).size() << " bytes";
        ASSERT_NO_FATAL_FAILURE(stillserved(e.program));
    }
}

// Each protocol and direction is a test of its own: a loaded machine
// moves a megabyte slowly through sshd or a serial line.
TEST_F(XySerial, XmodemFromSx)
{
    REQUIRE_PEER("sx", "lrzsz");
    fromsx("-k -b");
}

TEST_F(XySerial, XmodemToRx)
{
    REQUIRE_PEER("rx", "lrzsz");
    torx(1, 1 << 20);
}

TEST_F(XySerial, YmodemFromSb)
{
    REQUIRE_PEER("sb", "lrzsz");
    fromsb();
}

TEST_F(XySerial, YmodemToRb)
{
    REQUIRE_PEER("rb", "lrzsz");
    torb();
}

TEST_F(XySsh, XmodemFromSx)
{
    REQUIRE_PEER("sx", "lrzsz");
    fromsx("-k -b");
}

TEST_F(XySsh, XmodemToRx)
{
    REQUIRE_PEER("rx", "lrzsz");
    torx(1, 1 << 20);
}

TEST_F(XySsh, YmodemFromSb)
{
    REQUIRE_PEER("sb", "lrzsz");
    fromsb();
}

TEST_F(XySsh, YmodemToRb)
{
    REQUIRE_PEER("rb", "lrzsz");
    torb();
}

} // namespace

// Without a progress window a YMODEM batch stops at once: the person is told
// why, and no file is left under its name.
TEST_F(XyShell, WithoutAProgressWindowAYmodemBatchStopsAndSaysWhy)
{
    using namespace noprogress;
    REQUIRE_PEER("sb", "lrzsz");
    spit(src.path + "/random", std::string(1 << 20, 'r'));
    ConnTest::got(s).clear();
    ConnTest::type(s, "cd " + src.path + " && echo GO && sb -k -b random\r");
    ASSERT_TRUE(ConnTest::pump([this] { return ConnTest::got(s).find("GO") != std::string::npos; }));
    NoProgressWindow broken;
    ASSERT_GE(broken.ref, 0);
    getcontext(s);
    ASSERT_EQ(ZModemInit(), 0);
    s->transferrequest = kYmodemReceive;
    run_zmodem = 1;
    servebounded(s);
    expectnoteshown(s);
    EXPECT_NE(access((down.path + "/random").c_str(), F_OK), 0);
}
