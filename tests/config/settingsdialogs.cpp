// The Color and keypad settings dialogs over a real session document and
// settings file: what they write there and when.
#include "configenv.h"

#include "config/globalconfig.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/colorsettings.h"
#include "dialogs/dialogs.h"
#include "dialogs/keypadsettings.h"
#include "menus/menus.h"
#include "platform/dialogs.h"
#include "platform/events.h"

#include <cstring>

namespace {

// Gives each test a started program with one shell session, reached both through s and through
// keydp. A colour dialog still open at the end is disposed of while the program is still running,
// and keydp is cleared before stop.
class OverFiles : public ConfigEnv {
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
        // The event record is global, so it is set to a plain click with no modifier keys,
        // whatever ran before.
        myEvent.what = mouseDown;
        myEvent.modifiers = 0;
    }
    void TearDown() override
    {
        if (cmdial)
            mdialogdispose(mdialogfind(cmdial));
        keydp = nullptr;
        stop();
        ConfigEnv::TearDown();
    }
};

} // namespace

TEST_F(OverFiles, HostColoursOnKeepTheMapsUnderTheOldModeFirst)
{
    FileSpec doc = makedoc(documents, "Colours", {});
    usedoc(s, doc);
    s->settings.openonce = 0;
    s->settings.ousehostcolor = 0;
    // Each entry gets its own red value, 0x100 plus its index, so entry 5 can be recognised later
    // as 0x105.
    for (int i = 0; i < 16; i++)
        s->settings.palette1[i] = RGBColor{uint16_t(0x100 + i), 2, 3};
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    // Item 37 is the host colour check box. The click turns ousehostcolor from 0 to 1, and the
    // maps of mode 0 go to resource 128 while 129 belongs to mode 1.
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
    RGBColor shown;
    // A colour is three 16-bit parts, 6 bytes, so entry 5 starts at byte 30 of the map.
    std::memcpy(&shown, themap + 6 * 5, sizeof shown);
    EXPECT_EQ(shown.red, 0x105);

    // Apply stores the maps under the mode now in force.
    setcolorconfsetitem(22);
    // The flag is only ever or-ed in the loop, so it must be cleared before the second look.
    found129 = false;
    for (const auto& [type, id] : forkresources(doc))
        found129 |= type == rtype("Cmap") && id == 129;
    EXPECT_TRUE(found129);
}

namespace {

// Any alert that comes up is counted and closed.
int alerts = 0;
bool countalert(WindowPtr, int16_t* item, void*)
{
    alerts++;
    *item = 1;
    return true;
}

} // namespace

TEST_F(OverFiles, TheKeypadSwapIsInTheSettingsFileAtOnce)
{
    struct Case {
        const char* what;
        void (*open)();
        void (*setitem)(int16_t);
        WindowPtr* dialog;
        int16_t item;
    } cases[] = {{"VT Keypad", setvtkeyconf, setvtkeyconfsetitem, &kpdial, 11},
                 {"IBM Keypad", setibmkeyconf, setibmkeyconfsetitem, &ibmkpdial, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A known 0 is saved first, so that the 1 read back after the restart can't be a leftover
        // from the previous case.
        globalsettings.keypadswitch = 0;
        ASSERT_EQ(saveglobalconfig(), 0);
        c.open();
        ASSERT_NE(*c.dialog, nullptr);
        alerts = 0;
        // The script must be in place before the click, so that an alert raised by a failed save
        // is counted and answered. It is taken away again straight after.
        setmodaldialogscript(countalert, nullptr);
        c.setitem(c.item);
        setmodaldialogscript(nullptr, nullptr);
        EXPECT_EQ(alerts, 0) << "written without a complaint";
        EXPECT_EQ(globalsettings.keypadswitch, 1);
        // No other item is pressed before the dialog goes, so the swap doesn't depend on a
        // confirming button.
        mdialogdispose(mdialogfind(*c.dialog));
        stop();
        start();
        EXPECT_EQ(globalsettings.keypadswitch, 1) << "read back from the settings file";
        // The session pointers are taken afresh from emdp after the restart, so the next case
        // doesn't use ones from before the stop.
        s = emdp;
        s->kind = kConnShell;
        keydp = s;
    }
}
