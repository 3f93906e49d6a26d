// MacBinary II: the header, the stream over a file in both directions, and
// whole-file conversion into the private folder.
#include "transfer/crc16.h"
#include "transfer/macbinary.h"
#include "transfer/names.h"
#include "transferenv.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks MacBinary II headers field by field, then the stream calls that read a file out as header
// plus forks or write such a stream back, then Convert2Bin and the cleaning of names a peer sends.
// goodheader builds a valid 128-byte header; the refusal cases damage it, and setcrc makes the
// checksum match again so that a refusal must come from the damaged field. The stream tests share
// one global stream, MacBinFile: BinClose has to come before the next open, and the fixture closes
// what a test leaves open.
TEST(Crc16, CheckValueOfTheXmodemForm)
{
    const char* text = "123456789";
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
}

// The name starts at 'b' because k starts at 1: the default length of 4 gives "bcde". The loop
// writes name[1] to name[namelen], so namelen must stay within the name array.
std::array<uint8_t, 128> goodheader(uint8_t namelen = 4)
{
    MacBinaryInfo info;
    info.name[0] = namelen;
    for (int k = 1; k <= namelen; k++)
        info.name[k] = uint8_t('a' + k % 26);
    info.type = fourcc("TEXT");
    info.creator = fourcc("ttxt");
    info.dataLength = 10;
    info.resourceLength = 300;
    std::array<uint8_t, 128> h{};
    macbinarymakeheader(info, h.data());
    return h;
}

// The CRC covers bytes 0 to 123 and is stored high byte first at 124. Call this after the other
// edits, since a later change to a covered byte makes the stored value stale.
void setcrc(std::array<uint8_t, 128>& h)
{
    uint16_t crc = crc16(h.data(), 124);
    h[124] = uint8_t(crc >> 8);
    h[125] = uint8_t(crc);
}

TEST(MacBinaryHeader, VersionsAndRefusals)
{
    struct Case {
        const char* what;
        // Lambdas that capture nothing convert to this plain pointer. Inside them the comma
        // operator finishes the edit before setcrc runs. Bytes 83 and 87 are the top bytes of the
        // two big-endian fork lengths, so a 1 there adds 0x01000000, which is 16 MB.
        void (*change)(std::array<uint8_t, 128>&);
        // 2 needs a matching CRC, 1 is the fallback for a wrong CRC with bytes 101 to 124 zero,
        // and 0 means refused. The all-zero block shows that a matching CRC is not enough.
        int16_t version;
    } cases[] = {
        {"as written", [](std::array<uint8_t, 128>&) {}, 2},
        {"CRC right, byte 123 is 130", [](std::array<uint8_t, 128>& h) { h[123] = 130, setcrc(h); }, 0},
        {"CRC wrong, bytes 101-124 zero",
         [](std::array<uint8_t, 128>& h) { std::fill(h.begin() + 101, h.begin() + 125, 0), h[125] ^= 1; }, 1},
        {"CRC wrong, byte 122 set", [](std::array<uint8_t, 128>& h) { h[125] ^= 1; }, 0},
        {"byte 0 set", [](std::array<uint8_t, 128>& h) { h[0] = 1, setcrc(h); }, 0},
        {"byte 74 set", [](std::array<uint8_t, 128>& h) { h[74] = 1, setcrc(h); }, 0},
        {"byte 82 set", [](std::array<uint8_t, 128>& h) { h[82] = 1, setcrc(h); }, 0},
        {"data fork of 16 MB", [](std::array<uint8_t, 128>& h) { h[83] = 1, setcrc(h); }, 0},
        {"resource fork of 16 MB", [](std::array<uint8_t, 128>& h) { h[87] = 1, setcrc(h); }, 0},
        {"name length 64, CRC right", [](std::array<uint8_t, 128>& h) { h[1] = 64, setcrc(h); }, 0},
        {"all zero (its CRC matches)", [](std::array<uint8_t, 128>& h) { h.fill(0); }, 0},
        {"name length 0, CRC right", [](std::array<uint8_t, 128>& h) { h[1] = 0, setcrc(h); }, 0},
    };
    for (const Case& c : cases) {
        // Each case edits the header in place, so it needs a fresh one.
        auto h = goodheader();
        c.change(h);
        EXPECT_EQ(macbinaryversion(h.data(), nullptr), c.version) << c.what;
    }
}

TEST(MacBinaryHeader, FieldsAsWritten)
{
    MacBinaryInfo info;
    info.name[0] = 3;
    std::memcpy(info.name + 1, "abc", 3);
    info.type = fourcc("APPL");
    info.creator = fourcc("3278");
    // Both bytes are non-zero to show which one is written: 0x21 lands at offset 73, while 0x55
    // must appear neither at 74 nor at 101.
    info.flags = 0x2155;
    // Different values in each byte expose a wrong byte order: this length must read 0, 1, 2, 3
    // from offset 83.
    info.dataLength = 0x010203;
    info.resourceLength = 0x0405;
    info.created = 0xA1A2A3A4;
    info.modified = 0xB1B2B3B4;
    uint8_t h[128];
    macbinarymakeheader(info, h);
    const struct {
        // Offset of the first byte in the run. A run may cross fields: the one at 81 covers two
        // zero bytes, the data length at 83 and the resource length at 87.
        int at;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {0, {0, 3, 'a', 'b', 'c', 0}},
        {65, {'A', 'P', 'P', 'L', '3', '2', '7', '8', 0x21, 0}},
        {81, {0, 0, 0, 1, 2, 3, 0, 0, 4, 5}},
        {91, {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4}},
        {101, {0}},
        {122, {129, 129}},
    };
    for (const auto& f : fields)
        for (size_t k = 0; k < f.bytes.size(); k++)
            EXPECT_EQ(h[f.at + k], f.bytes[k]) << "offset " << f.at + k;
    EXPECT_EQ((h[124] << 8) | h[125], crc16(h, 124));
    MacBinaryInfo back;
    ASSERT_EQ(macbinaryversion(h, &back), 2);
    EXPECT_EQ(back.type, info.type);
    EXPECT_EQ(back.dataLength, info.dataLength);
    EXPECT_EQ(back.flags, 0x2100); // the low byte is written as 0
}

class MacBinaryFiles : public TransferEnv {
protected:
    // The whole stream of a file, read in pieces of `piece` bytes.
    std::string readall(const std::string& name, uint32_t piece, OSErr* last = nullptr)
    {
        PStr p(name);
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_EQ(BinOpenRead(kMainVolume, folderidforpath(down), p.b), noErr);
        std::string out;
        std::vector<uint8_t> buf(piece);
        OSErr err;
        do {
            // The count is room on the way in and bytes delivered on the way out, so it is set
            // again before each read.
            uint32_t n = piece;
            err = BinRead(&n, buf.data());
            // Append before looking at err: the last bytes can arrive together with eofErr. A
            // 640-byte stream read with room for 4096 gives 640 bytes and eofErr in one call.
            out.append(reinterpret_cast<char*>(buf.data()), n);
        } while (err == noErr);
        if (last)
            *last = err;
        BinClose();
        return out;
    }
    void TearDown() override
    {
        // Some tests end with the stream open, and the next open would then return 1. It is closed
        // before the base class takes down the environment.
        BinClose();
        TransferEnv::TearDown();
    }
};

TEST_F(MacBinaryFiles, StreamLayoutPadsEachFork)
{
    struct Case {
        // The total is 128 for the header plus each fork rounded up to a multiple of 128: forks of
        // 129 and 129 give 128 + 256 + 256 = 640.
        size_t data, rsrc, total;
    } cases[] = {{0, 0, 128}, {1, 0, 256}, {0, 128, 256}, {10, 300, 128 + 128 + 384}, {128, 1, 384}, {129, 129, 640}};
    for (const Case& c : cases) {
        std::string d = patternbytes(c.data, 7), r = patternbytes(c.rsrc, 9);
        makefile("f", d, r, fourcc("BINA"), fourcc("????"));
        // Pieces of 1 and 7 bytes stop inside the header, forks and padding, 128 matches the block
        // size, and 4096 takes the whole stream at once.
        for (uint32_t piece : {1u, 7u, 128u, 4096u}) {
            OSErr last = 0;
            std::string s = readall("f", piece, &last);
            ASSERT_EQ(s.size(), c.total) << c.data << "/" << c.rsrc << " piece " << piece;
            EXPECT_EQ(last, eofErr);
            EXPECT_EQ(s.substr(128, c.data), d);
            // With 129 data bytes the padded fork takes 256, so the resource fork starts at 384
            // and the 127 bytes before it must be zero.
            size_t rs = 128 + macbinarypadded(uint32_t(c.data));
            EXPECT_EQ(s.substr(128 + c.data, rs - 128 - c.data), std::string(rs - 128 - c.data, '\0'));
            EXPECT_EQ(s.substr(rs, c.rsrc), r);
            EXPECT_EQ(s.substr(rs + c.rsrc), std::string(c.total - rs - c.rsrc, '\0'));
        }
    }
}

TEST_F(MacBinaryFiles, EmptyForksGiveTheHeaderThenEndOfFile)
{
    makefile("e", "", "", fourcc("TEXT"), fourcc("ttxt"));
    PStr p("e");
    ASSERT_EQ(BinOpenRead(kMainVolume, folderidforpath(down), p.b), noErr);
    uint8_t buf[256];
    uint32_t n = 256;
    // A read that comes up short reports eofErr along with the bytes it did get; the next one
    // reports it with none.
    EXPECT_EQ(BinRead(&n, buf), eofErr);
    EXPECT_EQ(n, 128u);
    n = 256;
    EXPECT_EQ(BinRead(&n, buf), eofErr);
    EXPECT_EQ(n, 0u);
}

TEST_F(MacBinaryFiles, OneReadSpansHeaderForkPaddingAndResourceFork)
{
    makefile("s", "0123456789", "RESOURCE", fourcc("TEXT"), fourcc("ttxt"));
    PStr p("s");
    ASSERT_EQ(BinOpenRead(kMainVolume, folderidforpath(down), p.b), noErr);
    std::vector<uint8_t> buf(4096);
    uint32_t n = 4096;
    EXPECT_EQ(BinRead(&n, buf.data()), eofErr);
    // 128 for the header and 128 for each padded fork. The 10 data bytes are followed by 118
    // zeros, which puts the resource fork at 256.
    ASSERT_EQ(n, 384u);
    std::string s(reinterpret_cast<char*>(buf.data()), n);
    EXPECT_EQ(s.substr(128, 10), "0123456789");
    EXPECT_EQ(s.substr(138, 118), std::string(118, '\0'));
    EXPECT_EQ(s.substr(256, 8), "RESOURCE");
}

TEST_F(MacBinaryFiles, OnlyOneStreamAtATime)
{
    makefile("a", "x", "", fourcc("TEXT"), fourcc("ttxt"));
    PStr p("a");
    ASSERT_EQ(BinOpenRead(kMainVolume, folderidforpath(down), p.b), noErr);
    MacBinaryStream* first = MacBinFile;
    EXPECT_EQ(BinOpenRead(kMainVolume, folderidforpath(down), p.b), 1);
    // The refused opens must leave the first stream as it was: same pointer, and its next read
    // still gives header byte 0, which is 0.
    EXPECT_EQ(BinOpenWrite(kMainVolume, folderidforpath(down), p.b, first->header), 1);
    EXPECT_EQ(MacBinFile, first);
    uint32_t n = 1;
    uint8_t b;
    EXPECT_EQ(BinRead(&n, &b), noErr);
    EXPECT_EQ(b, 0);
    BinClose();
    n = 1;
    EXPECT_EQ(BinRead(&n, &b), 1);
    EXPECT_EQ(BinWrite(&n, &b), 1);
}

TEST_F(MacBinaryFiles, WritingAStreamFillsBothForksWhateverThePieces)
{
    // Padded to 1024 and 256, these forks make a stream of 1408 bytes. The sizes compared below
    // are the unpadded ones, so no padding may reach either fork.
    std::string d = patternbytes(1000, 3), r = patternbytes(200, 4);
    makefile("src", d, r, fourcc("APPL"), fourcc("WXYZ"), 0x2000);
    std::string stream = readall("src", 4096);
    for (uint32_t piece : {1u, 100u, 128u, 5000u}) {
        ASSERT_EQ(createfile(spec("dst"), fourcc("3278"), kMacBinaryType), noErr);
        PStr p("dst");
        ASSERT_EQ(
            BinOpenWrite(kMainVolume, folderidforpath(down), p.b, reinterpret_cast<const uint8_t*>(stream.data())),
            noErr);
        // The header already went to BinOpenWrite, so the body starts at 128. Pieces of 100 cross
        // from one part to the next: the eleventh holds 24 bytes of padding and the first 76 of
        // the resource fork.
        for (size_t at = 128; at < stream.size(); at += piece) {
            uint32_t n = uint32_t(std::min<size_t>(piece, stream.size() - at));
            ASSERT_EQ(BinWrite(&n, reinterpret_cast<const uint8_t*>(stream.data() + at)), noErr);
        }
        uint32_t extra = 5; // past the stream's end: ignored
        EXPECT_EQ(BinWrite(&extra, reinterpret_cast<const uint8_t*>("abcde")), noErr);
        EXPECT_EQ(extra, 0u);
        // The file was created with the MacBinary type, so the type and creator found below must
        // come from the header. The flags 0x2000 lie in the high byte, the one the header keeps.
        EXPECT_EQ(
            SetupMacBinary(reinterpret_cast<const uint8_t*>(stream.data()), kMainVolume, folderidforpath(down), p.b),
            noErr);
        EXPECT_EQ(BinClose(), noErr);
        EXPECT_EQ(data("dst"), d) << piece;
        EXPECT_EQ(rsrc("dst"), r) << piece;
        FinderInfo fi = finder("dst");
        EXPECT_EQ(fi.type, fourcc("APPL"));
        EXPECT_EQ(fi.creator, fourcc("WXYZ"));
        EXPECT_EQ(fi.flags, 0x2000);
        EXPECT_EQ(fi.created, 0xB0000000u);
        EXPECT_EQ(fi.modified, 0xB0001000u);
        deletefile(spec("dst"));
    }
}

TEST_F(MacBinaryFiles, WithDecodingOffEveryHeaderIsRefused)
{
    auto h = goodheader();
    uint8_t name[64];
    // 9 is neither of the values expected below, so an output left untouched would show.
    uint32_t dl = 9, rl = 9;
    EXPECT_EQ(BinCheckHeader(h.data(), name, &dl, &rl, nullptr, nullptr), 2);
    EXPECT_EQ(dl, 10u);
    emdp->settings.autodecode = 0;
    EXPECT_EQ(BinCheckHeader(h.data(), name, &dl, &rl, nullptr, nullptr), 0);
    EXPECT_EQ(dl, 0u);
    EXPECT_EQ(name[0], 0);
    ASSERT_EQ(createfile(spec("w"), fourcc("3278"), kMacBinaryType), noErr);
    PStr p("w");
    // Opening still succeeds with decoding off, but both fork lengths are taken as 0.
    ASSERT_EQ(BinOpenWrite(kMainVolume, folderidforpath(down), p.b, h.data()), noErr);
    EXPECT_EQ(MacBinFile->dataLength, 0u);
    EXPECT_EQ(MacBinFile->resourceLength, 0u);
}

TEST_F(MacBinaryFiles, ConversionNamesAndNeverTouchesTheUsersFolder)
{
    makefile("report", "text", "", fourcc("TEXT"), fourcc("ttxt"));
    // The user's own file of the target name stays as it is.
    std::ofstream(down + "/report.bin") << "the user's file";
    // The target name is rewritten in place. ".bin" is added unless the name already contains it,
    // and the 30-character name is cut to 25 so that the result has 29.
    struct Case {
        const char* want;
        const char* got;
    } cases[] = {
        {"report", "report.bin"},
        {"old.bin.txt", "old.bin.txt"},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxy.bin"},
    };
    for (const Case& c : cases) {
        PStr src("report"), target(c.want);
        int16_t vol = 0;
        int32_t dir = 0;
        ASSERT_EQ(Convert2Bin(kMainVolume, folderidforpath(down), src.b, &vol, &dir, target.b), noErr) << c.want;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(target.b + 1), target.b[0]), c.got);
        EXPECT_EQ(isencodedfile(vol, dir), 1);
        EXPECT_NE(pathforfolderid(vol, dir), down);
        std::string path = pathforfolderid(vol, dir) + "/" + c.got;
        std::string bin = slurp(path);
        // 128 for the header and 128 for the four data bytes with their padding; an empty resource
        // fork adds nothing.
        ASSERT_EQ(bin.size(), 256u);
        EXPECT_EQ(bin.substr(128, 4), "text");
        FileSpec out;
        ASSERT_EQ(fsspecfrompath(path, &out), noErr);
        EXPECT_EQ(finder("report").type, fourcc("TEXT"));
        FinderInfo fi;
        getfinderinfo(out, &fi);
        EXPECT_EQ(fi.type, kMacBinaryType);
        EXPECT_EQ(fi.creator, fourcc("3278"));
        deletefile(out);
    }
    EXPECT_EQ(data("report.bin"), "the user's file");
    // The stream must be closed after a conversion, and after a failed one below, or the next open
    // would return 1.
    EXPECT_EQ(MacBinFile, nullptr);
    PStr missing("nothing here"), target("x");
    int16_t vol;
    int32_t dir;
    EXPECT_EQ(Convert2Bin(kMainVolume, folderidforpath(down), missing.b, &vol, &dir, target.b), fnfErr);
    EXPECT_EQ(MacBinFile, nullptr);
}

TEST(PeerNames, OneComponentOfTheFolder)
{
    struct Case {
        std::string in;
        bool utf8;
        const char* out; // null: refused
    } cases[] = {
        {"notes.txt", false, "notes.txt"},
        {"../../etc/passwd", false, ".._.._etc_passwd"},
        {"a\0b", false, "a_b"},
        {"tab\there\x1b[2J", false, "tab_here_[2J"},
        {"Mac:name", false, "Mac_name"},
        {"", false, nullptr},
        {".", false, nullptr},
        {"..", false, nullptr},
        {"caf\xc3\xa9", true, "caf\x8e"},
        {std::string(300, 'x'), false, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    // The literal in the table ends at its NUL and gives just "a"; the explicit length of 3 keeps
    // the NUL and the "b".
    cases[2].in = std::string("a\0b", 3);
    for (const Case& c : cases) {
        // A length byte and at most 63 characters, which is why the 300-character name must be
        // cut.
        uint8_t p[64];
        int ok = peername(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), c.utf8, p);
        if (!c.out) {
            EXPECT_EQ(ok, 0) << c.in;
            continue;
        }
        ASSERT_EQ(ok, 1) << c.in;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 1), p[0]), c.out);
    }
}

} // namespace
