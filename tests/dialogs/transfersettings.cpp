// The Transfer and ZModem settings dialogs over a fixture document: what
// they show of the record, what each item stores, Revert, and that the
// changes stay with the session once the dialog is closed.
#include "app/settingsfixture.h"
#include "answer.h"

#include "dialogs/settingsdialogs.h"
#include "dialogs/settingsfamily.h"
#include "platform/files.h"
#include "platform/navigation.h"
#include "platform/resources.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>

#include <string>

using namespace answer;

#include <vector>

namespace {

// Packs four characters with the first in the highest byte, so "BINA" becomes 0x42494E41. The
// casts to uint8_t keep a character above 127 from spreading its sign bit. It reads exactly four
// bytes, so shorter codes must be padded by the caller, as in "ab  ".
uint32_t code(const char* four)
{
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 | uint32_t(uint8_t(four[2])) << 8 |
        uint8_t(four[3]);
}

// Supplies the record the dialogs open on and the calls that open and close them. TearDown
// disposes of whichever dialog a test left open before the base fixture takes the session away.
struct TransferSettingsDialog : SettingsDialogTest {
    void document(SessionSettings& c) override
    {
        c.ZModem = 0;
        c.ZAutoReceive = 0;
        c.autounstuff = 1;
        c.convertnl = 0;
        c.autodownwrap = 1;
        c.ICsuffixtype = 0;
        c.Binary = 1;
        c.BinHex = 0;
        c.BinaryTEXT = 1;
        c.autoupwrap = 1;
        c.autowrapwidth = 72;
        c.ICtypesuffix = 0;
        c.autodecode = 0;
        c.autoentab = 1;
        c.autoentabwidth = 4;
        c.zmtranslate = 1;
        c.textcreator = code("ttxt");
        c.binarycreator = code("quor");
        c.binarytype = code("BINA");
        // Not a whole number of seconds: 450 / 60 is 7.5, which lets the test see how the dialog
        // rounds.
        c.ZTimeout = 450;
        c.ZRetries = 10;
        c.ZPacket = 512;
        c.XModemCRC = 1;
        // With CRC on, this value is shown by item 23. Switching CRC off should bring it to 0,
        // which item 21 shows.
        c.XModem1K = 2;
        c.batch = 1;
        // Deliberately a value with no item of its own, since the nearest choice shown stands for
        // 600 ticks.
        c.XModemtimeout = 450;
        c.ZEscapeCtl = 0;
    }
    void TearDown() override
    {
        // Either pointer may be null, as closing a dialog clears it, so a test that has already
        // closed its window is fine.
        for (WindowPtr w : {szdial, szprotodial})
            if (w)
                if (ModelessDialogRecord* r = mdialogfind(w))
                    mdialogdispose(r);
        SettingsDialogTest::TearDown();
    }
    // Lets the pending events run before handing back the window. The result can be null if the
    // dialog did not open, so callers assert on it first.
    WindowPtr open()
    {
        setzconf();
        settle();
        return szdial;
    }
    WindowPtr openprotocol()
    {
        setzproto();
        settle();
        return szprotodial;
    }
    // A failed ASSERT returns from this helper alone; the test itself carries on.
    void close(WindowPtr d)
    {
        ModelessDialogRecord* r = mdialogfind(d);
        ASSERT_NE(r, nullptr);
        mdialogdispose(r);
    }
};

// Pairs a check box with a pointer to its field, so one loop can compare the same setting in the
// live record and in a saved copy.
struct Box {
    int16_t item;
    uint16_t SessionSettings::*setting;
};
// Lists boxes that stand alone. The protocol radio and the encoding boxes are left out because a
// click on one changes its neighbours, which the loops over this table do not allow for.
const Box transferboxes[] = {
    {13, &SessionSettings::ZAutoReceive}, {14, &SessionSettings::autounstuff},  {15, &SessionSettings::convertnl},
    {16, &SessionSettings::autodownwrap}, {17, &SessionSettings::ICsuffixtype}, {27, &SessionSettings::BinaryTEXT},
    {28, &SessionSettings::autoupwrap},   {30, &SessionSettings::ICtypesuffix}, {33, &SessionSettings::autodecode},
    {36, &SessionSettings::autoentab},    {40, &SessionSettings::zmtranslate},
};

} // namespace

TEST_F(TransferSettingsDialog, ShowsTheRecord)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    // A box shows 1 for whatever nonzero value the field holds, so the setting is reduced to 0 or
    // 1 before comparing.
    for (const Box& b : transferboxes)
        EXPECT_EQ(GetCheck(d, b.item), s->settings.*b.setting ? 1 : 0) << "item " << b.item;
    EXPECT_EQ(GetCheck(d, 6), 1) << "the XMODEM family";
    EXPECT_EQ(GetCheck(d, 7), 0);
    EXPECT_EQ(GetCheck(d, 24), 0);
    // Binary is 1 and BinHex 0 in the record, which is the pair that item 25 stands for.
    EXPECT_EQ(GetCheck(d, 25), 1) << "MacBinary";
    EXPECT_EQ(GetCheck(d, 26), 0);
    EXPECT_EQ(text(d, 19), "ttxt");
    EXPECT_EQ(text(d, 21), "quor");
    EXPECT_EQ(text(d, 23), "BINA");
    EXPECT_EQ(text(d, 29), "72");
    EXPECT_EQ(text(d, 37), "4");
    EXPECT_FALSE(revertactive(d));
}

TEST_F(TransferSettingsDialog, EachItemStoresItsSettingAndRevertPutsThemBack)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    // A full copy, not a reference, so it still holds the starting values after the clicks and can
    // be compared after Revert.
    const SessionSettings before = s->settings;
    for (const Box& b : transferboxes) {
        // Cleared before each click, so the 1 expected below belongs to this box.
        s->confchanged = 0;
        click(d, b.item);
        EXPECT_EQ(s->settings.*b.setting, before.*b.setting ? 0 : 1) << "item " << b.item;
        EXPECT_EQ(GetCheck(d, b.item), s->settings.*b.setting ? 1 : 0) << "item " << b.item;
        EXPECT_EQ(s->confchanged, 1) << "item " << b.item;
    }
    // The protocol radio and the encoding boxes, each a group of its own.
    click(d, 7);
    EXPECT_EQ(s->settings.ZModem, 1);
    EXPECT_EQ(GetCheck(d, 6), 0);
    EXPECT_EQ(GetCheck(d, 7), 1);
    struct Encoding {
        int16_t item;
        uint16_t binary, binhex;
    };
    // The record starts on item 25, and each step moves to a different box. Ending on 26 leaves
    // Binary 0 and BinHex 1, so Revert has something to put back.
    for (const Encoding& e : {Encoding{26, 0, 1}, Encoding{24, 0, 0}, Encoding{25, 1, 0}, Encoding{26, 0, 1}}) {
        click(d, e.item);
        EXPECT_EQ(s->settings.Binary, e.binary) << "item " << e.item;
        EXPECT_EQ(s->settings.BinHex, e.binhex) << "item " << e.item;
        for (int16_t i : {24, 25, 26})
            EXPECT_EQ(GetCheck(d, i), i == e.item ? 1 : 0) << "box " << i << " after " << e.item;
    }
    type(d, 29, "60");
    EXPECT_EQ(s->settings.autowrapwidth, 60);
    type(d, 37, "8");
    EXPECT_EQ(s->settings.autoentabwidth, 8);
    type(d, 19, "ab");
    EXPECT_TRUE(revertactive(d));

    // Item 2 is Revert in this dialog, not Cancel: the window stays open and its controls are read
    // again below.
    click(d, 2);
    for (const Box& b : transferboxes) {
        EXPECT_EQ(s->settings.*b.setting, before.*b.setting) << "item " << b.item;
        EXPECT_EQ(GetCheck(d, b.item), before.*b.setting ? 1 : 0) << "item " << b.item;
    }
    EXPECT_EQ(s->settings.ZModem, before.ZModem);
    EXPECT_EQ(GetCheck(d, 6), 1);
    EXPECT_EQ(s->settings.Binary, 1);
    EXPECT_EQ(s->settings.BinHex, 0);
    EXPECT_EQ(GetCheck(d, 25), 1);
    EXPECT_EQ(s->settings.autowrapwidth, 72);
    EXPECT_EQ(text(d, 29), "72");
    EXPECT_EQ(s->settings.autoentabwidth, 4);
    // Revert restores the boxes, the radio and the numbers but not the codes, so this is still the
    // typed "ab" with two blanks and not the "ttxt" of the record.
    EXPECT_EQ(s->settings.textcreator, code("ab  ")) << "the codes keep their values";
    EXPECT_TRUE(revertactive(d)) << "Revert stays active";
}

// A code is four characters: what is typed is padded with blanks, and the
// field shows the code it stands for while typing goes on.
TEST_F(TransferSettingsDialog, ACodeFieldShowsItsFourCharactersAsTyped)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    struct Case {
        int16_t item;
        uint32_t SessionSettings::*setting;
        std::string keys;
        const char* stored;
    };
    // Typing replaces the old code: "ab" after "a" gives "ab  ". Short input is filled with blanks
    // to four characters, and "abcdef" is cut to "abcd".
    const Case cases[] = {
        {19, &SessionSettings::textcreator, "a", "a   "},     {19, &SessionSettings::textcreator, "ab", "ab  "},
        {21, &SessionSettings::binarycreator, "xyz", "xyz "}, {23, &SessionSettings::binarytype, "abcd", "abcd"},
        {23, &SessionSettings::binarytype, "abcdef", "abcd"},
    };
    for (const Case& c : cases) {
        s->confchanged = 0;
        type(d, c.item, c.keys);
        EXPECT_EQ(s->settings.*c.setting, code(c.stored)) << c.keys;
        EXPECT_EQ(text(d, c.item), c.stored) << c.keys;
        EXPECT_EQ(s->confchanged, 1);
        EXPECT_TRUE(revertactive(d));
    }
}

TEST_F(TransferSettingsDialog, ClosingKeepsTheChanges)
{
    WindowPtr d = open();
    ASSERT_NE(d, nullptr);
    click(d, 15);
    click(d, 26);
    type(d, 21, "kept");
    close(d);
    EXPECT_EQ(szdial, nullptr);
    EXPECT_EQ(s->settings.convertnl, 1);
    EXPECT_EQ(s->settings.BinHex, 1);
    EXPECT_EQ(s->settings.binarycreator, code("kept"));
    // The earlier pointer is dead after close(), so d takes the new window, whose controls are
    // filled from the session's changed settings.
    d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetCheck(d, 15), 1);
    EXPECT_EQ(GetCheck(d, 26), 1);
    EXPECT_EQ(text(d, 21), "kept");
    EXPECT_FALSE(revertactive(d)) << "reopening takes fresh originals";
}

TEST_F(TransferSettingsDialog, TheZModemDialogShowsStoresAndReverts)
{
    WindowPtr d = openprotocol();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, 5), "7") << "450 ticks in whole seconds";
    EXPECT_EQ(text(d, 6), "10");
    EXPECT_EQ(text(d, 8), "512");
    EXPECT_EQ(GetCheck(d, 20), 1);
    EXPECT_EQ(GetCheck(d, 23), 1) << "1K blocks after C and K";
    EXPECT_EQ(GetCheck(d, 25), 1) << "YMODEM batch";
    EXPECT_EQ(GetCheck(d, 28), 1) << "450 ticks shows the 600-tick item";
    EXPECT_FALSE(revertactive(d));

    // Numbers are refused with a beep until they enter the range.
    struct Number {
        int16_t item;
        std::string keys;
        uint32_t SessionSettings::*setting;
        uint32_t stored;
        int beeps;
    };
    // The range is tested after each key. For "1024" the values 1, 10 and 102 are refused, giving
    // three beeps, and 1024 is stored. "2" is refused and leaves the old 10, while "3" is
    // accepted. Seconds are stored as ticks, so "20" gives 20 * 60 = 1200.
    const Number numbers[] = {
        {8, "1024", &SessionSettings::ZPacket, 1024, 3},
        {6, "2", &SessionSettings::ZRetries, 10, 1},
        {6, "3", &SessionSettings::ZRetries, 3, 0},
        {5, "20", &SessionSettings::ZTimeout, 1200, 0},
    };
    for (const Number& n : numbers) {
        // The count runs on from earlier beeps, so the difference is what this field caused.
        const int32_t beeps = beepcount();
        type(d, n.item, n.keys);
        EXPECT_EQ(s->settings.*n.setting, n.stored) << "item " << n.item << " after " << n.keys;
        EXPECT_EQ(beepcount() - beeps, n.beeps) << "item " << n.item << " after " << n.keys;
    }
    // The item already looked chosen while the record held 450. Clicking it stores the 600 ticks
    // it stands for.
    click(d, 28);
    EXPECT_EQ(s->settings.XModemtimeout, 600u);
    click(d, 26);
    EXPECT_EQ(s->settings.batch, 2);
    click(d, 4);
    EXPECT_EQ(s->settings.ZEscapeCtl, 1);
    // CRC off: 128-byte blocks, and the block group greyed.
    click(d, 20);
    EXPECT_EQ(s->settings.XModemCRC, 0);
    EXPECT_EQ(s->settings.XModem1K, 0);
    EXPECT_EQ(GetCheck(d, 21), 1);
    for (int16_t i : {21, 22, 23})
        EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(d, i)), kControlInactive) << "item " << i;
    // Checked before the click on item 2, which is Revert here as in the Transfer dialog.
    EXPECT_TRUE(revertactive(d));

    click(d, 2);
    EXPECT_EQ(s->settings.ZPacket, 512u);
    EXPECT_EQ(s->settings.ZRetries, 10u);
    EXPECT_EQ(s->settings.ZTimeout, 450u);
    EXPECT_EQ(s->settings.XModemCRC, 1);
    EXPECT_EQ(s->settings.XModem1K, 2);
    EXPECT_EQ(s->settings.batch, 1);
    // The restored values are applied through the controls, which know only four timeouts.
    EXPECT_EQ(s->settings.XModemtimeout, 600u);
    EXPECT_EQ(s->settings.ZEscapeCtl, 0);
    EXPECT_EQ(text(d, 8), "512");
    EXPECT_EQ(GetCheck(d, 23), 1);
    // Restoring the CRC setting must also wake the block group that was greyed when CRC went off.
    EXPECT_NE(getcontrolhilite(getdialogitemcontrol(d, 23)), kControlInactive);
}

namespace {

// Answers a folder chooser: the folder's path typed and accepted, or Cancel when empty.
std::string folderanswer;
// Unlike the key file script, this one leaves its answer in place, so the same reply is given
// until the test changes it. An empty answer rejects the dialog, as Cancel would.
void folderscript(void* qdialog, void*)
{
    auto* dlg = static_cast<QFileDialog*>(qdialog);
    if (folderanswer.empty()) {
        dlg->reject();
        return;
    }
    auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
    auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox");
    // The children are looked up by the names Qt gives them; if either is absent the chooser is
    // left as it is.
    if (!edit || !box)
        return;
    edit->setText(QString::fromStdString(folderanswer));
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            b->click();
}

} // namespace

TEST_F(TransferSettingsDialog, TheTransferFolderTakesAChosenFolderAndCancelKeepsTheOld)
{
    testpeers::TempDir chosen;
    void* navarg = nullptr;
    NavScript navwas = getnavscript(&navarg);
    setnavscript(folderscript, nullptr);
    const int32_t before = s->settings.downdirid;

    folderanswer.clear(); // Cancel
    int alerts = 0;
    {
        // An alert should not appear here. If one did, this act would count it and close it, so
        // the test would fail on the count instead of waiting.
        Answers a({[&](WindowPtr d) {
            alerts++;
            // Qualified because it builds an act to be run on a window, whereas the click(d, item)
            // used in the tests above acts at once.
            answer::click(1)(d);
        }});
        EXPECT_FALSE(choosedownloadfolder(s));
    }
    EXPECT_EQ(alerts, 0) << "a cancelled chooser raised an alert";
    EXPECT_EQ(s->settings.downdirid, before);

    folderanswer = chosen.path;
    EXPECT_TRUE(choosedownloadfolder(s));
    // The setting holds a folder ID, not a path, so the chosen path is turned into its ID for the
    // comparison.
    EXPECT_EQ(s->settings.downdirid, folderidforpath(chosen.path)) << "the chosen folder was not taken";
    // Puts back the script together with its argument, both saved at the start.
    setnavscript(navwas, navarg);
}
