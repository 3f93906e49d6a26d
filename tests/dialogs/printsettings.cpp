// The Printing settings dialog over a fixture document: each control
// changed through clicks and keys, the stored setting compared, Revert.
#include "app/settingsfixture.h"

#include "config/settingsfile.h"
#include "net/serial.h"
#include "dialogs/settingsdialogs.h"
#include "dialogs/settingsfamily.h"
#include "platform/menus.h"

#include <vector>

namespace {

// Drives the Printing dialog with synthetic clicks and keys, then compares the session's settings,
// the shown controls and a few program-wide globals. document() seeds known values, open() brings
// the dialog up, and TearDown() disposes of it before the base fixture goes. The tests share one
// pattern: clear confchanged, act on an item, look at what was stored, then click item 2, which is
// Revert. Settings outside the session, such as the print port, outlive a test, so the tests that
// change them also put them back.
struct PrintSettingsDialog : SettingsDialogTest {
    void document(SessionSettings& c) override
    {
        // Zeros and a one give the check boxes both starting states. The margin, page length and
        // line number return below as the values Revert must restore.
        c.printall = 0;
        c.vtprintserialaddff = 1;
        c.printcolor = 0;
        c.tprintQDleftmarg = 36;
        c.tprintserialpagelen = 60;
        c.tprintserialnumberline = 57;
        c.fontsize = 9;
    }
    void TearDown() override
    {
        // The dialog may already be gone, so it is disposed of only while its record is still
        // found.
        if (printdial)
            if (ModelessDialogRecord* r = mdialogfind(printdial))
                mdialogdispose(r);
        SettingsDialogTest::TearDown();
    }
    // Returns the global that setprintconf fills in; it is null if no dialog came up, so callers
    // assert on it first.
    WindowPtr open()
    {
        setprintconf();
        settle();
        return printdial;
    }
};

// Pairs a dialog item with a reader that gives its setting as 0 or 1.
struct Check {
    int16_t item;
    std::function<uint32_t(const SessionSettings&)> get;
};
// The field name is pasted into a lambda without captures. Comparing with 0 makes any non-zero
// setting count as ticked, so a stored 2 would still match a ticked box.
#define PCHECK(item, field)                                                   \
    {                                                                         \
        item, [](const SessionSettings& c) { return uint32_t(c.field != 0); } \
    }

// Only boxes that both mark the session changed and activate Revert belong here. Item 12 does
// neither, and items 8, 9, 17 and 36 change globals, so they have tests of their own.
const std::vector<Check> checks = {
    PCHECK(4, printall),    PCHECK(5, vtprintserialaddff), PCHECK(6, vtprintextent),
    PCHECK(7, printserial), PCHECK(13, printaddpage),      PCHECK(14, vtprintaddlf),
    PCHECK(15, printcolor), PCHECK(16, vtprintprompt),     PCHECK(38, vtprinteject),
};

} // namespace

TEST_F(PrintSettingsDialog, EveryCheckBoxFlipsItsSettingAndRevertPutsThemBack)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    SessionSettings before = s->settings;
    EXPECT_FALSE(revertactive(d));
    for (const Check& k : checks) {
        EXPECT_EQ(uint32_t(GetCheck(d, k.item) != 0), k.get(s->settings)) << "item " << k.item << " as opened";
        uint32_t was = k.get(s->settings);
        // Cleared on each pass, so that every item has to set the mark by itself.
        s->confchanged = 0;
        click(d, k.item);
        // Item 5 starts at 1 and must become 0; item 4 starts at 0 and must become 1.
        EXPECT_EQ(k.get(s->settings), was ? 0u : 1u) << "item " << k.item << " flips its setting";
        EXPECT_EQ(uint32_t(GetCheck(d, k.item) != 0), k.get(s->settings)) << "item " << k.item;
        EXPECT_EQ(s->confchanged, 1) << "item " << k.item << " marks the session changed";
        EXPECT_TRUE(revertactive(d));
    }
    // One click on Revert has to undo all the flips made in the loop.
    click(d, 2);
    for (const Check& k : checks) {
        EXPECT_EQ(k.get(s->settings), k.get(before)) << "Revert puts item " << k.item << " back";
        EXPECT_EQ(uint32_t(GetCheck(d, k.item) != 0), k.get(before)) << "item " << k.item << " after Revert";
    }
    EXPECT_FALSE(revertactive(d));
}

TEST_F(PrintSettingsDialog, NumberFieldsStoreCheckedValuesWithoutMarkingTheSession)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, 18), "36");
    EXPECT_EQ(text(d, 30), "60");
    // `stored` is what the setting must hold after the typing, which differs from `keys` where the
    // entry is refused.
    struct Case {
        int16_t item;
        std::string keys;
        uint16_t SessionSettings::*setting;
        uint16_t stored;
    };
    // The rows run in order on one open dialog, so a refused entry shows the value left by an
    // earlier row or by document(). Typing 10000 is stored key by key as 1, 10, 100 and 1000; the
    // fifth key goes past 9999, so 1000 stays, and the 0 in the next row leaves it there too.
    const Case cases[] = {
        {18, "36", &SessionSettings::tprintQDleftmarg, 36}, // equal to the original: Revert still comes on
        {20, "50", &SessionSettings::tprintQDtopmarg, 50},
        {22, "0", &SessionSettings::tprintQDbottommarg, 0},
        {24, "18", &SessionSettings::tprintQDrightmarg, 18},
        {26, "4", &SessionSettings::tprintserialleftmarg, 4},
        {28, "2", &SessionSettings::tprintserialtopmarg, 2},
        {30, "0", &SessionSettings::tprintserialpagelen, 60}, // a page of no lines is refused
        {30, "66", &SessionSettings::tprintserialpagelen, 66},
        {32, "10000", &SessionSettings::tprintserialnumberline, 1000}, // past 9999: the last good value stays
        {32, "0", &SessionSettings::tprintserialnumberline, 1000},
    };
    bool first = true;
    for (const Case& c : cases) {
        s->confchanged = 0;
        type(d, c.item, c.keys);
        EXPECT_EQ(s->settings.*c.setting, c.stored) << "item " << c.item << " after " << c.keys;
        EXPECT_EQ(s->confchanged, 0) << "item " << c.item << " leaves the session unmarked";
        // Only the first row can show this, since Revert is already active for the later ones.
        if (first) {
            EXPECT_TRUE(revertactive(d)) << "a margin equal to its original activates Revert";
        }
        first = false;
    }
    click(d, 2);
    EXPECT_EQ(s->settings.tprintQDleftmarg, 36);
    // document() does not set the top margin, so 72 is what the session held without it.
    EXPECT_EQ(s->settings.tprintQDtopmarg, 72);
    EXPECT_EQ(s->settings.tprintserialpagelen, 60);
    EXPECT_EQ(s->settings.tprintserialnumberline, 57);
    EXPECT_EQ(text(d, 30), "60");
    EXPECT_EQ(text(d, 32), "57");
    EXPECT_FALSE(revertactive(d));
}

TEST_F(PrintSettingsDialog, SessionCourierIsSavedAtOnceWithoutRevert)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    // document() leaves this setting alone, so the expected value is worked out from what is
    // found.
    uint16_t was = s->settings.oscourierprint;
    s->confchanged = 0;
    click(d, 12);
    EXPECT_EQ(s->settings.oscourierprint, was ? 0 : 1);
    EXPECT_EQ(GetCheck(d, 12) != 0, s->settings.oscourierprint != 0);
    EXPECT_FALSE(revertactive(d)) << "item 12 leaves Revert as it was";
    EXPECT_EQ(s->confchanged, 0);
}

TEST_F(PrintSettingsDialog, GlobalOptionsAndThePrintPortRevert)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    // These are globals rather than session settings, so their starting values are kept to compute
    // the expected results and to check Revert.
    const uint16_t serial = printserialdefault, courier = globalsettings.courierprint, port = printport.usebport;
    EXPECT_EQ(GetCheck(d, 8) != 0, port == 0);
    EXPECT_EQ(GetCheck(d, 9) != 0, port == 1);
    struct Case {
        int16_t item;
        std::function<uint16_t()> get;
        uint16_t after;
    };
    // The port goes to 1, 0 and 1 again, so the pair is seen switching both ways whichever port
    // was chosen at the start.
    const Case cases[] = {
        {17, [] { return printserialdefault; }, uint16_t(serial ? 0 : 1)},
        {36, [] { return globalsettings.courierprint; }, uint16_t(courier ? 0 : 1)},
        {9, [] { return printport.usebport; }, 1},
        {8, [] { return printport.usebport; }, 0},
        {9, [] { return printport.usebport; }, 1},
    };
    for (const Case& c : cases) {
        click(d, c.item);
        EXPECT_EQ(c.get(), c.after) << "item " << c.item;
        EXPECT_TRUE(revertactive(d));
    }
    EXPECT_EQ(GetCheck(d, 9), 1);
    EXPECT_EQ(GetCheck(d, 8), 0);
    click(d, 2);
    EXPECT_EQ(printserialdefault, serial);
    EXPECT_EQ(globalsettings.courierprint, courier);
    EXPECT_EQ(printport.usebport, port);
    EXPECT_EQ(GetCheck(d, 8) != 0, port == 0);
    EXPECT_FALSE(revertactive(d));
}

TEST_F(PrintSettingsDialog, SizePopUpsShowAndSetTheSizes)
{
    // Set before the dialog opens, so that the pop-up has to find the item for 12 by itself.
    s->settings.printfontsize = 12;
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    ControlHandle screen = getdialogitemcontrol(d, 46), print = getdialogitemcontrol(d, 42);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(print, nullptr);
    // Reads the menu item that the control's value selects, as a Pascal string with its length in
    // t[0]. Leading spaces are dropped, so the item must hold something besides spaces.
    auto shown = [](ControlHandle c) {
        Str255 t;
        getmenuitemtext(getmenuhandle(getcontrolmenu(c)), int16_t(getcontrolvalue(c)), t);
        std::string v(reinterpret_cast<char*>(t + 1), t[0]);
        return v.substr(v.find_first_not_of(' '));
    };
    EXPECT_EQ(shown(screen), "9") << "a size of 9 finds its item";
    EXPECT_EQ(shown(print), "12");
    // Picking 14 in the print size pop-up leaves the screen size alone.
    MenuHandle m = getmenuhandle(getcontrolmenu(print));
    // Menu items count from 1. Without an exact match the control keeps its value and the check
    // for 14 fails.
    for (int16_t i = 1; i <= countmenuitems(m); i++) {
        Str255 t;
        getmenuitemtext(m, i, t);
        if (std::string(reinterpret_cast<char*>(t + 1), t[0]) == "14")
            setcontrolvalue(print, i);
    }
    // setcontrolvalue only moves the control; this call makes the dialog take the choice over into
    // the settings.
    setprintconfsetitem(42);
    EXPECT_EQ(s->settings.printfontsize, 14);
    EXPECT_EQ(s->settings.fontsize, 9);
    setprintconfupdate();
    EXPECT_EQ(shown(print), "14");
    EXPECT_EQ(shown(screen), "9");
}

// What the dialog changes reaches the running session at once: its serial
// printing and the print extent; the print port comes back from the settings file.
TEST_F(PrintSettingsDialog, ChoicesReachTheRunningSession)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    // The running session has its own copy of the flag, brought into line first so that one click
    // must flip both.
    s->printserial = uint8_t(s->settings.printserial != 0);
    const uint8_t serial = s->printserial;
    click(d, 7);
    EXPECT_EQ(s->printserial, serial ? 0 : 1) << "the session prints where the box says";
    // Starts at 0 whatever the setting is. With an extent of 0 the click must raise it to 1, and
    // Revert must bring it back to 0.
    s->term.printfullscreen = 0;
    const uint16_t extent = s->settings.vtprintextent;
    click(d, 6);
    EXPECT_EQ(s->term.printfullscreen, extent ? 0 : 1);
    click(d, 2);
    EXPECT_EQ(s->printserial, serial) << "Revert puts the session's printer back";
    EXPECT_EQ(s->term.printfullscreen, extent ? 1 : 0);

    const uint16_t port = printport.usebport;
    click(d, port ? 8 : 9);
    // With the old port back in memory, only the value read from the file can make the check below
    // pass.
    printport.usebport = port; // as a fresh start would have it, before the file is read
    ASSERT_EQ(opensettings(), 0);
    getglobalconf();
    closesettings();
    EXPECT_EQ(printport.usebport, port ? 0 : 1) << "the print port is kept in the settings file";
    // Chooses the original port again, so the change does not outlive the test.
    click(d, port ? 9 : 8);
}
