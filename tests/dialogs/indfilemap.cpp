// The names the IND$FILE dialog derives for a put, and the MacBinary or
// BinHex copy it sends instead of the file when the Transfer settings ask.
#include "app/settingsfixture.h"

#include "core/toolbox.h"
#include "transfer/indfile.h"
#include "transfer/transferdialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

struct IndFileMap : SettingsDialogTest { };

TEST_F(IndFileMap, APutSendsAnEncodedCopyWhenTheTransferSettingsSay)
{
    struct Case {
        const char* what;
        uint16_t macbinary, binhex, textasbinary;
        const char* type;
        const char* local; // the file's name in the download folder
        const char* sent;  // the name the transfer sends
        const char* host;
        int16_t binary; // -1: as the file-type map says
    };
    // MacBinary wins when both encodings are on, and a TEXT file is encoded only if textasbinary
    // is set as well. A null host or a binary of -1 means that the row does not check that result.
    const Case cases[] = {
        {"no encoding", 0, 0, 0, "APPL", "tool", "tool", nullptr, -1},
        {"MacBinary", 1, 0, 0, "APPL", "tool", "tool.bin", "tool bin ", 1},
        {"BinHex", 0, 1, 0, "APPL", "tool", "tool.hqx", "tool hqx ", 0},
        {"MacBinary over BinHex", 1, 1, 0, "APPL", "tool", "tool.bin", "tool bin ", 1},
        {"text stays text", 1, 0, 0, "TEXT", "notes", "notes", nullptr, -1},
        {"text as binary too", 1, 0, 1, "TEXT", "notes", "notes.bin", "notes bin ", 1},
    };
    const std::string folder = dir.path + "/down";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // pc3270filemap is given a bare file name, so the download folder in the settings is what
    // leads it to the file.
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder + "/" + c.local) << "the file's data";
        uint8_t name[64];
        ctopstr(c.local, name, sizeof name);
        // Packs the four letters with the first in the highest byte: "TEXT" becomes 0x54455854.
        // The casts to uint8_t keep a char with its top bit set from being sign-extended over the
        // other bytes.
        const OSType type = OSType(uint8_t(c.type[0])) << 24 | OSType(uint8_t(c.type[1])) << 16 |
            OSType(uint8_t(c.type[2])) << 8 | uint8_t(c.type[3]);
        ASSERT_EQ(SetInfoFile(kMainVolume, s->settings.downdirid, name, fourcc("ttxt"), type, 0, 0, 0), 0u);
        s->settings.Binary = c.macbinary;
        s->settings.BinHex = c.binhex;
        s->settings.BinaryTEXT = c.textasbinary;
        FtState& f = hostftof(s);
        // Emptied first, so that a folder found here afterwards must come from this call.
        f.folder.clear();
        std::string local = c.local, host;
        int16_t binary = -1;
        ASSERT_EQ(pc3270filemap(local, host, &binary), 1);
        EXPECT_EQ(local, c.sent);
        if (c.host) {
            EXPECT_EQ(host, c.host);
        }
        if (c.binary >= 0) {
            EXPECT_EQ(binary, c.binary);
        }
        // A changed name is the sign of a copy: "tool" sent as "tool.bin" is one, "tool" sent as
        // "tool" is the file itself. Only a copy may be marked for removal, or the person's own
        // file would be deleted after the transfer.
        const bool copied = local != c.local;
        EXPECT_EQ(f.removeonclose, copied ? 1u : 0u);
        if (copied) {
            ASSERT_FALSE(f.folder.empty());
            EXPECT_NE(f.folder, folder) << "the copy never goes into the person's folder";
            struct stat st;
            EXPECT_EQ(stat((f.folder + "/" + local).c_str(), &st), 0) << "no copy";
            // No transfer runs here to remove the copy, so the test does it.
            unlink((f.folder + "/" + local).c_str());
        }
        // The next row gets the same transfer state, so the mark and the folder must not stay
        // behind.
        f.removeonclose = 0;
        f.folder.clear();
    }
}

// Both names given, or neither: nothing is derived.
TEST_F(IndFileMap, NothingIsDerivedWithoutExactlyOneName)
{
    int16_t binary = 0;
    std::string local, host;
    EXPECT_EQ(pc3270filemap(local, host, &binary), 0);
    local = "a.txt";
    host = "B TXT A";
    EXPECT_EQ(pc3270filemap(local, host, &binary), 0);
    EXPECT_EQ(local, "a.txt");
    EXPECT_EQ(host, "B TXT A");
    local.clear();
    // With only the host name left, the local one is made from it: "B TXT A" gives "B.TXT",
    // without the third word.
    EXPECT_EQ(pc3270filemap(local, host, &binary), 1);
    EXPECT_EQ(local, "B.TXT");
}

} // namespace
