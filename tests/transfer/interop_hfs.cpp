// MacBinary II and BinHex 4.0 against hfsutils (an HFS image made by
// hformat; hcopy -m and -b in and out) and macutils (hexbin, macunpack), both ways,
// byte for byte.
#include "support/peers.h"
#include "transfer/binhex.h"
#include "transfer/filemap.h"
#include "transfer/macbinary.h"
#include "transferenv.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

class HfsPeers : public TransferEnv {
protected:
    std::string work, image;
    void SetUp() override
    {
        TransferEnv::SetUp();
        work = home.path + "/hfs";
        mkdir(work.c_str(), 0755);
        image = work + "/disk.hfs";
    }
    void TearDown() override
    {
        sh("humount '" + image + "' >/dev/null 2>&1");
        TransferEnv::TearDown();
    }
    // Runs a command in the work folder (hfsutils keep their current volume in $HOME).
    int sh(const std::string& cmd)
    {
        std::string full = "cd '" + work + "' && export HOME='" + work + "' && " + cmd;
        int rc = std::system(full.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    void format()
    {
        ASSERT_EQ(sh("dd if=/dev/zero of='" + image + "' bs=1k count=4096 2>/dev/null && hformat -l Test '" + image +
                     "' >/dev/null && hmount '" + image + "' >/dev/null"),
                  0);
    }
    // Our MacBinary of a file of the download folder, as bytes.
    std::string ourbin(const std::string& name)
    {
        PStr src(name), target(name);
        int16_t vol;
        int32_t dir;
        EXPECT_EQ(Convert2Bin(kMainVolume, folderidforpath(down), src.b, &vol, &dir, target.b), noErr);
        std::string path = pathforfolderid(vol, dir) + "/" +
            std::string(reinterpret_cast<char*>(target.b + 1), target.b[0]);
        std::string bytes = slurp(path);
        FileSpec s;
        fsspecfrompath(path, &s);
        deletefile(s);
        return bytes;
    }
    std::string ourhqx(const std::string& name)
    {
        PStr src(name), target(name);
        int16_t vol;
        int32_t dir;
        EXPECT_EQ(Convert2BinHex(kMainVolume, folderidforpath(down), src.b, &vol, &dir, target.b), 0);
        std::string path = pathforfolderid(vol, dir) + "/" +
            std::string(reinterpret_cast<char*>(target.b + 1), target.b[0]);
        std::string bytes = slurp(path);
        FileSpec s;
        fsspecfrompath(path, &s);
        deletefile(s);
        return bytes;
    }
    void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
};

struct Forks {
    size_t data, rsrc;
};
const Forks kForks[] = {{0, 0}, {1, 0}, {0, 1}, {127, 129}, {128, 128}, {5000, 300}, {70000, 0}};

// Pattern bytes with runs and 0x90 markers, which the coders treat specially.
std::string runs(size_t n, uint32_t seed)
{
    std::string s = patternbytes(n, seed);
    for (size_t k = 0; k + 40 < n; k += 97)
        std::fill(s.begin() + long(k), s.begin() + long(k + (k % 2 ? 7 : 40)), char(k % 2 ? 0x90 : 'A'));
    return s;
}

TEST_F(HfsPeers, MacBinaryAgreesWithHfsutilsAndMacunpack)
{
    REQUIRE_PEER("hformat", "hfsutils");
    REQUIRE_PEER("macunpack", "macutils");
    format();
    for (const Forks& f : kForks) {
        SCOPED_TRACE(std::to_string(f.data) + "/" + std::to_string(f.rsrc));
        std::string d = runs(f.data, uint32_t(f.data + 1)), r = runs(f.rsrc, uint32_t(f.rsrc + 7));
        makefile("Sample", d, r, fourcc("APPL"), fourcc("Abcd"), 0x2000);
        std::string ours = ourbin("Sample");
        put(work + "/ours.bin", ours);
        // macunpack splits our stream into the same forks.
        ASSERT_EQ(sh("rm -rf mu && mkdir mu && cd mu && macunpack -3 ../ours.bin >/dev/null 2>&1"), 0);
        EXPECT_EQ(slurp(work + "/mu/Sample.data"), d);
        EXPECT_EQ(slurp(work + "/mu/Sample.rsrc"), r);
        EXPECT_EQ(slurp(work + "/mu/Sample.info"), ours.substr(0, 128));
        // hfsutils takes our stream in and gives it back unchanged.
        ASSERT_EQ(sh("hcopy -m ours.bin :Sample && hcopy -m :Sample theirs.bin"), 0);
        std::string theirs = slurp(work + "/theirs.bin");
        EXPECT_TRUE(theirs == ours) << "hfsutils' stream differs from ours";
        ASSERT_EQ(sh("hcopy -r :Sample data.raw"), 0);
        EXPECT_EQ(slurp(work + "/data.raw"), d);
        // Their stream, received and decoded here, gives the same forks and Finder info.
        sh("hdel :Sample");
        deletefile(spec("Sample"));
        put(down + "/got.bin", theirs);
        PStr got("got.bin");
        EXPECT_EQ(CleanupFile(got.b, 0, 1, 0, 2), 0);
        EXPECT_FALSE(exists("got.bin"));
        EXPECT_EQ(data("Sample"), d);
        EXPECT_EQ(rsrc("Sample"), r);
        FinderInfo fi = finder("Sample");
        EXPECT_EQ(fi.type, fourcc("APPL"));
        EXPECT_EQ(fi.creator, fourcc("Abcd"));
        EXPECT_EQ(fi.flags, 0x2000);
        deletefile(spec("Sample"));
    }
}

TEST_F(HfsPeers, BinHexAgreesWithHfsutilsAndHexbin)
{
    REQUIRE_PEER("hformat", "hfsutils");
    REQUIRE_PEER("hexbin", "macutils");
    format();
    for (const Forks& f : kForks) {
        SCOPED_TRACE(std::to_string(f.data) + "/" + std::to_string(f.rsrc));
        std::string d = runs(f.data, uint32_t(f.data + 3)), r = runs(f.rsrc, uint32_t(f.rsrc + 5));
        makefile("Doc", d, r, fourcc("TEXT"), fourcc("ttxt"));
        std::string ours = ourhqx("Doc");
        put(work + "/ours.hqx", ours);
        // hexbin decodes our text into the same forks.
        ASSERT_EQ(sh("rm -rf hb && mkdir hb && cd hb && hexbin -3 ../ours.hqx >/dev/null 2>&1"), 0);
        EXPECT_EQ(slurp(work + "/hb/Doc.data"), d);
        EXPECT_EQ(slurp(work + "/hb/Doc.rsrc"), r);
        // hfsutils takes it in; its own BinHex of the file decodes here to the same forks.
        ASSERT_EQ(sh("hcopy -b ours.hqx :Doc && hcopy -b :Doc theirs.hqx && hcopy -m :Doc theirs.bin"), 0);
        std::string theirs = slurp(work + "/theirs.hqx");
        sh("hdel :Doc");
        deletefile(spec("Doc"));
        put(down + "/in.hqx", theirs);
        PStr in("in.hqx");
        EXPECT_EQ(binhexdecode(in.b), 0);
        EXPECT_EQ(data("Doc"), d);
        EXPECT_EQ(rsrc("Doc"), r);
        EXPECT_FALSE(exists("in.hqx"));
        deletefile(spec("Doc"));
    }
}

} // namespace
