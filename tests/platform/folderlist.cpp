// Folder listing by index and the desktop's timing values.
#include "platform/events.h"
#include "platform/files.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// The stream is a temporary that closes at the end of the statement, so the one-byte file is
// complete before the next step lists the folder. A failure to create it goes unreported here.
void touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

// The name is a counted string: its first byte holds the length and the characters start at the
// second, so "sub" is 3, 's', 'u', 'b'.
std::string pname(const FileSpec& s)
{
    return std::string(reinterpret_cast<const char*>(s.name + 1), s.name[0]);
}

} // namespace

TEST(FolderList, ItemsByIndexInNameOrderWithoutSidecars)
{
    testpeers::TempDir dir;
    touch(dir.path + "/b-doc");
    touch(dir.path + "/A-doc");
    // A sidecar is part of its file, never an item.
    std::ofstream(dir.path + "/._b-doc") << appledoubleencode(FinderInfo{}, "");
    touch(dir.path + "/.hidden");
    touch(dir.path + "/" + std::string(80, 'L')); // no Mac name can hold it
    ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0700), 0);
    int32_t id = folderidforpath(dir.path);
    // Six entries were made; the sidecar and the 80-character name drop out, which leaves four.
    ASSERT_EQ(countfolderitems(kMainVolume, id), 4);
    std::vector<std::string> names;
    std::vector<bool> folders, invisible;
    // Indexes start at 1 and the loop has no bound of its own: fnfErr past the last item ends it,
    // and any other error ends the test before the outputs are read.
    for (int16_t i = 1;; i++) {
        FileSpec s;
        CatalogInfo info;
        OSErr err = getindexeditem(kMainVolume, id, i, &s, &info);
        if (err == fnfErr)
            break;
        ASSERT_EQ(err, noErr);
        EXPECT_EQ(s.parid, id);
        names.push_back(pname(s));
        folders.push_back(info.isfolder);
        invisible.push_back(info.finder.flags & kIsInvisible);
    }
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A-doc", "b-doc", "sub"}));
    EXPECT_EQ(folders, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(invisible, (std::vector<bool>{true, false, false, false}));
    // Index 0 lies before the first item and gives the same error as one past the end.
    EXPECT_EQ(getindexeditem(kMainVolume, id, 0, nullptr, nullptr), fnfErr);
    // A file added later shows on the next walk.
    touch(dir.path + "/c-doc");
    EXPECT_EQ(countfolderitems(kMainVolume, id), 5);
    // An unknown folder id gives its own error, distinct from an index that is out of range.
    EXPECT_EQ(getindexeditem(kMainVolume, 9999, 1, nullptr, nullptr), dirNFErr);
}

TEST(EventTimes, DoubleClickAndCaretTimesAreTicks)
{
    uint32_t dbl = getdbltime(), caret = getcarettime();
    EXPECT_GT(dbl, 0u);
    EXPECT_LT(dbl, 600u);
    EXPECT_GT(caret, 0u);
    EXPECT_LT(caret, 600u);
}
