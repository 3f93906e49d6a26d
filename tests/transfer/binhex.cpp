// BinHex 4.0: run-length coding, lines, the decoder's tolerance and refusals,
// the banner watch across runs, and decoding a received file into its files.
#include "transfer/binhex.h"
#include "transfer/crc16.h"
#include "transferenv.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The bytes under the six-bit characters of a coded text (line ends skipped).
std::vector<uint8_t> sixbitbytes(const std::string& coded)
{
    // Characters are shifted into acc six bits at a time and a byte is taken whenever eight are
    // ready, so four characters give three bytes. Old bits pushed off the top of acc do no harm,
    // since only the lowest waiting bits are ever used.
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : coded) {
        // strchr also finds the terminating zero of the table, so a zero character has to be
        // rejected separately.
        const char* at = std::strchr(BinHexTable, c);
        if (!at || !c)
            continue;
        acc = (acc << 6) | uint32_t(at - BinHexTable);
        bits += 6;
        // At most six bits are waiting when a character arrives, so the total never exceeds twelve
        // and one byte per character is enough. Bits left over at the end are padding and are
        // dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// The coded bytes of a fork, and whether its CRC follows them.
std::vector<uint8_t> codedfork(const std::string& bytes, size_t expected, bool* crcfollows)
{
    // The order matters: bxforkend puts the CRC after the fork's bytes, and bxend then writes out
    // what is still pending.
    BinHexEncoder e;
    bxfork(&e, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    bxforkend(&e);
    bxend(&e);
    std::vector<uint8_t> raw = sixbitbytes(e.out);
    // The CRC is taken over the plain bytes, before run-length coding, and is expected high byte
    // first.
    uint16_t crc = crc16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    *crcfollows = raw.size() >= expected + 2 && raw[expected] == uint8_t(crc >> 8) && raw[expected + 1] == uint8_t(crc);
    // Cutting the CRC and padding off leaves only the coded fork to compare. A result that is too
    // short stays short, so it fails the comparison.
    raw.resize(std::min(raw.size(), expected));
    return raw;
}

// A run is written as the byte, the marker 90 and the total count, so "AAA" is 41 90 3. Two equal
// bytes stay as they are, since coding them would be longer. A literal marker is 90 0, and its
// repeat count follows that pair. A count has to fit in one byte, so 300 equal bytes split into
// 255 and 45.
TEST(BinHexEncode, RunLengthCoding)
{
    struct Case {
        const char* what;
        std::string in;
        std::vector<uint8_t> out;
    } cases[] = {
        {"three equal bytes", "AAA", {0x41, 0x90, 3}},
        {"two equal bytes", "AA", {0x41, 0x41}},
        {"two marker bytes", "\x90\x90", {0x90, 0, 0x90, 2}},
        {"one marker byte", "\x90", {0x90, 0}},
        {"300 equal bytes", std::string(300, 'Z'), {'Z', 0x90, 255, 'Z', 0x90, 45}},
        {"a run then another byte", "BBBBC", {'B', 0x90, 4, 'C'}},
    };
    for (const Case& c : cases) {
        bool crc = false;
        EXPECT_EQ(codedfork(c.in, c.out.size(), &crc), c.out) << c.what;
        EXPECT_TRUE(crc) << c.what;
    }
}

TEST(BinHexEncode, LinesAndFrame)
{
    MacBinaryInfo h;
    h.name[0] = 4;
    std::memcpy(h.name + 1, "file", 4);
    h.type = fourcc("TEXT");
    h.creator = fourcc("ttxt");
    std::string text = binhexencode(h, patternbytes(3000), patternbytes(500, 5));
    std::string head = std::string("\r\n") + kBinHexBanner + "\r\n\r\n";
    ASSERT_EQ(text.compare(0, head.size(), head), 0);
    std::vector<std::string> lines;
    // Each line must end in CR LF, the last one too, or the search fails the test.
    size_t at = head.size();
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    // At least three lines are needed for the loop below to have a middle line to check.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 64u);
    EXPECT_EQ(lines[0][0], ':');
    for (size_t k = 1; k + 1 < lines.size(); k++)
        EXPECT_EQ(lines[k].size(), 64u) << k;
    EXPECT_EQ(lines.back().back(), ':');
    // The closing ':' may follow a line that is already full, hence 65 and not 64.
    EXPECT_LE(lines.back().size(), 65u);

    // Both forks empty: header, two empty-fork CRCs and the closing ':'.
    std::string empty = binhexencode(h, "", "");
    // The banner is cut off first because its letters would be taken for coded characters. The
    // eight zero bytes of the two fork lengths are counted in full below, so the header is
    // expected without run-length shortening.
    std::vector<uint8_t> raw = sixbitbytes(empty.substr(head.size()));
    // 1 + 4 + 1 + 4 + 4 + 2 + 4 + 4 + 2 header bytes and 2 + 2 CRC bytes: ten whole groups.
    EXPECT_EQ(raw.size(), 26u + 4u);
    EXPECT_EQ(empty.substr(empty.size() - 3), ":\r\n");
}

struct Decoded {
    int segments = 0;
    std::vector<int16_t> reports;
    std::vector<std::string> names, data, rsrc;
};

// The report callback has no parameter for a context, so collect reaches the current result
// through this pointer. decodetext must set it before the first setup_files call, and only one
// decode can run at a time.
std::vector<int16_t>* reportsink;
void collect(int16_t message, const MacBinaryInfo&)
{
    reportsink->push_back(message);
}

Decoded decodetext(const std::string& text)
{
    Decoded out;
    reportsink = &out.reports;
    BinHexDecoder d;
    // fmemopen takes a writable buffer and does not copy it, so the text needs a copy that lives
    // until fclose.
    std::string copy = text;
    d.ifp = fmemopen(copy.data(), copy.size(), "rb");
    // setup_files moves to the next segment and reads its header; any result other than 0 ends the
    // loop. The data fork must be read before the resource fork, because both come from the same
    // stream. If either fails, the segment is not counted and the search goes on from where the
    // stream stands.
    while (setup_files(&d, collect) == 0) {
        std::string df, rf;
        if (do_q_fork(&d, d.mh.dataLength, nullptr, &df) != 0 || do_q_fork(&d, d.mh.resourceLength, nullptr, &rf) != 0)
            continue;
        out.segments++;
        out.names.emplace_back(reinterpret_cast<char*>(d.mh.name + 1), d.mh.name[0]);
        out.data.push_back(df);
        out.rsrc.push_back(rf);
    }
    fclose(d.ifp);
    return out;
}

// The name is stored as a Pascal string and must fit in h.name, as its length is not checked. The
// type and creator set here are the ones the file tests look for later.
MacBinaryInfo named(const char* name)
{
    MacBinaryInfo h;
    h.name[0] = uint8_t(std::strlen(name));
    std::memcpy(h.name + 1, name, h.name[0]);
    h.type = fourcc("BINA");
    h.creator = fourcc("CWIE");
    return h;
}

TEST(BinHexDecode, RoundTripOfForkSizes)
{
    // The sizes sit around the 64-character line, the one-byte count and 4096 bytes. The run of
    // 256 'r' is one longer than a single count can express, so it must be split. For 4097 the
    // added run of markers is 197 long.
    for (size_t dn : {0, 1, 2, 3, 4, 63, 64, 65, 255, 256, 4096, 4097, 20000}) {
        std::string d = patternbytes(dn, uint32_t(dn) + 1);
        // Runs of every length near the limits, markers included.
        d += std::string(dn % 300, char(0x90)) + std::string(255, 'q') + std::string(256, 'r');
        // A different length and seed from the data fork make swapped or misplaced forks visible.
        std::string r = patternbytes(dn / 3, 99);
        Decoded out = decodetext(binhexencode(named("rt"), d, r));
        ASSERT_EQ(out.segments, 1) << dn;
        EXPECT_EQ(out.data[0], d) << dn;
        EXPECT_EQ(out.rsrc[0], r) << dn;
        EXPECT_TRUE(out.reports.empty());
    }
}

TEST(BinHexDecode, WhitespaceIsSkippedAndForeignCharactersEndTheData)
{
    std::string text = binhexencode(named("ws"), "hello, world", "");
    std::string spaced;
    for (char c : text) {
        spaced += c;
        if (c == 'a' || c == 'B')
            spaced += " \t\r\n ";
    }
    Decoded out = decodetext(spaced);
    ASSERT_EQ(out.segments, 1);
    EXPECT_EQ(out.data[0], "hello, world");
    // A character outside the alphabet in the middle of the data: no file.
    std::string cut = text;
    // The text ends in ":\r\n", so this position is nine characters before the closing ':', which
    // lands inside the data fork.
    cut[cut.size() - 12] = '~';
    EXPECT_EQ(decodetext(cut).segments, 0);
}

TEST(BinHexDecode, SegmentsAndTheirFaults)
{
    std::string one = binhexencode(named("one"), "first", "R1");
    std::string two = binhexencode(named("two"), "second", "");
    std::string badcrc = binhexencode(named("bad"), "x", "");
    // Damage the header's last coded character before the CRC.
    size_t colon = badcrc.find(':');
    // The fifth character after the ':' holds bits 24 to 29, which belong to the last letter of
    // the name "bad", so the header no longer matches its CRC. The replacement always differs from
    // the original and stays within the alphabet, so the fault is a wrong CRC and not a foreign
    // character.
    badcrc[colon + 5] = badcrc[colon + 5] == 'a' ? 'b' : 'a';
    std::string old = std::string("\r\n") + kBinHexBanner + "\r\n#this is the older format\r\n";
    struct Case {
        const char* what;
        std::string text;
        int segments;
        std::vector<int16_t> reports;
    } cases[] = {
        {"two segments", "mail header\r\n" + one + "between\n" + two, 2, {}},
        {"damaged header, then a good one", badcrc + two, 1, {436}},
        {"older format, then a good one", old + one, 1, {433}},
        {"no banner", one.substr(one.find(':')), 0, {}},
        {"banner only", std::string(kBinHexBanner) + "\r\n", 0, {}},
        {"LF line ends",
         [&] {
             std::string s = one;
             std::string t;
             for (char c : s)
                 if (c != '\r')
                     t += c;
             return t;
         }(),
         1,
         {}},
        {"data cut short",
         [] {
             // The cut removes the closing ':', both fork CRCs and the last data bytes.
             std::string s = binhexencode(named("cut"), patternbytes(200), "");
             return s.substr(0, s.size() - 20);
         }(),
         0,
         {}},
        {"header cut short", one.substr(0, one.find(':') + 20), 0, {436}},
    };
    // Header faults are reported: 436 for a damaged or cut header and 433 for the older format. A
    // fork cut short gives no report and only leaves the segment uncounted. A bad segment must not
    // hide a good one after it.
    for (const Case& c : cases) {
        Decoded out = decodetext(c.text);
        EXPECT_EQ(out.segments, c.segments) << c.what;
        EXPECT_EQ(out.reports, c.reports) << c.what;
    }
    Decoded both = decodetext(one + two);
    ASSERT_EQ(both.segments, 2);
    EXPECT_EQ(both.names, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(both.data, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(both.rsrc, (std::vector<std::string>{"R1", ""}));
}

TEST(BinHexBannerWatch, FoundAcrossRunsOnlyBeforeALineEnd)
{
    std::string banner = kBinHexBanner;
    struct Case {
        std::vector<std::string> runs;
        int found;
    } cases[] = {
        {{"xx" + banner + "\r\n:"}, 1},
        {{"xx" + banner.substr(0, 10), banner.substr(10) + "\n"}, 1},
        {{banner.substr(0, 44), banner.substr(44), "\r"}, 1},
        {{banner + "Z\r\n"}, 0},
        {{"(" + banner + "\n"}, 1},
        {{banner.substr(0, 20) + "x" + banner.substr(20) + "\n"}, 0},
    };
    for (const Case& c : cases) {
        // The scan state lives in b and is carried from run to run, so each case needs a new one.
        // The results are combined because the match may be completed in any of the runs.
        BinHexBanner b;
        int found = 0;
        for (const std::string& r : c.runs)
            found |= binhexbannerscan(&b, reinterpret_cast<const uint8_t*>(r.data()), r.size());
        EXPECT_EQ(found, c.found) << c.runs[0];
    }
}

class BinHexFiles : public TransferEnv { };

TEST_F(BinHexFiles, OneSegmentReplacesTheTextTwoKeepIt)
{
    // One segment replaces the coded text: mail.hqx is gone afterwards, and the decoded file has
    // its forks, type and creator.
    std::ofstream(down + "/mail.hqx", std::ios::binary) << binhexencode(named("Picture"), "pixels", "icons");
    PStr p("mail.hqx");
    EXPECT_EQ(binhexdecode(p.b), 0);
    EXPECT_FALSE(exists("mail.hqx"));
    EXPECT_EQ(data("Picture"), "pixels");
    EXPECT_EQ(rsrc("Picture"), "icons");
    FinderInfo fi = finder("Picture");
    EXPECT_EQ(fi.type, fourcc("BINA"));
    EXPECT_EQ(fi.creator, fourcc("CWIE"));
    EXPECT_EQ(fi.backup, 420u);

    std::ofstream(down + "/two.hqx", std::ios::binary)
        << binhexencode(named("a"), "A", "") + binhexencode(named("b"), "B", "");
    PStr q("two.hqx");
    EXPECT_EQ(binhexdecode(q.b), 0);
    EXPECT_TRUE(exists("two.hqx"));
    EXPECT_EQ(data("a"), "A");
    EXPECT_EQ(data("b"), "B");
    EXPECT_EQ(finder("two.hqx").type, fourcc("TEXT"));
}

TEST_F(BinHexFiles, ASegmentOfTheTextsOwnNameMovesTheTextAside)
{
    // The first segment has the name of the text being decoded, so the text must give way while it
    // is still being read. "same.hqx" is already taken by another file that must survive, so the
    // text ends up as "same 1.hqx". It is kept because two segments came out of it.
    std::string text = binhexencode(named("same"), "decoded", "") + binhexencode(named("other"), "o", "");
    std::ofstream(down + "/same", std::ios::binary) << text;
    std::ofstream(down + "/same.hqx") << "the user's own file";
    PStr p("same");
    EXPECT_EQ(binhexdecode(p.b), 0);
    EXPECT_EQ(data("same"), "decoded");
    EXPECT_EQ(data("same.hqx"), "the user's own file");
    EXPECT_EQ(data("same 1.hqx"), text);
}

TEST_F(BinHexFiles, HostileNamesStayInTheFolder)
{
    // The '/' and the escape character each become '_', so "../escape" turns into ".._escape"
    // within the download folder.
    std::ofstream(down + "/evil.hqx", std::ios::binary) << binhexencode(named("../escape"), "1", "") +
            binhexencode(named(".."), "2", "") + binhexencode(named("ok\x1b"), "3", "");
    PStr p("evil.hqx");
    EXPECT_EQ(binhexdecode(p.b), 0);
    EXPECT_EQ(data(".._escape"), "1");
    EXPECT_EQ(data("ok_"), "3");
    EXPECT_TRUE(slurp(home.path + "/escape").empty());
    EXPECT_TRUE(exists("evil.hqx")); // two files came out of it
    // A name with no file behind it must return -1.
    PStr missing("not there");
    EXPECT_EQ(binhexdecode(missing.b), -1);
}

} // namespace
