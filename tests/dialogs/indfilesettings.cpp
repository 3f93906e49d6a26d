// The IND$FILE settings dialog over a fixture document: the radio groups,
// the number fields (an empty one stores 0), Revert, and the command name
// written into the document on every key.
#include "answer.h"
#include "app/settingsfixture.h"

#include "config/sessionconfig.h"
#include "dialogs/settingsdialogs.h"
#include "dialogs/settingsfamily.h"

namespace {

struct IndFileSettingsDialog : SettingsDialogTest {
    // Sets the values the dialog opens with, which are also the ones Revert must bring back in the
    // tests below.
    void document(SessionSettings& c) override
    {
        c.vm_flag = 2;
        c.recfm = 1;
        c.units = 0;
        c.lrecl = 80;
        c.blksize = 0;
        c.primespace = 0;
        c.secondspace = 0;
    }
    // Opens the dialog and lets pending work finish before handing out the global indfiledial. The
    // tests stop at once if it is null.
    WindowPtr open()
    {
        setindfileconf();
        settle();
        return indfiledial;
    }
};

TEST_F(IndFileSettingsDialog, RadioGroupsSetTheirSettingAndRevertPutsThemBack)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    // Each radio item is the first of its group plus the stored value: system 2 is item 6 + 2 = 8,
    // format 1 is 11 + 1 = 12, and units 0 is 21 + 0 = 21.
    EXPECT_EQ(GetCheck(d, 8), 1);
    EXPECT_EQ(GetCheck(d, 12), 1);
    EXPECT_EQ(GetCheck(d, 21), 1);
    EXPECT_FALSE(revertactive(d));
    struct Case {
        int16_t item;
        uint16_t SessionSettings::*setting;
        uint16_t value;
        std::vector<int16_t> group;
    };
    // The order matters, since each click builds on the one before. The system has left CMS by the
    // time item 14 picks the undefined format; on CMS that click would be refused.
    const Case cases[] = {
        {6, &SessionSettings::vm_flag, 0, {6, 7, 8}},       {7, &SessionSettings::vm_flag, 1, {6, 7, 8}},
        {14, &SessionSettings::recfm, 3, {11, 12, 13, 14}}, {11, &SessionSettings::recfm, 0, {11, 12, 13, 14}},
        {23, &SessionSettings::units, 2, {21, 22, 23, 24}}, {24, &SessionSettings::units, 3, {21, 22, 23, 24}},
    };
    for (const Case& c : cases) {
        // Cleared before each click, so that the 1 checked below comes from this click and not
        // from an earlier one.
        s->confchanged = 0;
        click(d, c.item);
        EXPECT_EQ(s->settings.*c.setting, c.value) << "item " << c.item;
        for (int16_t i : c.group)
            EXPECT_EQ(GetCheck(d, i), i == c.item ? 1 : 0) << "item " << i << " after " << c.item;
        EXPECT_TRUE(revertactive(d));
        EXPECT_EQ(s->confchanged, 1);
    }
    // Item 2 is Revert. One click must undo the changes in all three groups, back to the values
    // from document().
    click(d, 2);
    EXPECT_EQ(s->settings.vm_flag, 2);
    EXPECT_EQ(s->settings.recfm, 1);
    EXPECT_EQ(s->settings.units, 0);
    EXPECT_EQ(GetCheck(d, 8), 1);
    EXPECT_EQ(GetCheck(d, 12), 1);
    EXPECT_FALSE(revertactive(d));
}

// CMS's options have no letter for an undefined record format: the dialog
// refuses that pair, whichever of the two is chosen second, and says why.
TEST_F(IndFileSettingsDialog, CmsWithAnUndefinedRecordFormatIsRefused)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* what;
        uint16_t system, recfm; // before the click
        int16_t item;
        bool refused;
    };
    const Case cases[] = {
        {"Undefined on CMS", 2, 1, 14, true},   {"CMS with Undefined", 0, 3, 8, true},
        {"Undefined on TSO", 0, 1, 14, false},  {"Undefined with no file options", 1, 0, 14, false},
        {"TSO with Undefined", 2, 0, 6, false}, {"Fixed on CMS", 2, 3 /* from an older document */, 12, false},
        {"CMS with Variable", 1, 2, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting pair is written straight into the settings, past the dialog and its
        // refusal, so the update call is needed to make the radios follow before the click.
        s->settings.vm_flag = c.system;
        s->settings.recfm = c.recfm;
        setindfileconfupdate();
        std::string shown;
        // An answer is ready for every row, even where no alert is expected; there the count of
        // dialogs shown must stay 0.
        answer::Answers a({[&](WindowPtr alert) {
            shown = answer::itemtext(alert, 2);
            answer::returnkey()(alert);
        }});
        s->confchanged = 0;
        click(d, c.item);
        EXPECT_EQ(a.shown(), c.refused ? 1u : 0u);
        // Works out the pair expected after an accepted click. The item changes one setting and
        // the other keeps its starting value: item 14 gives format 14 - 11 = 3, item 8 gives
        // system 8 - 6 = 2.
        const uint16_t system = c.item <= 8 ? uint16_t(c.item - 6) : c.system;
        const uint16_t recfm = c.item >= 11 ? uint16_t(c.item - 11) : c.recfm;
        // A refusal must leave no trace: both settings as before and the document not marked as
        // changed.
        if (c.refused) {
            EXPECT_NE(shown.find("CMS files have no undefined record format"), std::string::npos) << shown;
            EXPECT_EQ(s->settings.vm_flag, c.system);
            EXPECT_EQ(s->settings.recfm, c.recfm);
            EXPECT_EQ(s->confchanged, 0);
        } else {
            EXPECT_EQ(s->settings.vm_flag, system);
            EXPECT_EQ(s->settings.recfm, recfm);
        }
        // The radios show what is stored.
        EXPECT_EQ(GetCheck(d, int16_t(6 + s->settings.vm_flag)), 1);
        EXPECT_EQ(GetCheck(d, int16_t(11 + s->settings.recfm)), 1);
        // The item clicked must not stay lit after a refusal, although it was the one pressed.
        EXPECT_EQ(GetCheck(d, c.item), c.refused ? 0 : 1);
    }
}

TEST_F(IndFileSettingsDialog, NumberFieldsStoreWhatIsTypedAndAnEmptyFieldZero)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, 16), "80");
    EXPECT_EQ(text(d, 18), "0");
    struct Case {
        int16_t item;
        std::string keys;
        uint32_t SessionSettings::*setting;
        uint32_t stored;
    };
    // Item 18 comes twice: the second entry must replace 6233, not add to it. Its value is the
    // largest that 32 bits hold, so it would not survive a signed conversion on the way.
    const Case cases[] = {
        {16, "255", &SessionSettings::lrecl, 255},
        {18, "6233", &SessionSettings::blksize, 6233},
        {26, "10", &SessionSettings::primespace, 10},
        {28, "5", &SessionSettings::secondspace, 5},
        {18, "4294967295", &SessionSettings::blksize, 4294967295u},
    };
    for (const Case& c : cases) {
        type(d, c.item, c.keys);
        EXPECT_EQ(s->settings.*c.setting, c.stored) << "item " << c.item;
    }
    // The range reaches past the end of the short text to take in the whole field, so a single
    // backspace empties it.
    selectdialogitemtext(d, 16, 0, 1000);
    backspaces(d, 1);
    EXPECT_EQ(s->settings.lrecl, 0u) << "a cleared record length is 0";
    EXPECT_TRUE(revertactive(d));
    // Revert goes back to the values at opening, 80 and 0, not to those before the last key.
    click(d, 2);
    EXPECT_EQ(s->settings.lrecl, 80u);
    EXPECT_EQ(s->settings.blksize, 0u);
    EXPECT_EQ(text(d, 16), "80");
}

TEST_F(IndFileSettingsDialog, TheCommandNameIsWrittenToTheDocumentOnEveryKey)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    type(d, 5, "xfer");
    uint8_t name[256];
    // getstrres takes no document argument, so the session is made current first.
    getcontext(s);
    ASSERT_EQ(getstrres(name, 132, 1), 1);
    // The name is a Pascal string: name[0] holds the length, 4 for "xfer", and the letters start
    // at name + 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "xfer");
    EXPECT_FALSE(revertactive(d)) << "the name is not a setting Revert puts back";
    // Shown again when the dialog opens anew.
    mdialogdispose(mdialogfind(indfiledial));
    // The old dialog has been disposed of, so the text checked next comes from the stored name and
    // not from a field that was still open.
    d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, 5), "xfer");
}

} // namespace
