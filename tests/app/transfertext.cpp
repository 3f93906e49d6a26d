// The File Transfer menu over a text window, headless: the option items set
// the text session's own flags, and an edited window's upload to a 3270
// session saves the text first and opens the IND$FILE dialog on its file.
#include "menus/menus.h"

#include "app/eventloop.h"
#include "app/startup.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/files.h"
#include "platform/textedit.h"
#include "support/peers.h"
#include "textwin/textwin.h"
#include "transfer/indfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct TransferText : ::testing::Test {
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;

    void SetUp() override
    {
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        myEvent.modifiers = 0;
    }
    void opentext()
    {
        ASSERT_EQ(newconn("Notes", "", kConnEditOnly), 0);
        s = emdp;
        ASSERT_NE(s->tw.te, nullptr);
        getcontext(s);
    }
    void TearDown() override
    {
        if (pc3270dial)
            mdialogdispose(mdialogfind(pc3270dial));
        for (int i = conncount - 1; i >= 0; i--)
            if (SessionRecord* c = conns[i]; c && !invalidconn(c)) {
                getcontext(c);
                c->tw.edited = 0;
                c->connected = 0;
                closesessionwindow(c);
            }
    }
};

// Each option item, picked in order, leaves the text session's flags so.
TEST_F(TransferText, OptionItemsSetTheTextSessionsOwnFlags)
{
    ASSERT_NO_FATAL_FAILURE(opentext());
    SessionSettings& c = s->settings;
    const uint16_t zauto = c.ZAutoReceive, unstuff = c.autounstuff, decode = c.autodecode, bintext = c.BinaryTEXT;
    struct Case {
        int16_t item;
        uint16_t binary, binhex;
    } cases[] = {{9, 0, 1}, {8, 1, 0}, {9, 0, 1}, {7, 0, 0}};
    for (const Case& k : cases) {
        menutransfer(k.item);
        EXPECT_EQ(c.Binary, k.binary) << "item " << k.item;
        EXPECT_EQ(c.BinHex, k.binhex) << "item " << k.item;
    }
    for (int16_t item : {3, 4, 5, 10})
        menutransfer(item);
    EXPECT_EQ(c.ZAutoReceive, !zauto);
    EXPECT_EQ(c.autounstuff, !unstuff);
    EXPECT_EQ(c.autodecode, !decode);
    EXPECT_EQ(c.BinaryTEXT, !bintext);
}

// An edited text window sent to a 3270 session: the edit reaches the file,
// the dialog opens for the 3270 session on that file and its folder.
TEST_F(TransferText, AnEditedWindowIsSavedAndHandedToTheIndFileDialog)
{
    ASSERT_EQ(newconn("Host", "", kConnTelnet), 0);
    SessionRecord* host = emdp;
    ASSERT_NE(host->termwindow, nullptr);
    host->connected = 1;
    host->ibm3270mode = 1;
    const std::string folder = dir.path + "/notes", path = folder + "/plan.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::ofstream(path) << "old\n";
    ASSERT_NO_FATAL_FAILURE(opentext());
    FileSpec file;
    ASSERT_EQ(fsspecfrompath(path, &file), noErr);
    ASSERT_EQ(textwopenfile(file), 0);
    host->settings.autoupwrap = 0;
    tesettext("new\r", 4, s->tw.te);
    seteditchanged(s, 1);

    menutransfer(23);
    std::string saved;
    EXPECT_EQ(readwholefile(path, &saved), noErr);
    EXPECT_EQ(saved, "new\n");
    ASSERT_NE(pc3270dial, nullptr) << "no IND$FILE dialog";
    EXPECT_EQ(keydp, host);
    EXPECT_EQ(hostftof(host).localname, "plan.txt");
    EXPECT_EQ(hostftof(host).folder, folder);
    EXPECT_FALSE(hostftof(host).hostname.empty());
    EXPECT_EQ(emdp, s) << "the text session is current again";
}

} // namespace
