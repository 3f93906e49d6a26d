// IND$FILE in a TN3270 session against the scripted host
// (tests/fixtures/tn3270/host.py), which reads the typed command from the
// screen and plays the host program's side: files of several sizes both ways,
// bit for bit, text with CR LF, the cancel key in the middle of a download,
// an Open the person never asked for, Data records that claim more than
// they carry.
#include "app/tn3270host.h"
#include "hfssample.h"

#include "actions/actions.h"
#include "transfer/indfilecommand.h"
#include "transfer/indfile.h"
#include "support/peers.h"
#include "support/randombytes.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using tn3270hosttest::readfile;

struct IndFileHost : tn3270hosttest::Tn3270Host {
    // What the IND$FILE dialog's Start does, with these names and options.
    void transfer(uint16_t direction, const std::string& localname, const std::string& hostname, bool ascii, bool crlf)
    {
        FtState& f = hostftof(s);
        f.direction = direction;
        f.localname = localname;
        f.hostname = hostname;
        s->settings.ascii_flag = ascii ? 1 : 0;
        s->settings.cr_flag = crlf ? 1 : 0;
        s->settings.append_flag = 0;
        s->settings.allow_overwrite = 1;
        s->settings.vm_flag = 1; // no host options but ascii and crlf
        const char* refused = indfilestart(s, false);
        ASSERT_EQ(refused, nullptr) << refused;
    }
    bool idle() { return hostftof(s).state == kFtIdle && !hostftof(s).armed; }
};

struct Sized {
    size_t size;
    unsigned seed;
};
const Sized kSizes[] = {{0, 1}, {1, 2}, {2030, 3}, {2031, 4}, {1 << 20, 5}};

TEST_F(IndFileHost, BinaryUploadsArriveBitForBit)
{
    for (const Sized& c : kSizes) {
        SCOPED_TRACE(c.size);
        const std::string data = randombytes(c.size, c.seed);
        std::ofstream(local.path + "/up.bin", std::ios::binary) << data;
        ASSERT_NO_FATAL_FAILURE(start("indfile " + dir.path + "\n"));
        ASSERT_NO_FATAL_FAILURE(transfer(0, "up.bin", "UP BIN A", false, false));
        ASSERT_TRUE(hostsays("indfile done")) << host.output();
        EXPECT_NE(host.output().find("command IND$FILE put UP BIN A\n"), std::string::npos) << host.output();
        EXPECT_NE(host.output().find("put " + std::to_string(c.size) + " bytes"), std::string::npos) << host.output();
        EXPECT_EQ(readfile(dir.path + "/UP_BIN_A") == data, true);
        ASSERT_TRUE(run([this] { return idle(); }));
        EXPECT_NE(line25().find("bytes/s, result 0"), std::string::npos) << line25();
        ConnTest::TearDown();
        host.stop();
        ConnTest::SetUp();
    }
}

TEST_F(IndFileHost, BinaryDownloadsArriveBitForBit)
{
    for (const Sized& c : kSizes) {
        SCOPED_TRACE(c.size);
        const std::string data = randombytes(c.size, c.seed + 10);
        std::ofstream(dir.path + "/DOWN_BIN_A", std::ios::binary) << data;
        ASSERT_NO_FATAL_FAILURE(start("indfile " + dir.path + "\n"));
        ASSERT_NO_FATAL_FAILURE(transfer(1, "down.bin", "DOWN BIN A", false, false));
        ASSERT_TRUE(hostsays("indfile done")) << host.output();
        EXPECT_NE(host.output().find("command IND$FILE get DOWN BIN A\n"), std::string::npos) << host.output();
        ASSERT_TRUE(run([this] { return idle(); }));
        ASSERT_TRUE(std::filesystem::exists(local.path + "/down.bin")) << "an empty file is a file too";
        const std::string got = readfile(local.path + "/down.bin");
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
        ConnTest::TearDown();
        host.stop();
        ConnTest::SetUp();
    }
}

// Local text has CR line ends; the host's has CR LF (the crlf option).
TEST_F(IndFileHost, TextGoesUpWithCrLfAndComesBackAsItWas)
{
    // Lines here end with LF; on the host with CR LF.
    const std::string text = "first line\nsecond\n\nlast, no line end";
    const std::string hosttext = "first line\r\nsecond\r\n\r\nlast, no line end";
    std::ofstream(local.path + "/notes.txt", std::ios::binary) << text;
    ASSERT_NO_FATAL_FAILURE(start("indfile " + dir.path + "\n"));
    ASSERT_NO_FATAL_FAILURE(transfer(0, "notes.txt", "NOTES TEXT A", true, true));
    ASSERT_TRUE(hostsays("indfile done")) << host.output();
    EXPECT_NE(host.output().find("command IND$FILE put NOTES TEXT A (ascii crlf\n"), std::string::npos)
        << host.output();
    EXPECT_EQ(readfile(dir.path + "/NOTES_TEXT_A"), hosttext);
    ASSERT_TRUE(run([this] { return idle(); }));
    ConnTest::TearDown();
    host.stop();
    ConnTest::SetUp();

    ASSERT_NO_FATAL_FAILURE(start("indfile " + dir.path + "\n"));
    s->settings.convertnl = 1;
    ASSERT_NO_FATAL_FAILURE(transfer(1, "back.txt", "NOTES TEXT A", true, true));
    ASSERT_TRUE(hostsays("indfile done")) << host.output();
    ASSERT_TRUE(run([this] { return idle(); }));
    EXPECT_EQ(readfile(local.path + "/back.txt"), text);
}

TEST_F(IndFileHost, Pa1CancelsADownloadAndTheHostsMessageEndsIt)
{
    std::ofstream(dir.path + "/BIG_BIN_A", std::ios::binary) << randombytes(1 << 20, 77);
    ASSERT_NO_FATAL_FAILURE(start("indfile " + dir.path + " pace 5\n"));
    ASSERT_NO_FATAL_FAILURE(transfer(1, "big.bin", "BIG BIN A", false, false));
    ASSERT_TRUE(run([this] { return hostftof(s).bytesmoved >= 20000; })) << host.output();
    getcontext(s);
    ASSERT_EQ(putaction('P', '1'), 0);
    ASSERT_TRUE(hostsays("indfile done")) << host.output();
    EXPECT_NE(host.output().find("aborted at record"), std::string::npos) << host.output();
    ASSERT_TRUE(run([this] { return idle(); }));
    EXPECT_NE(line25().find("File Transfer: User Cancel"), std::string::npos) << line25();
    EXPECT_EQ(host.output().find("indfile fault"), std::string::npos) << host.output();
}

// A Data record whose length field claims more than the record carries is
// taken for what arrived; the file is still whole.
TEST_F(IndFileHost, DataClaimingMoreThanItCarriesIsCutToWhatArrived)
{
    const std::string data = randombytes(5000, 9);
    std::ofstream(dir.path + "/OVER_BIN_A", std::ios::binary) << data;
    ASSERT_NO_FATAL_FAILURE(start("indfile " + dir.path + " overstate 60000\n"));
    ASSERT_NO_FATAL_FAILURE(transfer(1, "over.bin", "OVER BIN A", false, false));
    ASSERT_TRUE(hostsays("indfile done")) << host.output();
    ASSERT_TRUE(run([this] { return idle(); }));
    EXPECT_TRUE(readfile(local.path + "/over.bin") == data);
}

// The host opens a transfer nobody started: it gets Abort, and no file appears.
TEST_F(IndFileHost, AnOpenThePersonDidNotAskForIsRefused)
{
    const std::string open = "F3 0023 D0 0012 0106010104030A0A00000000 110101005005 5203F0 0309 46543A44415441";
    const std::string data = "F3 0016 D0 4704 0563 06 00000001 C08061 000A 4142434445";
    ASSERT_NO_FATAL_FAILURE(start("record " + open + "\nawait\nrecord " + data + "\nawait\n"));
    ASSERT_TRUE(hostsays("done\n")) << host.output();
    EXPECT_NE(host.output().find("inbound 880009D0000869040100\n"), std::string::npos) << host.output();
    EXPECT_NE(host.output().find("inbound 880009D0470869040100\n"), std::string::npos) << host.output();
    EXPECT_EQ(hostftof(s).state, kFtIdle);
    EXPECT_NE(line25().find("started here; refused"), std::string::npos) << line25();
    EXPECT_TRUE(std::filesystem::is_empty(local.path));
}

} // namespace

// A download is finished by the settings that change a file: a MacBinary
// stream is decoded when decoding is on (and kept as it came when off), a
// ".hqx" text is decoded from BinHex, and each file gets its type and creator.
TEST_F(IndFileHost, DownloadsAreDecodedAndTypedAsTheSettingsSay)
{
    REQUIRE_PEER("hformat", "hfsutils");
    hfssample::Sample hfs;
    ASSERT_TRUE(hfssample::make(dir.path, &hfs)) << "hfsutils made no sample";
    std::ofstream(dir.path + "/SAMPLE_BIN_A", std::ios::binary) << hfs.macbinary;
    std::ofstream(dir.path + "/SAMPLE_HQX_A", std::ios::binary) << hfs.binhex;
    struct Case {
        const char* what;
        const char* host;
        const char* localname;
        bool ascii;
        uint16_t autodecode;
        const char* result; // the file it becomes
        std::string bytes;
        OSType type, creator;
        bool receivedkept; // the received file stays under its own name
    };
    const Case cases[] = {
        {"MacBinary, decoded", "SAMPLE BIN A", "got.bin", false, 1, "Sample", hfs.data, fourcc("Abcd"), fourcc("Wxyz"),
         false},
        {"MacBinary, decoding off", "SAMPLE BIN A", "kept.bin", false, 0, "kept.bin", hfs.macbinary, fourcc("BINA"),
         fourcc("quor"), true},
        {"BinHex text, decoded", "SAMPLE HQX A", "got.hqx", true, 1, "Sample", hfs.data, fourcc("Abcd"), fourcc("Wxyz"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start("indfile " + dir.path + "\n"));
        s->settings.autodecode = c.autodecode;
        s->settings.autounstuff = 0;
        s->settings.ICsuffixtype = 0;
        s->settings.binarytype = fourcc("BINA");
        s->settings.binarycreator = fourcc("quor");
        ASSERT_NO_FATAL_FAILURE(transfer(1, c.localname, c.host, c.ascii, c.ascii));
        ASSERT_TRUE(hostsays("indfile done")) << host.output();
        ASSERT_TRUE(run([this] { return idle(); }));
        const std::string path = local.path + "/" + c.result;
        EXPECT_TRUE(readfile(path) == c.bytes) << readfile(path).size() << " bytes for " << c.bytes.size();
        const FinderInfo fi = hfssample::finderof(path);
        EXPECT_EQ(fi.type, c.type);
        EXPECT_EQ(fi.creator, c.creator);
        EXPECT_EQ(std::filesystem::exists(local.path + "/" + c.localname), c.receivedkept);
        std::filesystem::remove(path);
        restart();
    }
}
