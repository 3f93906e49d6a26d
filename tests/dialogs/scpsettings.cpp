// The SCP settings dialog over a session document: the template shown by the
// rcp choice, the flags, the mode boxes read from and written to the
// document's resources, the custom command written as it is typed.
#include "app/settingsfixture.h"

#include "dialogs/settingsdialogs.h"
#include "platform/controls.h"
#include "config/sessionconfig.h"
#include "transfer/scp.h"
#include "transfer/transfer.h"
#include "transfer/transferdialogs.h"

namespace {

// Tests two dialogs: the SCP settings, whose modes and custom command live in string resources of
// the session's document, and the transfer dialog, whose choices go into the session's scp
// request. resource() and boxes() turn the stored and the shown state into strings that can be
// compared. Both dialogs are found through globals, and TearDown() disposes of whichever is still
// open before the base fixture goes.
struct ScpSettingsDialog : SettingsDialogTest {
    void TearDown() override
    {
        for (WindowPtr w : {scpconfdial, scpdial})
            if (w)
                if (ModelessDialogRecord* r = mdialogfind(w))
                    mdialogdispose(r);
        SettingsDialogTest::TearDown();
    }
    std::string resource(int16_t id)
    {
        // Selects the session's context before the resource is read. A missing resource gives
        // "(none)", which tells it apart from an empty string.
        getcontext(s);
        uint8_t p[256];
        if (!getstrres(p, id, 1))
            return "(none)";
        return std::string(reinterpret_cast<char*>(p + 1), p[0]);
    }
    // Reads twelve boxes in item order, the highest permission bit first. From item 13, boxes 16
    // and 17 are octal 400 and 200, so 0600 reads 000110000000.
    std::string boxes(int16_t first)
    {
        std::string b;
        for (int16_t i = first; i < first + 12; i++)
            b += GetCheck(scpconfdial, i) ? '1' : '0';
        return b;
    }
};

TEST_F(ScpSettingsDialog, ModesComeFromTheDocumentOrTheDefaultsAndBoxesWriteThem)
{
    setscpconf();
    settle();
    WindowPtr d = scpconfdial;
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(iswindowvisible(d));
    // The default modes are shown without being written to the document.
    EXPECT_EQ(resource(138), "(none)");
    EXPECT_EQ(text(d, 12), "0600");
    EXPECT_EQ(boxes(13), "000110000000") << "boxes 16 and 17: octal 400 and 200";
    EXPECT_EQ(text(d, 31), "0700");
    EXPECT_EQ(boxes(32), "000111000000");

    // The first box is octal 4000, so 0600 becomes 4600.
    click(d, 13);
    EXPECT_EQ(text(d, 12), "4600");
    EXPECT_EQ(resource(138), "4600");
    EXPECT_FALSE(revertactive(d)) << "a mode box neither activates Revert";
    EXPECT_EQ(s->confchanged, 0) << "nor marks the session";
    // Item 43 is the twelfth box from 32, octal 1, so 0700 becomes 0701.
    click(d, 43);
    EXPECT_EQ(text(d, 31), "0701");
    EXPECT_EQ(resource(139), "0701");

    // Closed and opened again, the boxes show what the document holds.
    mdialogdispose(mdialogfind(d));
    setscpconf();
    settle();
    EXPECT_EQ(boxes(13), "100110000000");
    EXPECT_EQ(boxes(32), "000111000001");
}

TEST_F(ScpSettingsDialog, FlagsTheTemplateAndTheCustomCommand)
{
    setscpconf();
    settle();
    WindowPtr d = scpconfdial;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, 9), scpstr);
    struct Flag {
        int16_t item;
        uint16_t SessionSettings::*setting;
    };
    // The starting values are not assumed: each click must change the setting, and the box must
    // agree with the result.
    for (Flag f : {Flag{10, &SessionSettings::scpaltcommand}, Flag{25, &SessionSettings::scpsendopt1},
                   Flag{44, &SessionSettings::scpsendopt2}, Flag{46, &SessionSettings::scpoption}}) {
        uint16_t was = s->settings.*f.setting;
        click(d, f.item);
        EXPECT_NE(s->settings.*f.setting, was) << f.item;
        EXPECT_EQ(GetCheck(d, f.item) != 0, s->settings.*f.setting != 0) << f.item;
    }
    EXPECT_EQ(text(d, 9), rcpstr) << "the rcp template shows at once";
    EXPECT_TRUE(revertactive(d));

    type(d, 11, "scp %s%s%s%s");
    EXPECT_EQ(resource(137), "scp %s%s%s%s") << "written as it is typed";

    // The shell choice always shows the Bourne-type shell.
    EXPECT_EQ(GetCheck(d, 4), 1);
    click(d, 5);
    EXPECT_EQ(GetCheck(d, 5), 0) << "item 5 cannot be chosen";
    // The refused click must leave the stored shell choice as it was, too.
    EXPECT_EQ(s->settings.csh_flag, 3);
}

std::string buttontitle(WindowPtr d, int16_t item)
{
    uint8_t t[256];
    getcontroltitle(getdialogitemcontrol(d, item), t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

TEST_F(ScpSettingsDialog, TheTransferDialogFollowsTheDirectionAndTheRunningTransfer)
{
    // Shift is held only while scpdialog runs, so that the clicks after it carry no modifier.
    setinputmodifiers(shiftKey);
    ASSERT_EQ(scpdialog(), 0);
    setinputmodifiers(0);
    settle();
    WindowPtr d = scpdial;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetCheck(d, 14), 1) << "opened with Shift: receiving";
    EXPECT_EQ(buttontitle(d, 1), "Get");
    click(d, 13);
    EXPECT_EQ(buttontitle(d, 1), "Put");
    EXPECT_EQ(scprequest(s)->direction, 0);
    EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(d, 15)), kControlInactive) << "no write mode when sending";
    // Opened again with Shift while open: receiving again.
    setinputmodifiers(shiftKey);
    ASSERT_EQ(scpdialog(), 0);
    setinputmodifiers(0);
    EXPECT_EQ(buttontitle(d, 1), "Get");
    // Protect is the state with both append and replace off, so both fields are checked.
    click(d, 17);
    EXPECT_EQ(scprequest(s)->append, 0);
    EXPECT_EQ(scprequest(s)->replace, 0) << "protect";
    click(d, 20);
    EXPECT_EQ(scprequest(s)->ascii, 1);
    EXPECT_EQ(scprequest(s)->automatic, 0);
    click(d, 12);
    EXPECT_EQ(scprequest(s)->recursive, 1);

    // Transfer is a global: scpupdate reads it to disable the button, and it goes back to 0 so
    // that the button can be seen coming back.
    Transfer = 1;
    scpupdate();
    EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(d, 1)), kControlInactive) << "another transfer runs";
    Transfer = 0;
    scpupdate();
    EXPECT_NE(getcontrolhilite(getdialogitemcontrol(d, 1)), kControlInactive);
}

} // namespace
