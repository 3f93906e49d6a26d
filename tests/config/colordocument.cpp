// The Color settings dialog over a session document: the maps of a mode
// the document lacks are stored under the old mode before the mode changes.
#include "configenv.h"

#include "core/services.h"
#include "dialogs/colorsettings.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/events.h"

#include <cstring>

namespace {

// Runs the dialog on one session: emdp and keydp are the same record, a local shell, and myEvent
// holds a plain mouse press without modifiers while the tests call the item handler directly.
class ColorDocument : public ConfigEnv {
protected:
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        ASSERT_EQ(md_init(), 0);
        s = emdp;
        s->kind = kConnShell;
        keydp = s;
        myEvent.what = mouseDown;
        myEvent.modifiers = 0;
    }
    void TearDown() override
    {
        // This also runs after a failed ASSERT, so a dialog left open goes before stop() closes
        // the files under it.
        if (cmdial)
            mdialogdispose(mdialogfind(cmdial));
        keydp = nullptr;
        stop();
        ConfigEnv::TearDown();
    }
};

} // namespace

TEST_F(ColorDocument, HostColoursOnKeepTheMapsUnderTheOldModeFirst)
{
    // The document starts with no resources, so a Cmap found later was written by the dialog.
    FileSpec doc = makedoc(documents, "Colours", {});
    usedoc(s, doc);
    s->settings.openonce = 0;
    s->settings.ousehostcolor = 0;
    for (int i = 0; i < 16; i++)
        s->settings.palette1[i] = RGBColor{uint16_t(0x100 + i), 2, 3};
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    // Item 37 turns host colours on. The flag picks the map's id, 128 when off and 129 when on, so
    // the old maps must be stored before it changes.
    setcolorconfsetitem(37);
    EXPECT_EQ(s->settings.ousehostcolor, 1);
    EXPECT_EQ(GetCheck(cmdial, 37), 1);
    bool found128 = false, found129 = false;
    for (const auto& [type, id] : forkresources(doc)) {
        found128 |= type == rtype("Cmap") && id == 128;
        found129 |= type == rtype("Cmap") && id == 129;
    }
    EXPECT_TRUE(found128) << "the maps of the old mode were stored";
    EXPECT_FALSE(found129) << "the new mode had none, and gets none yet";
    EXPECT_EQ(s->settings.palette1[5].red, 0x105) << "and they are still shown";
    // The working map is packed at 6 bytes a colour: entry 5 starts at byte 30 and its red is
    // 0x100 + 5.
    RGBColor shown;
    std::memcpy(&shown, themap + 6 * 5, sizeof shown);
    EXPECT_EQ(shown.red, 0x105);

    // Apply stores the maps under the mode now in force.
    setcolorconfsetitem(22);
    // Cleared so that the second scan alone decides.
    found129 = false;
    for (const auto& [type, id] : forkresources(doc))
        found129 |= type == rtype("Cmap") && id == 129;
    EXPECT_TRUE(found129);
}
