// ZMODEM against lrzsz over real transports: sz sending into our receiver and
// rz taking what our sender sends, each file compared byte for byte.  The
// host's sz is started by typing into the session, as a person does, and the
// download starts the way the terminal starts it: on the ZRQINIT header.
#include "noprogress.h"
#include "app/zmodemshell.h"

#include "transfer/filemap.h"
#include "transfer/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace {

using namespace zmodemtest;

struct ZmodemInterop : ConnTest {
    testpeers::TempDir src, down, up;
    void SetUp() override
    {
        ConnTest::SetUp();
        conn_emulatorinput = autostart;
        writetestfiles(src.path);
    }
    void TearDown() override
    {
        autorzstring = 0;
        ConnTest::TearDown();
    }
    SessionRecord* shell()
    {
        SessionRecord* s = newsession(kConnShell);
        EXPECT_EQ(openconn(s), 0);
        EXPECT_TRUE(pump([s] { return s->connected != 0; }));
        return s;
    }
};

TEST_F(ZmodemInterop, ShellSzIntoTheDownloadFolder)
{
    REQUIRE_PEER("sz", "lrzsz");
    for (const char* options : {"-b", "-e -b", "-8 -b"}) {
        testpeers::TempDir into;
        SessionRecord* s = shell();
        ASSERT_NO_FATAL_FAILURE(hostsends(s, src.path, into.path, options, options));
        closeconn(s);
        pump([] { return conncount == 0 || !conns[0]->connected; }, 3000);
        while (conncount > 0)
            releaseconn(conns[conncount - 1], 0);
    }
}

TEST_F(ZmodemInterop, ShellRzTakesWhatWeSend)
{
    REQUIRE_PEER("rz", "lrzsz");
    SessionRecord* s = shell();
    type(s, "cd " + up.path + " && stty -echo && echo READY\r");
    ASSERT_TRUE(pump([s] { return got(s).find("READY") != std::string::npos; }));
    for (auto& [name, bytes] : testfiles()) {
        getcontext(s);
        s->transferrequest = kZmodemAutoReceive;
        autorzstring = 1;
        ASSERT_EQ(ZModemInit(), 0);
        uint8_t pname[64];
        pname[0] = uint8_t(name.size());
        std::memcpy(pname + 1, name.data(), name.size());
        EXPECT_EQ(ZTransmit(pname, kMainVolume, folderidforpath(src.path)), 0) << name;
        s->transferrequest = 0;
        ASSERT_TRUE(pump([s] { return !shellbusy(s); }, 10000)) << "rz is still running after " << name;
        EXPECT_TRUE(pump([&] { return slurp(up.path + "/" + hostname(name)) == bytes; }, 10000)) << name << " differs";
    }
}

// A folder: every file of it in one session.
TEST_F(ZmodemInterop, ShellRzTakesAFolder)
{
    REQUIRE_PEER("rz", "lrzsz");
    SessionRecord* s = shell();
    type(s, "cd " + up.path + " && stty -echo && echo READY\r");
    ASSERT_TRUE(pump([s] { return got(s).find("READY") != std::string::npos; }));
    getcontext(s);
    s->transferrequest = kZmodemAutoReceive;
    autorzstring = 1;
    ASSERT_EQ(ZModemInit(), 0);
    const uint8_t none[1] = {0};
    EXPECT_EQ(ZTransmit(none, kMainVolume, folderidforpath(src.path)), 0);
    s->transferrequest = 0;
    EXPECT_TRUE(pump([&] { return slurp(up.path + "/special") == testfiles()[5].second; }, 10000));
    expectsame(up.path, "a folder", true);
}

// What a folder holds, file name to bytes (sidecars too).
std::map<std::string, std::string> contents(const std::string& folder)
{
    std::map<std::string, std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out[e->d_name] = slurp(folder + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

// Each file goes to the host's rz under the name the type map and the Unix
// form give it, encoded as the settings say; macutils decode what arrived
// into the same forks, type and creator.
TEST_F(ZmodemInterop, RzGetsEachFileNamedAndEncodedAsTheSettingsSay)
{
    REQUIRE_PEER("rz", "lrzsz");
    REQUIRE_PEER("macunpack", "macutils");
    REQUIRE_PEER("hexbin", "macutils");
    ICconfig(); // the shipped type map
    enum Form { kPlain, kMacBinary, kBinHex };
    struct Case {
        const char* name;
        OSType type, creator;
        std::string data, rsrc;
        uint16_t macbinary, binhex, textalso, addext;
        const char* arrives;
        Form form;
        std::string plain; // what a plain file arrives as
    } cases[] = {
        {"Picture", fourcc("JPEG"), fourcc("ogle"), std::string(3000, 'j'), "resource", 1, 0, 0, 1, "Picture.jpg.bin",
         kMacBinary, ""},
        // Text goes with its LF line ends, which are the host's too.
        {"Read me", fourcc("TEXT"), fourcc("ttxt"), "one\ntwo\n", "", 1, 0, 0, 1, "Read_me.txt", kPlain, "one\ntwo\n"},
        {"Read me", fourcc("TEXT"), fourcc("ttxt"), "one\ntwo\n", "", 1, 0, 1, 0, "Read_me.bin", kMacBinary, ""},
        // CR LF ends one line: rz takes the CR away, and the LF is not doubled.
        {"From elsewhere", fourcc("TEXT"), fourcc("ttxt"), "dos\r\nlines\r\n", "", 1, 0, 0, 1, "From_elsewhere.txt",
         kPlain, "dos\nlines\n"},
        {"Resources", fourcc("rsrc"), fourcc("RSED"), "", testfiles()[5].second, 0, 0, 0, 1, "Resources.rsrc.hqx",
         kBinHex, ""},
        {"A rather long name for a file", fourcc("BINA"), fourcc("????"), testfiles()[4].second, "", 0, 1, 0, 0,
         "A_rather_long_name_for_a_.hqx", kBinHex, ""},
        {"archive.bin", fourcc("BINA"), fourcc("????"), "\x90\x90\x90zip", "r", 1, 0, 0, 1, "archive.bin", kMacBinary,
         ""},
        {"archive.bin", fourcc("BINA"), fourcc("????"), "\x90\x90\x90zip", "r", 0, 0, 0, 1, "archive.bin", kPlain,
         "\x90\x90\x90zip"},
    };
    SessionRecord* s = shell();
    type(s, "cd " + up.path + " && stty -echo && echo READY\r");
    ASSERT_TRUE(pump([s] { return got(s).find("READY") != std::string::npos; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + c.arrives);
        testpeers::TempDir from, into, decoded;
        type(s, "cd " + into.path + "\r");
        spit(from.path + "/" + c.name, c.data);
        FileSpec file;
        ASSERT_EQ(fsspecfrompath(from.path + "/" + c.name, &file), noErr);
        FinderInfo fi;
        fi.type = c.type;
        fi.creator = c.creator;
        ASSERT_EQ(setfinderinfo(file, fi), noErr);
        if (!c.rsrc.empty()) {
            ASSERT_EQ(writeresourcefork(file, c.rsrc), noErr);
        }
        getcontext(s);
        s->settings.Binary = c.macbinary;
        s->settings.BinHex = c.binhex;
        s->settings.BinaryTEXT = c.textalso;
        s->settings.ICtypesuffix = c.addext;
        s->transferrequest = kZmodemAutoReceive;
        autorzstring = 1;
        ASSERT_EQ(ZModemInit(), 0);
        EXPECT_EQ(ZTransmit(file.name, file.vref, file.parid), 0);
        s->transferrequest = 0;
        ASSERT_TRUE(pump([s] { return !shellbusy(s); }, 10000)) << "rz is still running";
        // rz has closed the file by the time it answers the end of the session.
        std::string arrived = into.path + "/" + c.arrives, names;
        for (auto& [name, bytes] : contents(into.path))
            names += " \"" + name + "\"";
        ASSERT_EQ(names, " \"" + std::string(c.arrives) + "\"") << "what the host has";
        if (c.form == kPlain) {
            EXPECT_TRUE(slurp(arrived) == c.plain) << "the file differs: " << slurp(arrived).size() << " bytes";
            continue;
        }
        std::string tool = c.form == kMacBinary ? "macunpack" : "hexbin";
        std::string cmd = "cd '" + decoded.path + "' && " + tool + " -3 '" + arrived + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << tool << " could not decode it";
        std::string info, data, rsrc;
        for (auto& [name, bytes] : contents(decoded.path)) {
            std::string ext = name.substr(name.rfind('.') + 1);
            (ext == "info" ? info : ext == "data" ? data : ext == "rsrc" ? rsrc : info) = bytes;
        }
        EXPECT_TRUE(data == c.data) << "the data fork differs";
        EXPECT_TRUE(rsrc == c.rsrc) << "the resource fork differs";
        ASSERT_GE(info.size(), 73u);
        std::string codes;
        for (OSType t : {c.type, c.creator})
            for (int shift = 24; shift >= 0; shift -= 8)
                codes += char(t >> shift);
        EXPECT_EQ(info.substr(65, 8), codes) << "type and creator";
    }
    // The encoded copies are gone once sent.
    EXPECT_TRUE(contents(encodefolder()).empty());
}

} // namespace

// Without a progress window a download the host starts stops at once: the
// person is told why, the host's sz is told too and ends, and no file is
// left under its name.
TEST_F(ZmodemInterop, WithoutAProgressWindowADownloadStopsAndSaysWhy)
{
    using namespace noprogress;
    REQUIRE_PEER("sz", "lrzsz");
    SessionRecord* s = shell();
    downloadsto(s, down.path);
    NoProgressWindow broken;
    ASSERT_GE(broken.ref, 0);
    type(s, "cd '" + src.path + "' && sz -b random.bin; echo SZ-DONE-$?\r");
    ASSERT_TRUE(pump([s] { return s->transferrequest != 0; }, 30000)) << got(s);
    servebounded(s);
    expectnoteshown(s);
    EXPECT_TRUE(pump([s] { return got(s).find("SZ-DONE-") != std::string::npos; }, 30000)) << got(s);
    EXPECT_NE(access((down.path + "/random.bin").c_str(), F_OK), 0);
}
