// Host file writing and text conversion: paragraph joining, line ends, the
// trailing end-of-file mark, upload conversion with and without wrapping, and
// the file itself (replace, append, links, MacBinary restart, BinHex banner).
#include "transfer/hostfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs one piece through ftprocessbuf and returns the bytes it wrote. What the conversion must
// remember between pieces, such as a held hyphen or a CR whose LF may still come, lives in f, so
// calls with the same HostFile continue one text.
std::string convert(HostFile& f, const std::string& in)
{
    // The output can be longer than the input: "a\n\nb" is 4 bytes and becomes the 5 bytes "a
    // \n\nb". The buffer is therefore sized by ftoutroom and not by in.size().
    std::vector<uint8_t> out(ftoutroom(in.size()));
    size_t n = 0;
    EXPECT_EQ(ftprocessbuf(&f, reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data(), &n, 0), 0);
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

// One download case. expect is the output of all pieces put together, so a single piece may yield
// less than it was given.
struct DownCase {
    const char* name;
    uint16_t unwrap, crlf;
    std::vector<std::string> pieces; // offered one call each
    std::string expect;
};

TEST(HostText, DownloadConversionTable)
{
    // The last case builds its strings with an explicit length of 5, because a plain literal would
    // end at the NUL after "a".
    const DownCase cases[] = {
        {"hyphen at a line end joins the word", 1, 0, {"a-\nb"}, "ab"},
        {"a line end between words is a blank", 1, 0, {"a\nb"}, "a b"},
        {"an empty line keeps the paragraph break", 1, 0, {"a\n\nb"}, "a \n\nb"},
        {"an indented line starts a new line", 1, 0, {"a\n b"}, "a \n b"},
        {"CR LF counts as one line end", 1, 0, {"a\r\nb"}, "a b"},
        {"the state carries across calls", 1, 0, {"a-", "\n", "b"}, "ab"},
        {"a held hyphen before a letter is written", 1, 0, {"a-b"}, "a-b"},
        {"CR LF becomes LF, the local line end", 0, 1, {"x\r\ny\r\n"}, "x\ny\n"},
        {"a lone LF stays", 0, 1, {"x\ny"}, "x\ny"},
        {"a lone CR becomes LF", 0, 1, {"x\ry\r\rz"}, "x\ny\n\nz"},
        {"CR LF split over two calls", 0, 1, {"x\r", "\ny"}, "x\ny"},
        {"the last 0x1A is dropped", 0, 0, {"text\x1A"}, "text"},
        {"plain bytes pass as they are", 0, 0, {std::string("a\0\r\n\xFF", 5)}, std::string("a\0\r\n\xFF", 5)},
    };
    for (const auto& c : cases) {
        // A new HostFile for each case keeps state held at the end of one text out of the next.
        HostFile f;
        f.unwrap = c.unwrap;
        f.crlftocr = c.crlf;
        std::string got;
        for (const auto& p : c.pieces)
            got += convert(f, p);
        EXPECT_EQ(got, c.expect) << c.name;
    }
}

// One upload case. In the wrapped cases a line holds at most width - 1 characters: at width 6,
// "abcdefghij k" is cut after "abcde" and "fghij", five characters each. The cases without
// wrapping pass width 0.
struct UpCase {
    const char* name;
    std::string in;
    int wrap, cr, lf, expand;
    uint16_t width;
    std::string expect;
};

TEST(HostText, UploadConversionTable)
{
    // The tab case uses the tab size 8 passed below: after "a" the column is 1, so seven blanks
    // lead to column 8.
    const UpCase cases[] = {
        {"CR becomes CR LF", "a\rb\r", 0, 1, 1, 0, 0, "a\r\nb\r\n"},
        {"CR becomes LF", "a\rb", 0, 0, 1, 0, 0, "a\nb"},
        {"CR is removed with both flags clear", "a\rb", 0, 0, 0, 0, 0, "ab"},
        {"words move to the next line before the width", "aaa bbb ccc", 1, 0, 1, 0, 9, "aaa bbb \nccc"},
        {"a word longer than the line is broken after it", "abcdefghij k", 1, 0, 1, 0, 6, "abcde\nfghij\n k"},
        {"CR ends the line and the column", "ab\rcd ef", 1, 1, 0, 0, 80, "ab\rcd ef"},
        {"LF is dropped when wrapping", "ab\ncd", 1, 1, 0, 0, 80, "abcd"},
        {"tabs expand to the next stop", "a\tb", 1, 0, 1, 1, 80, "a       b"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(8192);
        // room goes in as the space in out and comes back as the number of bytes written; the
        // return value is the number of input bytes not taken.
        size_t room = out.size();
        uint16_t col = 0;
        size_t left = ftprepasciibuf(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), 1, out.data(), &room,
                                     nullptr, c.wrap, &col, c.width, c.cr, c.lf, c.expand, 8);
        EXPECT_EQ(left, 0u) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), room), c.expect) << c.name;
    }
}

TEST(HostText, UploadReturnsWhatDidNotFitAndAPendingWord)
{
    const std::string in = "hello world";
    std::vector<uint8_t> out(64);
    // Without final, the last word waits for the next call.
    size_t room = out.size();
    uint16_t col = 0;
    // "hello " is written and leaves the column at 6. The 5 bytes of "world" are returned as left,
    // for the caller to offer again.
    size_t left = ftprepasciibuf(reinterpret_cast<const uint8_t*>(in.data()), in.size(), 0, out.data(), &room, nullptr,
                                 1, &col, 80, 1, 0, 0, 8);
    EXPECT_EQ(left, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), room), "hello ");
    EXPECT_EQ(col, 6u);
    // Too little room: the rest is handed back, never written past the room.
    room = 2 + 4;
    // Of the 6 bytes of room only 4 are filled, so two stay unused and 7 of the 11 input bytes
    // come back.
    left = ftprepasciibuf(reinterpret_cast<const uint8_t*>(in.data()), in.size(), 1, out.data(), &room, nullptr, 0,
                          &col, 80, 1, 1, 0, 8);
    EXPECT_EQ(room, 4u);
    EXPECT_EQ(left, in.size() - 4);
}

// A folder of its own for one test. The tests declare it before their HostFile objects, so it is
// destroyed, and the folder removed, after them.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char t[] = "/tmp/hostfileXXXXXX";
        path = mkdtemp(t);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string read(const std::string& leaf) const
    {
        std::ifstream in(path + "/" + leaf, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// True when ftprocess took the bytes. Its nonzero success is the reverse of ftclosefile, where 0
// is success. Nothing opens the file beforehand: the tests set folder, name and options, and the
// first write does the rest.
bool write(HostFile& f, const std::string& s)
{
    return ftprocess(&f, reinterpret_cast<const uint8_t*>(s.data()), s.size()) != 0;
}

TEST(HostFileWrite, ReplacesOrAppendsAndNeverFollowsALink)
{
    TempFolder t;
    {
        std::ofstream(t.path + "/old") << "before-";
    }
    HostFile r;
    r.folder = t.path;
    r.name = "old";
    ASSERT_TRUE(write(r, "new"));
    ASSERT_EQ(ftclosefile(&r), 0);
    EXPECT_EQ(t.read("old"), "new");

    HostFile a;
    a.folder = t.path;
    a.name = "old";
    a.append = 1;
    ASSERT_TRUE(write(a, "+more"));
    ftclosefile(&a);
    EXPECT_EQ(t.read("old"), "new+more");
    // moved counts this transfer alone: the 5 bytes of "+more", not the 8 now in the file.
    EXPECT_EQ(a.moved, 5u);

    ASSERT_EQ(symlink((t.path + "/old").c_str(), (t.path + "/link").c_str()), 0);
    HostFile l;
    l.folder = t.path;
    l.name = "link";
    EXPECT_FALSE(write(l, "x"));
    EXPECT_FALSE(l.error.empty());
    EXPECT_EQ(t.read("old"), "new+more") << "the link's target is untouched";

    HostFile d;
    d.folder = t.path;
    ASSERT_TRUE(write(d, "z"));
    ftclosefile(&d);
    EXPECT_EQ(t.read("DOWNLOAD.TXT"), "z") << "an empty name writes the default file";

    HostFile m;
    m.folder = t.path + "/missing";
    m.name = "x";
    EXPECT_FALSE(write(m, "x"));
}

// Header check for the test below. It looks at the first two bytes only, 0 and 5, which is how
// that test builds its header.
int16_t acceptzeroversion(const uint8_t* header)
{
    return header[0] == 0 && header[1] == 5 ? 1 : 0;
}

TEST(HostFileWrite, AMacBinaryHeaderRestartsTheFileUnconverted)
{
    TempFolder t;
    // The hook is a global, so it is set back to null below; otherwise later tests would run with
    // this check.
    ft_checkbinheader = acceptzeroversion;
    std::string mb(128, '\0');
    mb[1] = 5;
    // The CR LF in the body would change under crlfopt, so finding it intact shows that conversion
    // was switched off.
    mb += "\r\nbody\n";
    HostFile f;
    f.folder = t.path;
    f.name = "app.bin";
    f.ascii = 1;
    f.crlfopt = 1;
    f.autodecode = 1;
    // Offered in two pieces: the header check completes in the second.
    ASSERT_TRUE(write(f, mb.substr(0, 100)));
    ASSERT_TRUE(write(f, mb.substr(100)));
    ftclosefile(&f);
    ft_checkbinheader = nullptr;
    EXPECT_EQ(t.read("app.bin"), mb);
    EXPECT_EQ(f.moved, mb.size());
    EXPECT_EQ(f.ascii, 0u);
}

TEST(HostFileWrite, TheBinHexBannerStopsParagraphJoining)
{
    TempFolder t;
    HostFile f;
    f.folder = t.path;
    f.name = "x.txt";
    f.ascii = 1;
    f.unwrapopt = 1;
    f.autodecode = 1;
    ASSERT_TRUE(write(f, "(This file must be converted with BinHex 4.0)\r:abc\rdef\r"));
    ftclosefile(&f);
    EXPECT_EQ(f.binhex, 1u);
    // The banner is 45 characters and its line end one more, so the text after it starts at offset
    // 46.
    EXPECT_EQ(t.read("x.txt").substr(46), ":abc\rdef\r") << "lines after the banner are kept";

    HostFile h;
    h.folder = t.path;
    h.name = "y.hqx";
    h.ascii = 1;
    h.unwrapopt = 1;
    h.autodecode = 1;
    ASSERT_TRUE(write(h, "a\rb\r"));
    ftclosefile(&h);
    EXPECT_EQ(t.read("y.hqx"), "a\rb\r") << "a .hqx name is BinHex from the start";
}

} // namespace
