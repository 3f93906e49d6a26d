/*
 * Checks small helpers for paths, counted strings, checksums, time, beeps, byte order and files.
 * Names go in as counted strings, with the length in byte 0 and no terminator, and setp and pstr
 * convert them to and from std::string. The file cases create a temporary directory, address it by
 * volume and folder id, and then look at the result through POSIX calls. The time and beep cases
 * write global state that the helpers read.
 */
#include "config/settingsfile.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "platform/events.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string pstr(const uint8_t* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The buffer must hold one byte more than the text, and the text may not exceed 255 bytes because
// its length is stored in one byte.
void setp(uint8_t* p, const std::string& s)
{
    p[0] = uint8_t(s.size());
    std::memcpy(p + 1, s.data(), s.size());
}

TEST(PathHelpers, PathnametransSwapsBothWays)
{
    uint8_t p[256];
    setp(p, "My Disk:a:b");
    // Direction 0 turns colons into slashes and spaces into underscores; direction 1 turns them
    // back.
    pathnametrans(p, 0);
    EXPECT_EQ(pstr(p), "My_Disk/a/b");
    pathnametrans(p, 1);
    EXPECT_EQ(pstr(p), "My Disk:a:b");
    // The byte 0xA5 becomes a period, which keeps the name at three characters.
    setp(p, "x\xA5y");
    pathnametrans(p, 0);
    EXPECT_EQ(pstr(p), "x.y");
    char out[32];
    macpath("/usr/local", out);
    EXPECT_STREQ(out, ":usr:local");
}

TEST(PathHelpers, CheckSuffixTable)
{
    // An empty suffix fits any name, a name shorter than the suffix never matches, and letter case
    // counts.
    struct {
        const char* name;
        const char* suffix;
        uint32_t want;
    } cases[] = {
        {"file.hqx", ".hqx", 1}, {"file.hqx", "", 1},  {"", ".hqx", 0}, {"", "", 1},
        {"hqx", ".hqx", 0},      {"a.HQX", ".hqx", 0},
    };
    for (auto& c : cases) {
        uint8_t n[256], s[256];
        setp(n, c.name);
        setp(s, c.suffix);
        EXPECT_EQ(CheckSuffix(n, s), c.want) << c.name << " / " << c.suffix;
    }
}

TEST(PathHelpers, AppendStrTruncatesAt255)
{
    uint8_t d[256], s[256];
    // 250 + 9 would make 259 characters, so the first five of the added text fit and the rest is
    // dropped.
    setp(d, std::string(250, 'a'));
    setp(s, "bcdefghij");
    AppendStr(d, s);
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(pstr(d).substr(250), "bcdef");
}

TEST(SmallHelpers, FillerAndChecksum)
{
    // Returns the bytes missing to the next multiple: 10 needs 2 to reach 12, 12 needs none, and 1
    // needs 127 to reach 128.
    EXPECT_EQ(Filler(4, 10), 2);
    EXPECT_EQ(Filler(4, 12), 0);
    EXPECT_EQ(Filler(128, 1), 127);
    uint16_t w[] = {0xFFFF, 0x0001};
    // The sum is 0x10000, and the carry is added back at the low end, which gives 1.
    EXPECT_EQ(cksum(w, 2), 0x0001);
    EXPECT_EQ(cksum(w, 0), 0);
    uint16_t many[] = {0xFFFF, 0xFFFF, 0xFFFF};
    // The sum is 0x2FFFD, and folding gives 0xFFFD + 2 = 0xFFFF.
    EXPECT_EQ(cksum(many, 3), 0xFFFF);
    // Past 65,537 words a 32-bit sum loses carries.
    std::vector<uint16_t> long_run(65538, 0xFFFF);
    // The first 65,537 words add up to exactly 4,294,967,295, the largest 32-bit value, so one
    // more word is the shortest run that overflows.
    EXPECT_EQ(cksum(long_run.data(), int32_t(long_run.size())), 0xFFFF);
}

TEST(SmallHelpers, GmtDeltaFromLocation)
{
    struct {
        int32_t offset;
        bool dst;
        int32_t want;
    } cases[] = {{-3600, true, 0}, {3600, false, 3600}, {-18000, false, -18000}, {19800, true, 23400}};
    for (auto& c : cases) {
        MachineLocation loc;
        // The low 24 bits hold a signed offset in seconds and the top bit marks daylight time,
        // which adds an hour. For the first row, -3600 is stored as 0xFFF1F0 and must be
        // sign-extended before 3600 is added, giving 0.
        loc.gmtdelta24 = int32_t((uint32_t(c.offset) & 0x00FFFFFF) | (c.dst ? 0x80000000u : 0));
        EXPECT_EQ(gmtdeltafromlocation(loc), c.want) << c.offset;
    }
}

TEST(SmallHelpers, MacAndUnixTimesRoundTrip)
{
    gmtdelta = 3600;
    uint32_t t = 0; // 1970-01-01 UTC
    // Direction 1 goes from Unix to Mac time: 2,082,844,800 seconds lie between the 1904 and 1970
    // epochs, and gmtdelta makes the result local. Direction 0 subtracts both.
    Mac2ZTime(1, &t);
    EXPECT_EQ(t, 2082844800u + 3600u);
    Mac2ZTime(0, &t);
    EXPECT_EQ(t, 0u);
    // The offset is global, so it is put back for later tests.
    gmtdelta = 0;
}

TEST(SmallHelpers, BeepIsRateLimited)
{
    lastbeep = 0;
    EXPECT_EQ(beep(), 1u);
    // The last beep's tick is set just before the next, so a slow system beep
    // on a loaded machine does not stretch the interval being checked.
    lastbeep = tickcount();
    EXPECT_EQ(beep(), 0u) << "a second beep within 20 ticks is dropped";
    lastbeep = tickcount() - 20;
    EXPECT_EQ(beep(), 1u) << "a beep 20 ticks after the last sounds";
}

TEST(Flippers, ColourMapNeeds192Bytes)
{
    std::vector<uint8_t> shortmap(191, 0);
    EXPECT_EQ(MyFlipColorMapResource(shortmap.data(), shortmap.size()), eLenErr);
    std::vector<uint8_t> map(192);
    // The first byte of each pair runs from 0 to 95 and the second is 160. The two always differ,
    // so a pair left unswapped is noticed.
    for (size_t i = 0; i < map.size(); i += 2) {
        map[i] = uint8_t(i / 2);
        map[i + 1] = 0xA0;
    }
    ASSERT_EQ(MyFlipColorMapResource(map.data(), map.size()), noErr);
    for (size_t i = 0; i < map.size(); i += 2) {
        EXPECT_EQ(map[i], 0xA0);
        EXPECT_EQ(map[i + 1], uint8_t(i / 2));
    }
    RGBColor c{0x1234, 0xABCD, 0x00FF};
    MyRGBSwap(&c);
    EXPECT_EQ(c.red, 0x3412);
    EXPECT_EQ(c.green, 0xCDAB);
    EXPECT_EQ(c.blue, 0xFF00);
}

TEST(Flippers, WindowTemplateSwapsBoundsProcAndRefcon)
{
    // Four 16-bit bounds fill bytes 0 to 7, the window kind 8 and 9, two flag words 10 to 13, and
    // the 32-bit refcon 14 to 17, with the counted title after them. The refcon is reversed as a
    // whole, so 11 22 33 44 becomes 44 33 22 11.
    uint8_t w[] = {0x00, 0x28, 0x00, 0x0A, 0x01, 0x2C, 0x02, 0x80, 0x00, 0x08, 0x01,
                   0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x03, 'a',  'b',  'c'};
    ASSERT_EQ(MyFlipWINDResource(w, sizeof w), noErr);
    EXPECT_EQ(w[0], 0x28);
    EXPECT_EQ(w[1], 0x00);
    EXPECT_EQ(w[8], 0x08);
    EXPECT_EQ(w[10], 0x01) << "the flag words stay as stored";
    EXPECT_EQ(w[14], 0x44);
    EXPECT_EQ(w[17], 0x11);
    EXPECT_EQ(w[18], 0x03) << "the title stays";
    uint8_t tiny[10] = {};
    EXPECT_EQ(MyFlipWINDResource(tiny, sizeof tiny), eLenErr);
}

TEST(FileHelpers, RenameReplacesTheTargetAtomically)
{
    testpeers::TempDir dir;
    int32_t folder = folderidforpath(dir.path);
    uint8_t a[64], b[64];
    setp(a, "old");
    setp(b, "new");
    ASSERT_EQ(CreateFile(kMainVolume, folder, a, fourcc("3278"), fourcc("TEXT")), noErr);
    // The target already exists, so the rename has to replace it and not merely move a file to a
    // free name.
    ASSERT_EQ(CreateFile(kMainVolume, folder, b, fourcc("3278"), fourcc("TEXT")), noErr);
    FILE* f = myfopen("old", kMainVolume, folder, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("payload", f);
    std::fclose(f);
    ASSERT_EQ(RenameFile(kMainVolume, folder, a, b), noErr);
    EXPECT_NE(access((dir.path + "/new").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir.path + "/old").c_str(), F_OK), -1);
    f = myfopen("new", kMainVolume, folder, "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    std::fgets(buf, sizeof buf, f);
    std::fclose(f);
    EXPECT_STREQ(buf, "payload");
    OSType type = 0, cr = 0;
    // Type and creator must still be readable under the new name after the move.
    EXPECT_EQ(InfoFile(kMainVolume, folder, b, &cr, &type, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(type, fourcc("TEXT"));
    EXPECT_EQ(cr, fourcc("3278"));
    uint8_t missing[64];
    setp(missing, "nothere");
    EXPECT_NE(RenameFile(kMainVolume, folder, missing, b), noErr);
    EXPECT_NE(access((dir.path + "/new").c_str(), F_OK), -1) << "a failed rename keeps the target";
}

TEST(FileHelpers, ALongOrNulNameNeverReachesAnotherFile)
{
    testpeers::TempDir dir;
    int32_t folder = folderidforpath(dir.path);
    uint8_t kept[64], longer[256], withnul[64];
    // The long name is this one plus a single character. A helper that cut names at 63 would act
    // on the kept file.
    setp(kept, std::string(63, 'k'));
    setp(longer, std::string(64, 'k'));
    // The explicit length keeps the zero byte in the string. Read as a C string, the name would
    // shrink to "k", which is the file created below.
    setp(withnul, std::string("k\0x", 3));
    ASSERT_EQ(CreateFile(kMainVolume, folder, kept, fourcc("3278"), fourcc("TEXT")), noErr);
    uint8_t single[64];
    setp(single, "k");
    ASSERT_EQ(CreateFile(kMainVolume, folder, single, fourcc("3278"), fourcc("TEXT")), noErr);
    EXPECT_NE(DeleteFile(kMainVolume, folder, longer), noErr);
    EXPECT_NE(DeleteFile(kMainVolume, folder, withnul), noErr);
    uint8_t other[64];
    setp(other, "other");
    EXPECT_NE(RenameFile(kMainVolume, folder, longer, other), noErr);
    EXPECT_EQ(access((dir.path + "/" + std::string(63, 'k')).c_str(), F_OK), 0);
    EXPECT_EQ(access((dir.path + "/k").c_str(), F_OK), 0);
    EXPECT_NE(access((dir.path + "/other").c_str(), F_OK), 0);
}

} // namespace
