// The received-file writer: its conversions fed at every split of the
// input, the MacBinary gathering, the BinHex banner, and the safe partial
// file that replaces an old one only when complete.
#include "xferfixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Feeds the received-file writer by hand, with no protocol in between: a test opens a leaf in a
// temporary directory, passes runs of bytes to it, commits, and compares what the file then holds.
// Most of the state is global. The xfile record carries the directory and the open file between
// calls, while MBVers, PureBinary, isBinHex, ConvertNL and DownWrap select how WriteFile treats
// the bytes, so each test sets them before its first run. Other tests call xferwrite directly to
// look only at how the partial file replaces an old one.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Writer : XferTest {
    testpeers::TempDir dir;
    void SetUp() override
    {
        XferTest::SetUp();
        xfile = XferFile{};
        xfile.dirfd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(xfile.dirfd, 0);
        s->settings.autodecode = 1;
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test with its file still open, so that file is abandoned first,
        // while the directory descriptor is still valid.
        xferabandon();
        if (xfile.dirfd >= 0)
            ::close(xfile.dirfd);
        // Clears the closed descriptor's number, which must not stay in the global for the next
        // test.
        xfile = XferFile{};
        XferTest::TearDown();
    }
    // Writes `input` as two runs split at `at` into a fresh file; what the file holds.
    std::string written(const std::string& input, size_t at, const std::string& leaf = "out")
    {
        EXPECT_EQ(xferopen(leaf, kXferReplace), 0);
        writerreset();
        const uint8_t* p = reinterpret_cast<const uint8_t*>(input.data());
        // At either end of the split range one of the two runs is empty, but its pointer is not
        // null; only the null call below is the flush.
        EXPECT_EQ(WriteFile(0, int32_t(at), p), 0);
        EXPECT_EQ(WriteFile(0, int32_t(input.size() - at), p + at), 0);
        // Still -1 means the opening bytes are being held, and a call with a count of zero tells
        // the writer that no more will come.
        if (MBVers == -1) {
            EXPECT_EQ(WriteFile(0, 0, nullptr), 0);
        }
        EXPECT_EQ(xfercommit(0), 0);
        return slurp(dir.path + "/" + leaf);
    }
    // MBVers at 0 skips the gathering, so even the first byte goes straight to the conversions.
    // isBinHex is cleared because an earlier pass may have set it.
    void textmode(uint8_t convert, uint8_t unwrap)
    {
        MBVers = 0;
        PureBinary = 0;
        isBinHex = 0;
        ConvertNL = convert;
        DownWrap = unwrap;
        zmTranslate = 0;
    }
};

// Unwrapping turns a line end into a space, and a second line end then adds two LFs. That is why
// "two\r\rthree" gives "two \n\nthree", with the space left before the break.
TEST_F(Writer, TextConversionsAtEverySplit)
{
    struct Case {
        const char* what;
        uint8_t convert, unwrap;
        std::string in, out;
    } cases[] = {
        {"CR LF and CR become LF, the local line end", 1, 0, "a\r\nb\nc\r\n\nd\re\r\rf", "a\nb\nc\n\nd\ne\n\nf"},
        {"unwrap joins lines, keeps paragraphs", 0, 1, "one\rtwo\r\rthree", "one two \n\nthree"},
        {"unwrap mends a hyphenated word", 0, 1, "hyphen-\rated", "hyphenated"},
        {"unwrap keeps an indented line", 0, 1, "a\r b", "a \n b"},
        {"unwrap keeps paragraphs of LF lines", 0, 1, "one\ntwo\n\nthree", "one two \n\nthree"},
        {"unwrap takes CR LF as one end", 0, 1, "x\r\ny", "x y"},
        {"no conversion", 0, 0, "a\r\nb\n", "a\r\nb\n"},
    };
    // Splitting "x\r\ny" at 2 leaves the CR in one run and the LF in the next, so the pair counts
    // as one line end only if the writer remembers the CR between calls.
    for (const Case& k : cases)
        for (size_t at = 0; at <= k.in.size(); at++) {
            textmode(k.convert, k.unwrap);
            EXPECT_EQ(written(k.in, at), k.out) << k.what << ", split at " << at;
        }
}

// A ZMODEM download is held until 128 bytes are there (or the file ends) and
// then written in order, whatever the sizes of its subpackets.
TEST_F(Writer, GathersTheOpeningBytesInAnyRuns)
{
    std::string data;
    for (int i = 0; i < 300; i++)
        data += char(i * 7);
    // Runs of 32 and 64 reach 128 exactly, 127 falls one short and then jumps to 254, and 300
    // brings everything in one call.
    for (size_t chunk : {1u, 32u, 64u, 127u, 128u, 129u, 300u}) {
        ASSERT_EQ(xferopen("g", kXferReplace), 0);
        writerreset();
        MBVers = -1;
        PureBinary = 1;
        FileLength = uint32_t(data.size());
        for (size_t at = 0; at < data.size(); at += chunk) {
            size_t n = std::min(chunk, data.size() - at);
            ASSERT_EQ(WriteFile(0, int32_t(n), reinterpret_cast<const uint8_t*>(data.data()) + at), 0);
            // The sum at + n is what has been fed so far, this run included.
            if (at + n < 128) {
                EXPECT_EQ(xfile.length, 0u) << "nothing written before 128 bytes";
            }
        }
        EXPECT_EQ(MBVers, 0);
        ASSERT_EQ(xfercommit(0), 0);
        EXPECT_EQ(slurp(dir.path + "/g"), data) << "runs of " << chunk;
    }
    // Shorter than 128 bytes and shorter than announced: written whole at the flush.
    ASSERT_EQ(xferopen("short", kXferReplace), 0);
    writerreset();
    MBVers = -1;
    PureBinary = 1;
    FileLength = 500;
    ASSERT_EQ(WriteFile(0, 5, reinterpret_cast<const uint8_t*>("hello")), 0);
    EXPECT_EQ(xfile.length, 0u);
    ASSERT_EQ(WriteFile(0, 0, nullptr), 0);
    ASSERT_EQ(xfercommit(0), 0);
    EXPECT_EQ(slurp(dir.path + "/short"), "hello");
}

TEST_F(Writer, BinHexBannerAcrossRuns)
{
    const std::string banner = "(This file must be converted with BinHex 4.0)";
    // The last split, at size + 1, falls just after the CR, so the byte that follows the banner is
    // tried in both runs.
    for (size_t at = 0; at <= banner.size() + 1; at++) {
        textmode(0, 0);
        written(banner + "\r:abc", at);
        EXPECT_EQ(isBinHex, 1) << "split at " << at;
    }
    textmode(0, 0);
    written(banner + "x\r", 10);
    EXPECT_EQ(isBinHex, 0) << "a letter after the banner";
}

// The length is passed along with the bytes, so the name with an embedded NUL reaches the function
// whole and is cut there. The control-character case is two literals because "\x01b" would be read
// as a single hex escape.
TEST(XferLeaf, PeerNamesBecomeOneComponent)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/abs/path", "_abs_path"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"a\x01"
         "b\x7f",
         "a_b_"},
        {"._sidecar", "__sidecar"},
        {std::string("nul\0after", 9), "nul"},
        {std::string(300, 'n'), std::string(255, 'n')},
    };
    for (const Case& k : cases)
        EXPECT_EQ(xfersafeleaf(reinterpret_cast<const uint8_t*>(k.in.data()), k.in.size()), k.out) << k.in;
}

TEST_F(Writer, OldFileStaysUntilTheNewOneIsComplete)
{
    std::string old = dir.path + "/keep";
    {
        std::ofstream(old) << "old contents";
    }
    ASSERT_EQ(xferopen("keep", kXferReplace), 0);
    ASSERT_EQ(xferwrite(reinterpret_cast<const uint8_t*>("new"), 3), 0);
    EXPECT_EQ(slurp(old), "old contents") << "untouched while the download runs";
    xferabandon();
    EXPECT_EQ(slurp(old), "old contents") << "and after it failed";
    ASSERT_EQ(xferopen("keep", kXferReplace), 0);
    ASSERT_EQ(xferwrite(reinterpret_cast<const uint8_t*>("new"), 3), 0);
    // The argument is the modification time in Unix seconds, checked below through st_mtime.
    ASSERT_EQ(xfercommit(1000000000), 0);
    EXPECT_EQ(slurp(old), "new");
    struct stat st;
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "never executable";
    EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST_F(Writer, PartialNameIsNeverFollowed)
{
    std::string target = dir.path + "/target";
    {
        std::ofstream(target) << "precious";
    }
    // The partial file of "evil" is ".evil.part" in the same directory. Were the link there
    // followed, the "x" would land in target.
    ASSERT_EQ(symlink(target.c_str(), (dir.path + "/.evil.part").c_str()), 0);
    ASSERT_EQ(xferopen("evil", kXferReplace), 0);
    ASSERT_EQ(xferwrite(reinterpret_cast<const uint8_t*>("x"), 1), 0);
    ASSERT_EQ(xfercommit(0), 0);
    EXPECT_EQ(slurp(target), "precious");
    EXPECT_EQ(slurp(dir.path + "/evil"), "x");
    // Resuming refuses a link as well and starts afresh.
    ASSERT_EQ(symlink(target.c_str(), (dir.path + "/.evil2.part").c_str()), 0);
    ASSERT_EQ(xferopen("evil2", kXferResume), 0);
    // Following the link would have resumed at 8, the length of "precious".
    EXPECT_EQ(xfile.length, 0u);
    xferabandon();
    EXPECT_EQ(slurp(target), "precious");
}

TEST_F(Writer, AppendCopiesTheOldFileFirst)
{
    {
        std::ofstream(dir.path + "/log") << "first ";
    }
    ASSERT_EQ(xferopen("log", kXferAppend), 0);
    ASSERT_EQ(xferwrite(reinterpret_cast<const uint8_t*>("second"), 6), 0);
    ASSERT_EQ(xfercommit(0), 0);
    EXPECT_EQ(slurp(dir.path + "/log"), "first second");
}

} // namespace
