/*
 * Exercises the file layer against real files in a temporary folder, from text conversion up to
 * whole-file operations. Names pass between length-prefixed Mac Roman and UTF-8 POSIX leaves, and
 * folders are known by interned ids. A volume, a folder id and a name make a FileSpec, which the
 * file calls take in place of a path. Type, creator and resource fork live in an AppleDouble
 * sidecar named "._" plus the leaf, so many tests check the file and its sidecar together. The
 * Files fixture supplies the folder and its id, and EnvVar holds environment changes to one scope.
 */
#include "platform/files.h"

#include "support/peers.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first byte is the length, so the text may hold zero bytes and needs no terminator.
std::string pstr(const uint8_t* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void writefile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are there for the next call. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readfile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a test that expects emptiness has
    // to check existence separately.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

unsigned modeof(const std::string& path)
{
    struct stat st;
    // A missing file gives 0, which matches none of the modes the tests expect. The mask drops the
    // file type and the set-id and sticky bits.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Sets an environment variable for one scope.
struct EnvVar {
    std::string name, old;
    // Tells a variable that was unset from one that was set to an empty string, so the destructor
    // can restore either state.
    bool had;
    EnvVar(const char* n, const std::string& value) : name(n)
    {
        const char* v = getenv(n);
        had = v != nullptr;
        if (had)
            old = v;
        setenv(n, value.c_str(), 1);
    }
    // Guards on the same variable may nest: they are destroyed in reverse order, so each puts back
    // the value the one before it had set.
    ~EnvVar()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

} // namespace

TEST(MacRoman, EveryByteRoundTripsThroughUtf8)
{
    // The range includes byte 0, which works because the length is passed explicitly instead of
    // being found from a terminator.
    for (int c = 0; c < 256; c++) {
        char b = char(c);
        std::string u = macromantoutf8(&b, 1);
        EXPECT_EQ(utf8tomacroman(u), std::string(1, b)) << "byte " << c;
    }
    // The round trip alone would also pass with a table that was wrong the same way in both
    // directions. These fixed pairs pin the actual characters.
    struct {
        uint8_t mac;
        const char* utf8;
    } spots[] = {
        {0x80, "Ä"}, {0x8E, "é"}, {0xA5, "•"}, {0xAA, "™"},      {0xB9, "π"}, {0xCA, "\u00A0"},
        {0xD2, "“"}, {0xDB, "€"}, {0xDE, "ﬁ"}, {0xF0, "\uF8FF"}, {0xF5, "ı"}, {0xFF, "ˇ"},
    };
    for (const auto& s : spots) {
        char b = char(s.mac);
        EXPECT_EQ(macromantoutf8(&b, 1), s.utf8) << int(s.mac);
    }
}

TEST(MacRoman, UnmappableAndMalformedUtf8BecomeQuestionMarks)
{
    EXPECT_EQ(utf8tomacroman("a\u4E2Db"), "a?b");     // no Mac Roman code
    EXPECT_EQ(utf8tomacroman("a\xC3"), "a?");         // cut off
    // A malformed sequence gives one question mark, not one for each byte: two bytes here, and
    // three for the surrogate below, whose following "x" survives.
    EXPECT_EQ(utf8tomacroman("\xC0\xAF"), "?");       // overlong '/'
    EXPECT_EQ(utf8tomacroman("\xED\xA0\x80x"), "?x"); // a surrogate
    EXPECT_EQ(utf8tomacroman("\xFF"), "?");
    // Byte 0xDB decodes to the euro sign, as the spots above show, so U+00A4 maps one way only and
    // does not come back as itself.
    EXPECT_EQ(utf8tomacroman("\xC2\xA4"), "\xDB"); // the old currency sign
}

TEST(FileNames, ColonAndSlashSwapAtTheBoundary)
{
    // A Mac name may hold '/', a POSIX leaf ':'; each becomes the other.
    struct {
        // The first byte counts Mac Roman bytes, not UTF-8 ones: "Café 1" is 6 here, though its
        // POSIX form takes 7 bytes. The length stands in a literal of its own so that a following
        // letter such as "C" or "a" is not taken into the hex escape.
        const char* mac; // length-prefixed Mac Roman
        const char* posix;
    } cases[] = {
        {"\x08"
         "Report/1",
         "Report:1"},
        {"\x06"
         "Caf\x8E 1",
         "Café 1"},
        {"\x0A"
         "a/b/c.conf",
         "a:b:c.conf"},
        {"\x04"
         "plan",
         "plan"},
    };
    Str63 name;
    for (const auto& c : cases) {
        EXPECT_EQ(macnametoposix(reinterpret_cast<const uint8_t*>(c.mac)), c.posix);
        posixnametomac(c.posix, name);
        EXPECT_EQ(pstr(name), std::string(c.mac + 1, uint8_t(c.mac[0])));
    }
    // An overlong name is cut to fit the 64-byte Str63, one length byte and 63 of text, instead of
    // being refused.
    posixnametomac(std::string(80, 'x'), name);
    EXPECT_EQ(name[0], 63); // a Mac name holds 63 bytes
}

TEST(FileNames, LeafNameCheck)
{
    // The check works on bytes with a length, so a zero byte inside a name is seen and refused.
    // Control characters and DEL fail too, while the UTF-8 bytes of "Café" pass. A colon is
    // allowed because it stands for a Mac slash.
    struct {
        std::string name;
        int ok;
    } cases[] = {
        {"notes.txt", 1}, {"a b", 1},
        {"Café", 1},      {"...", 1},
        {"a:b", 1},       {".hidden", 1},
        {"", 0},          {".", 0},
        {"..", 0},        {"../x", 0},
        {"/x", 0},        {"a/b", 0},
        {"x/", 0},        {std::string("a\0b", 3), 0},
        {"tab\there", 0}, {"cr\r", 0},
        {"del\x7F", 0},   {"\x1B[31m", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leafnameok(c.name.data(), c.name.size()), c.ok) << "\"" << c.name << "\"";
    EXPECT_EQ(leafnameok(nullptr, 0), 0);
    EXPECT_EQ(issidecarname("._notes"), 1);
    // The prefix alone names no file that the sidecar could belong to.
    EXPECT_EQ(issidecarname("._"), 0);
    EXPECT_EQ(issidecarname(".notes"), 0);
}

TEST(Folders, IdsAreInternedAndWalkUp)
{
    EXPECT_EQ(folderidforpath("/"), kRootFolder);
    EXPECT_EQ(pathforfolderid(kMainVolume, kRootFolder), "/");
    // The root is its own parent, so a loop that walks up has to stop at kRootFolder and not wait
    // for a failure.
    EXPECT_EQ(parentfolder(kMainVolume, kRootFolder), kRootFolder);
    int32_t tmp = folderidforpath("/tmp");
    EXPECT_GT(tmp, kRootFolder);
    // Different spellings of one folder must share an id, or specs for the same file would differ
    // in parid. The trailing slash and the ".." are resolved before the id is given out.
    EXPECT_EQ(folderidforpath("/tmp/"), tmp);
    EXPECT_EQ(folderidforpath("/tmp/x/.."), tmp);
    int32_t deep = folderidforpath("/tmp/a/b");
    EXPECT_EQ(pathforfolderid(kMainVolume, deep), "/tmp/a/b");
    EXPECT_EQ(parentfolder(kMainVolume, parentfolder(kMainVolume, deep)), tmp);
    // An id that was never handed out gives an empty path, not the root.
    EXPECT_EQ(pathforfolderid(kMainVolume, 999999), "");
}

class Files : public ::testing::Test {
protected:
    testpeers::TempDir dir;
    int32_t dirid = 0;
    // Interned once for each test, after the temporary folder exists. The specs are built on this
    // id.
    void SetUp() override { dirid = folderidforpath(dir.path); }
    FileSpec spec(const char* name)
    {
        FileSpec s;
        // The result is dropped on purpose: a name that does not exist yet gives fnfErr but still
        // fills the spec, which is what the tests that create files need.
        makefsspec(kMainVolume, dirid, name, &s);
        return s;
    }
};

TEST_F(Files, SpecsAndPaths)
{
    FileSpec s;
    EXPECT_EQ(makefsspec(kMainVolume, dirid, "Log/2026", &s), fnfErr); // not there yet, spec filled
    EXPECT_EQ(pathfromfsspec(s), dir.path + "/Log:2026");
    writefile(dir.path + "/Log:2026", "x");
    EXPECT_EQ(makefsspec(kMainVolume, dirid, "Log/2026", &s), noErr);
    EXPECT_TRUE(fsspecexists(s));

    FileSpec back;
    ASSERT_EQ(fsspecfrompath(dir.path + "/Log:2026", &back), noErr);
    EXPECT_EQ(back.parid, dirid);
    EXPECT_EQ(pstr(back.name), "Log/2026");

    ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0755), 0);
    writefile(dir.path + "/sub/inner", "y");
    // A leading colon makes the name a path relative to the folder id. The spec that comes back
    // holds the innermost folder and the leaf, not the path as given.
    EXPECT_EQ(makefsspec(kMainVolume, dirid, ":sub:inner", &s), noErr);
    EXPECT_EQ(pathfromfsspec(s), dir.path + "/sub/inner");
    int32_t sub = folderidforpath(dir.path + "/sub");
    EXPECT_EQ(makefsspec(kMainVolume, sub, "::Log/2026", &s), noErr); // "::" climbs
    EXPECT_EQ(pathfromfsspec(s), dir.path + "/Log:2026");
    // An empty name means the folder given by the id, so the spec names "sub" within its parent
    // and parid becomes dirid.
    EXPECT_EQ(makefsspec(kMainVolume, sub, "", &s), noErr); // the folder itself
    EXPECT_EQ(s.parid, dirid);
    EXPECT_EQ(pstr(s.name), "sub");
    // A missing folder on the way gives dirNFErr and leaves no usable spec, unlike the missing
    // leaf above, which gives fnfErr with the spec filled.
    EXPECT_EQ(makefsspec(kMainVolume, dirid, ":nowhere:file", &s), dirNFErr);
    EXPECT_EQ(makefsspec(kMainVolume, 999999, "x", &s), dirNFErr);
    EXPECT_EQ(makefsspec(kMainVolume, dirid, "bad\x01name", &s), bdNamErr);
    // 64 bytes is one more than a Mac name holds. A spec is refused here where posixnametomac
    // would cut, since a cut name could point at another file.
    EXPECT_EQ(makefsspec(kMainVolume, dirid, std::string(64, 'n').c_str(), &s), bdNamErr);

    // A missing parent gives fnfErr when starting from a POSIX path, not the dirNFErr that
    // makefsspec gives.
    EXPECT_EQ(fsspecfrompath(dir.path + "/nodir/file", &s), fnfErr);
    EXPECT_EQ(fsspecfrompath(dir.path + "/" + std::string(70, 'l'), &s), bdNamErr);
    EXPECT_EQ(fsspecfrompath("relative/path", &s), paramErr);
}

TEST_F(Files, AppleDoubleRoundTripWithTypeAndCreator)
{
    FinderInfo info;
    info.type = fourcc("TEXT");
    info.creator = fourcc("3278");
    info.flags = 0x0400;
    info.created = mactimefromunix(1700000000);
    info.modified = mactimefromunix(1700000100);
    // The explicit length keeps the zero bytes, so the test shows that the fork is carried as
    // binary data.
    std::string fork = std::string("\0\0\1\0fork", 8);
    std::string bytes = appledoubleencode(info, fork);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8));

    FinderInfo back;
    std::string forkback;
    ASSERT_EQ(appledoubledecode(bytes, &back, &forkback), noErr);
    EXPECT_EQ(back.type, info.type);
    EXPECT_EQ(back.creator, info.creator);
    EXPECT_EQ(back.flags, info.flags);
    EXPECT_EQ(back.created, info.created);
    EXPECT_EQ(back.modified, info.modified);
    EXPECT_EQ(back.backup, 0u);
    EXPECT_EQ(forkback, fork);

    // The fixed header is 26 bytes, so 25 is one byte short of it, and 40 stops inside the second
    // 12-byte entry.
    for (size_t n : {0, 10, 25, 40, 61, 100}) // cut inside the header, the entries or the fork
        EXPECT_NE(appledoubledecode(bytes.substr(0, n), &back, &forkback), noErr) << n;
    std::string wrongmagic = bytes;
    wrongmagic[3] = 0x00;
    EXPECT_NE(appledoubledecode(wrongmagic, &back, &forkback), noErr);
    std::string lying = bytes;
    // Byte 24 is the high half of the 16-bit entry count. A count of at least 0x7F00, or 32512
    // entries of 12 bytes, would need over 390000 bytes.
    lying[24] = char(0x7F); // entry count far beyond the bytes
    EXPECT_NE(appledoubledecode(lying, &back, &forkback), noErr);
}

namespace {
uint32_t be32(const std::string& s, size_t at)
{
    // The cast to uint8_t comes first because char may be signed, and a byte such as 0xFF would
    // otherwise spread ones over the upper bits. The caller must make sure that four bytes exist
    // at this offset.
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
        (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
} // namespace

TEST(AppleDouble, LayoutIsTheFormatOtherSystemsRead)
{
    FinderInfo info;
    info.type = fourcc("TEXT");
    info.creator = fourcc("3278");
    info.flags = 0x4100;
    std::string fork = "FORK";
    std::string b = appledoubleencode(info, fork);
    ASSERT_GE(b.size(), 26u);
    EXPECT_EQ(be32(b, 0), 0x00051607u);
    EXPECT_EQ(be32(b, 4), 0x00020000u);
    EXPECT_EQ(b.substr(8, 16), std::string(16, '\0'));
    size_t count = (uint8_t(b[24]) << 8) | uint8_t(b[25]);
    // Checked before the loop, because be32 does no bounds check of its own and the entry table
    // takes 12 bytes for each entry.
    ASSERT_GE(b.size(), 26 + 12 * count);
    bool sawinfo = false, sawfork = false;
    for (size_t k = 0; k < count; k++) {
        uint32_t id = be32(b, 26 + 12 * k), off = be32(b, 30 + 12 * k), len = be32(b, 34 + 12 * k);
        // The sum is made in 64 bits so that a large offset plus a length cannot wrap and pass the
        // check. It has to hold before the substr calls below use the offset.
        ASSERT_LE(uint64_t(off) + len, b.size()) << "entry " << id;
        if (id == 9) {
            sawinfo = true;
            EXPECT_EQ(len, 32u);
            // Type, creator and the big-endian flags 0x4100 fill the first 10 of the 32 Finder
            // info bytes. The other 22 stay zero.
            EXPECT_EQ(b.substr(off, 10), std::string("TEXT3278\x41\x00", 10));
            EXPECT_EQ(b.substr(off + 10, 22), std::string(22, '\0'));
        } else if (id == 2) {
            sawfork = true;
            EXPECT_EQ(b.substr(off, len), fork);
        }
    }
    EXPECT_TRUE(sawinfo);
    EXPECT_TRUE(sawfork);

    // A sidecar as another system writes it: Finder info first, no dates.
    std::string other = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') +
        std::string("\x00\x02", 2) + std::string("\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x00\x20", 12) +
        std::string("\x00\x00\x00\x02\x00\x00\x00\x52\x00\x00\x00\x03", 12) + "BINAmacs" + std::string("\x01\x00", 2) +
        std::string(22, '\0') + "abc";
    // The offsets written above depend on this sum: 26 header bytes and two 12-byte entries end at
    // 50 (0x32), 32 bytes of Finder info end at 82 (0x52), and the three fork bytes follow.
    ASSERT_EQ(other.size(), 0x52u + 3);
    FinderInfo back;
    std::string forkback;
    ASSERT_EQ(appledoubledecode(other, &back, &forkback), noErr);
    EXPECT_EQ(back.type, fourcc("BINA"));
    EXPECT_EQ(back.creator, fourcc("macs"));
    EXPECT_EQ(back.flags, 0x0100);
    EXPECT_EQ(forkback, "abc");
}

TEST_F(Files, FinderInfoLivesInTheSidecar)
{
    FileSpec s = spec("notes.txt");
    FinderInfo fi;
    EXPECT_EQ(getfinderinfo(s, &fi), fnfErr);
    writefile(dir.path + "/notes.txt", "plain");
    ASSERT_EQ(getfinderinfo(s, &fi), noErr); // no sidecar: the suffix decides
    EXPECT_EQ(fi.type, fourcc("TEXT"));
    EXPECT_EQ(fi.creator, fourcc("????"));
    // Reading the info must not create a sidecar as a side effect.
    EXPECT_FALSE(exists(dir.path + "/._notes.txt"));

    fi.type = fourcc("ZMDM");
    fi.creator = fourcc("3278");
    ASSERT_EQ(setfinderinfo(s, fi), noErr);
    EXPECT_TRUE(exists(dir.path + "/._notes.txt"));
    EXPECT_EQ(readfile(dir.path + "/notes.txt"), "plain");
    FinderInfo again;
    ASSERT_EQ(getfinderinfo(s, &again), noErr);
    EXPECT_EQ(again.type, fourcc("ZMDM"));
    EXPECT_EQ(again.creator, fourcc("3278"));

    ASSERT_EQ(writeresourcefork(s, "RSRC"), noErr);
    std::string fork;
    ASSERT_EQ(readresourcefork(s, &fork), noErr);
    EXPECT_EQ(fork, "RSRC");
    ASSERT_EQ(getfinderinfo(s, &again), noErr); // writing the fork keeps the Finder info
    EXPECT_EQ(again.type, fourcc("ZMDM"));

    // These bytes do not decode as AppleDouble. Writing a fork has to keep the Finder info already
    // stored, so it must read the old sidecar first and fails when it cannot.
    writefile(dir.path + "/._notes.txt", "garbage");
    EXPECT_EQ(readresourcefork(s, &fork), ioErr);
    EXPECT_EQ(writeresourcefork(s, "new"), ioErr); // an unreadable sidecar is not overwritten
    EXPECT_EQ(readfile(dir.path + "/._notes.txt"), "garbage");
}

// A plain file gets a sidecar only for what its name and bytes cannot carry;
// an older sidecar that would contradict them goes, and the date is the file's.
TEST_F(Files, SidecarOnlyWhenNeeded)
{
    struct Case {
        const char* name;
        const char* type;
        const char* creator;
        uint16_t flags;
        const char* fork;
        bool stale; // an older sidecar lies beside it
        bool sidecar;
    } cases[] = {
        {"plain.dat", "????", "????", 0, "", false, false},
        {"plain.bin", "????", "????", 0, "", true, false},
        {"notes.txt", "TEXT", "????", 0, "", false, false},
        {"notes", "TEXT", "????", 0, "", false, true},
        {"image.bin", "BINA", "????", 0, "", false, false},
        {"image.dat", "BINA", "????", 0, "", false, true},
        {"edited.txt", "TEXT", "ttxt", 0, "", false, true},
        {"hidden.txt", "TEXT", "????", kIsInvisible, "", false, true},
        {"forked.txt", "TEXT", "????", 0, "RSRC", false, true},
    };
    // Differs from the time at which the test writes the file, so the date check below passes only
    // if the call really set it.
    const uint32_t when = mactimefromunix(1500000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(dir.path + "/" + c.name, "data");
        FileSpec sp = spec(c.name);
        if (c.stale) {
            // setfinderinfo writes a sidecar even where the name would do, so it can plant the
            // contradicting one.
            FinderInfo old;
            old.type = fourcc("APPL");
            old.creator = fourcc("OLD!");
            ASSERT_EQ(setfinderinfo(sp, old), noErr);
        }
        // The fork goes into the sidecar before the call under test, which must then keep the
        // sidecar although the type matches the suffix.
        if (c.fork[0]) {
            ASSERT_EQ(writeresourcefork(sp, c.fork), noErr);
        }
        FinderInfo fi;
        // fourcc takes a reference to a five-char array, while the table holds pointers. The cast
        // views the four letters and their terminator as such an array, so a string in the table
        // must have exactly four characters.
        fi.type = fourcc(reinterpret_cast<const char(&)[5]>(*c.type));
        fi.creator = fourcc(reinterpret_cast<const char(&)[5]>(*c.creator));
        fi.flags = c.flags;
        fi.created = fi.modified = when;
        ASSERT_EQ(setfinderinfoifneeded(sp, fi), noErr);
        EXPECT_EQ(exists(dir.path + "/._" + c.name), c.sidecar);
        FinderInfo back;
        ASSERT_EQ(getfinderinfo(sp, &back), noErr);
        EXPECT_EQ(back.type, c.sidecar || fi.type != fourcc("????") ? fi.type : typeforsuffix(c.name));
        EXPECT_EQ(back.creator, fi.creator);
        EXPECT_EQ(back.modified, when);
        std::string fork;
        // No sidecar means an empty fork and noErr, not a missing file.
        ASSERT_EQ(readresourcefork(sp, &fork), noErr);
        EXPECT_EQ(fork, c.fork);
        EXPECT_EQ(readfile(dir.path + "/" + c.name), "data");
    }
}

TEST_F(Files, SuffixTable)
{
    // Case is ignored, and the leading dot of ".txt" starts a hidden name, not a suffix, so it
    // stays unknown like "noext".
    struct {
        const char* name;
        const char* type;
    } cases[] = {{"a.txt", "TEXT"}, {"A.TXT", "TEXT"}, {"x.hqx", "TEXT"},  {"x.bin", "BINA"},
                 {"noext", "????"}, {".txt", "????"},  {"a.weird", "????"}};
    for (const auto& c : cases)
        EXPECT_EQ(typeforsuffix(c.name), fourcc(reinterpret_cast<const char(&)[5]>(*c.type))) << c.name;
}

TEST_F(Files, CreateDeleteAndRename)
{
    FileSpec a = spec("a");
    // The creator comes before the type in this call, the reverse of their order in FinderInfo
    // checks: CONF is read back as the type below.
    ASSERT_EQ(createfile(a, fourcc("3278"), fourcc("CONF")), noErr);
    EXPECT_EQ(createfile(a, fourcc("3278"), fourcc("CONF")), dupFNErr);
    FinderInfo fi;
    ASSERT_EQ(getfinderinfo(a, &fi), noErr);
    EXPECT_EQ(fi.type, fourcc("CONF"));

    // Renaming over an existing file replaces it; its old sidecar does not survive.
    writefile(dir.path + "/b", "old b");
    FinderInfo bi;
    bi.type = fourcc("OLDB");
    ASSERT_EQ(setfinderinfo(spec("b"), bi), noErr);
    writefile(dir.path + "/a", "new a");
    ASSERT_EQ(renamefile(a,
                         reinterpret_cast<const uint8_t*>("\x01"
                                                          "b")),
              noErr);
    EXPECT_FALSE(exists(dir.path + "/a"));
    EXPECT_FALSE(exists(dir.path + "/._a"));
    EXPECT_EQ(readfile(dir.path + "/b"), "new a");
    // The sidecar moved with its file: "b" now reports CONF from "a", not its own former OLDB.
    ASSERT_EQ(getfinderinfo(spec("b"), &fi), noErr);
    EXPECT_EQ(fi.type, fourcc("CONF"));

    writefile(dir.path + "/plain", "p"); // no sidecar: the target's must go
    ASSERT_EQ(renamefile(spec("plain"),
                         reinterpret_cast<const uint8_t*>("\x01"
                                                          "b")),
              noErr);
    EXPECT_FALSE(exists(dir.path + "/._b"));

    // One rename, never delete-then-rename: when the rename fails, the target is still there.
    ASSERT_EQ(mkdir((dir.path + "/folder").c_str(), 0755), 0);
    // POSIX rename refuses to put a folder over a plain file, which gives a failure that does not
    // depend on permissions.
    EXPECT_NE(renamefile(spec("folder"),
                         reinterpret_cast<const uint8_t*>("\x01"
                                                          "b")),
              noErr);
    EXPECT_EQ(readfile(dir.path + "/b"), "p");

    // The new name must pass the leaf check, or the rename could reach outside the folder. "b" is
    // still there for the delete below.
    EXPECT_EQ(renamefile(spec("b"),
                         reinterpret_cast<const uint8_t*>("\x02"
                                                          "..")),
              bdNamErr);
    EXPECT_EQ(renamefile(spec("missing"),
                         reinterpret_cast<const uint8_t*>("\x01"
                                                          "c")),
              fnfErr);

    ASSERT_EQ(deletefile(spec("b")), noErr);
    EXPECT_FALSE(exists(dir.path + "/b"));
    EXPECT_EQ(deletefile(spec("b")), fnfErr);
}

TEST_F(Files, PrivateFilesAndFolders)
{
    int32_t id = 0;
    FileSpec folder = spec("Quorvel Preferences");
    ASSERT_EQ(createfolder(folder, &id, kFilePrivate), noErr);
    // The private flag leaves access to the owner alone: 0700 for a folder, which needs the search
    // bit, and 0600 for a file.
    EXPECT_EQ(modeof(dir.path + "/Quorvel Preferences"), 0700u);
    EXPECT_EQ(pathforfolderid(kMainVolume, id), dir.path + "/Quorvel Preferences");
    EXPECT_EQ(createfolder(folder, &id, kFilePrivate), dupFNErr);

    FileSpec settings;
    makefsspec(kMainVolume, id, "Settings", &settings);
    ASSERT_EQ(createfile(settings, fourcc("3278"), fourcc("pref"), kFilePrivate), noErr);
    EXPECT_EQ(modeof(dir.path + "/Quorvel Preferences/Settings"), 0600u);
    ASSERT_EQ(writeresourcefork(settings, "secret"), noErr);
    EXPECT_EQ(modeof(dir.path + "/Quorvel Preferences/._Settings"), 0600u); // the sidecar follows the file

    // A sidecar left from before (or from a file made public) takes the private file's mode on its next write.
    std::string doc = dir.path + "/Quorvel Preferences/Doc";
    writefile(doc, "");
    writefile(dir.path + "/Quorvel Preferences/._Doc", appledoubleencode(FinderInfo(), ""));
    // Both modes are set explicitly because those of freshly written files depend on the umask.
    // The sidecar starts out wider than its file, so the write has to narrow it.
    ASSERT_EQ(chmod(doc.c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir.path + "/Quorvel Preferences/._Doc").c_str(), 0644), 0);
    FileSpec docspec;
    makefsspec(kMainVolume, id, "Doc", &docspec);
    ASSERT_EQ(writeresourcefork(docspec, "secret"), noErr);
    EXPECT_EQ(modeof(dir.path + "/Quorvel Preferences/._Doc"), 0600u);
}

TEST_F(Files, CatalogInfoStreamsAndSpace)
{
    writefile(dir.path + "/doc", "12345");
    FileSpec doc = spec("doc");
    ASSERT_EQ(writeresourcefork(doc, "rsrc"), noErr);
    CatalogInfo ci;
    ASSERT_EQ(getcataloginfo(doc, &ci), noErr);
    EXPECT_FALSE(ci.isfolder);
    EXPECT_EQ(ci.datasize, 5u);
    // Counts the four bytes of the fork, not the size of the sidecar that holds it.
    EXPECT_EQ(ci.rsrcsize, 4u);
    EXPECT_EQ(ci.parid, dirid);
    ASSERT_EQ(mkdir((dir.path + "/f").c_str(), 0755), 0);
    ASSERT_EQ(getcataloginfo(spec("f"), &ci), noErr);
    EXPECT_TRUE(ci.isfolder);
    // For a folder, dirid is its own id, while parid is the id of the folder that contains it.
    EXPECT_EQ(pathforfolderid(kMainVolume, ci.dirid), dir.path + "/f");
    EXPECT_EQ(getcataloginfo(spec("none"), &ci), fnfErr);

    uint64_t free = 0;
    EXPECT_EQ(volumefreebytes(kMainVolume, dirid, &free), noErr);
    EXPECT_GT(free, 0u);

    FILE* f = fspfopen(spec("stream"), "w", kFilePrivate);
    ASSERT_NE(f, nullptr);
    std::fputs("line\r", f);
    std::fclose(f);
    EXPECT_EQ(modeof(dir.path + "/stream"), 0600u);
    // Opened in append mode without the private flag, so the earlier line must stay. The carriage
    // return comes back unchanged because no line ends are translated.
    f = fspfopen(spec("stream"), "a+b");
    ASSERT_NE(f, nullptr);
    std::fputs("more", f);
    std::fclose(f);
    EXPECT_EQ(readfile(dir.path + "/stream"), "line\rmore");
    EXPECT_EQ(fspfopen(spec("stream"), "wx"), nullptr); // exclusive: it exists

    // A link at the leaf is never followed, so a planted link cannot redirect a write.
    ASSERT_EQ(symlink((dir.path + "/doc").c_str(), (dir.path + "/link").c_str()), 0);
    EXPECT_EQ(fspfopen(spec("link"), "w"), nullptr);
    EXPECT_EQ(readfile(dir.path + "/doc"), "12345");
    FileSpec bad = doc;
    // The name is set by hand, past the checks in makefsspec, so fspfopen has to refuse a bad leaf
    // itself.
    bad.name[0] = 2, bad.name[1] = '.', bad.name[2] = '.';
    EXPECT_EQ(fspfopen(bad, "r"), nullptr);
}

TEST_F(Files, WholeFileWritesReplaceAtomically)
{
    std::string path = dir.path + "/whole";
    ASSERT_EQ(writewholefile(path, "first", 0600), noErr);
    EXPECT_EQ(modeof(path), 0600u);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // No mode is given this time, so the replacement takes over the 0640 of the file it replaces,
    // not the 0600 of the first write.
    ASSERT_EQ(writewholefile(path, "second"), noErr);
    EXPECT_EQ(readfile(path), "second");
    EXPECT_EQ(modeof(path), 0640u);
    std::string bytes;
    ASSERT_EQ(readwholefile(path, &bytes), noErr);
    EXPECT_EQ(bytes, "second");
    EXPECT_EQ(readwholefile(dir.path + "/none", &bytes), fnfErr);
    // "second" is six bytes, one over the limit of five. The read is refused and not cut short.
    EXPECT_EQ(readwholefile(path, &bytes, 5), memFullErr); // larger than the caller allows
    EXPECT_EQ(readwholefile(dir.path, &bytes), ioErr);     // not a plain file
    EXPECT_EQ(writewholefile(dir.path + "/no/such/dir", "x"), fnfErr);
}

// Backdates a file (or a link itself) by an hour.
void makeold(const std::string& path)
{
    timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    // The first entry is the access time and the second the modification time. Both go back 3600
    // seconds.
    t[0].tv_sec -= 3600;
    t[1] = t[0];
    // Without the no-follow flag the time of a link's target would change and the link would still
    // look new. A failed assertion returns from this helper only, not from the calling test.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct TemporaryCase {
    const char* leaf;
    enum { kFile, kLink, kFolder } what;
    // Whether the entry is backdated, and whether the cleanup is expected to remove it.
    bool old, removed;
};

TEST_F(Files, StaleTemporariesOfWholeFileWritesAreRemoved)
{
    writefile(dir.path + "/target", "kept");
    // A temporary is a plain file named with a dot, a name, a dot and six letters or digits, and
    // it must be old. The later entries break one condition each: a suffix of three, no leading
    // dot, a hyphen in the suffix, an empty name, then a link and a folder.
    const TemporaryCase cases[] = {
        {".Quorvel Settings.a1B2c3", TemporaryCase::kFile, true, true},
        {".._Quorvel Settings.Zz9Zz9", TemporaryCase::kFile, true, true},
        {".Quorvel Settings.q1w2e3", TemporaryCase::kFile, false, false}, // a write may be under way
        {".name.abc", TemporaryCase::kFile, true, false},
        {"name.abcdef", TemporaryCase::kFile, true, false},
        {".name.ab-def", TemporaryCase::kFile, true, false},
        {"..abcdef", TemporaryCase::kFile, true, false},
        {".link.abcdef", TemporaryCase::kLink, true, false},
        {".folder.abcdef", TemporaryCase::kFolder, true, false},
    };
    for (const TemporaryCase& c : cases) {
        const std::string path = dir.path + "/" + c.leaf;
        if (c.what == TemporaryCase::kFile)
            writefile(path, "partial");
        else if (c.what == TemporaryCase::kLink)
            ASSERT_EQ(symlink((dir.path + "/target").c_str(), path.c_str()), 0);
        else
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        // Backdating comes last, since writing the file would set its time to now again.
        if (c.old)
            makeold(path);
    }
    EXPECT_EQ(removestaletemporaries(dir.path), 2);
    for (const TemporaryCase& c : cases) {
        // lstat looks at the link itself, so the case tells whether the link was removed and not
        // whether its target exists.
        struct stat st;
        EXPECT_EQ(lstat((dir.path + "/" + c.leaf).c_str(), &st) != 0, c.removed) << c.leaf;
    }
    EXPECT_EQ(readfile(dir.path + "/target"), "kept");
    // A folder that cannot be read counts as nothing removed, not as an error.
    EXPECT_EQ(removestaletemporaries(dir.path + "/missing"), 0);
}

TEST(StandardFolders, FollowXdgAndTheEnvironment)
{
    testpeers::TempDir home;
    EnvVar h("HOME", home.path);
    EnvVar cfg("XDG_CONFIG_HOME", home.path + "/cfg");
    // Cleared because these variables win over the settings file, as the inner scope below shows,
    // and would hide the defaults and the file.
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_DOWNLOAD_DIR");
    // An absolute path is taken as it is, even before the folder exists; it is made only below.
    EXPECT_EQ(preferencesfolder(), home.path + "/cfg");
    EXPECT_EQ(documentsfolder(), home.path + "/Documents");
    EXPECT_EQ(downloadsfolder(), home.path + "/Downloads");
    mkdir((home.path + "/cfg").c_str(), 0700);
    // The file is looked up in the configuration folder, and the leading $HOME in its values is
    // replaced by the home path. The folder names change on the very next call, so no earlier
    // answer is kept.
    writefile(home.path + "/cfg/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
    EXPECT_EQ(documentsfolder(), home.path + "/Dokumente");
    EXPECT_EQ(downloadsfolder(), home.path + "/Herunterladen");
    {
        EnvVar docs("XDG_DOCUMENTS_DIR", "/srv/docs");
        EnvVar down("XDG_DOWNLOAD_DIR", "/srv/down");
        EXPECT_EQ(documentsfolder(), "/srv/docs");
        EXPECT_EQ(downloadsfolder(), "/srv/down");
    }
    // Laid over the earlier guard on the same variable. A relative value counts as unset, which
    // gives the default under HOME.
    EnvVar rel("XDG_CONFIG_HOME", "relative"); // not absolute: ignored
    EXPECT_EQ(preferencesfolder(), home.path + "/.config");

    EnvVar rsrc("QUORVEL_RSRC", "/opt/q/share/Quorvel.rsrc");
    // The folder is the resource file's path without its last part.
    EXPECT_EQ(applicationfolder(), "/opt/q/share");
    EXPECT_EQ(applicationresourcepath(), "/opt/q/share/Quorvel.rsrc");
}

TEST(MacTimes, RoundTripAndEpoch)
{
    {
        EnvVar tz("TZ", "UTC");
        // The C library may keep the zone it read earlier, so TZ has to be reread after the
        // change.
        tzset();
        // From 1904 to 1970 there are 66 years with 17 leap days, or 24107 days of 86400 seconds,
        // which makes 2082844800.
        EXPECT_EQ(mactimefromunix(0), 2082844800u);
        EXPECT_EQ(unixtimefrommac(2082844800u), 0);
    }
    EnvVar berlin("TZ", "Europe/Berlin"); // summer and winter offsets differ
    tzset();
    // The first and third times fall in winter, one hour ahead of UTC, the others in summer, two
    // hours ahead. Both directions must pick the offset of the date itself, not today's.
    for (int64_t t : {int64_t(0), int64_t(1000000000), int64_t(1700000000), int64_t(1719800000)})
        EXPECT_EQ(unixtimefrommac(mactimefromunix(t)), t) << t;
}
