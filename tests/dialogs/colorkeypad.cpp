// The Color, VT Keypad and IBM Keypad settings dialogs opened for a session:
// each control changed, the session's settings compared with what the
// control shows, and Revert putting the originals back.
#include "answer.h"

#include "config/fonts.h"
#include "config/globalconfig.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/colorsettings.h"
#include "dialogs/dialogs.h"
#include "dialogs/keypadsettings.h"
#include "menus/menus.h"
#include "platform/colorpicker.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace answer;

namespace {

// Opens the colour and keypad settings dialogs on a session and drives them through their set-item
// functions, as if the controls had been clicked. Several tests write settings straight into s,
// call the dialog's update function so that the controls and the working map follow, and then
// compare both sides. Dialogs, session and global settings are reached through globals, so SetUp
// saves the settings and TearDown puts them back. The colour picker is answered by pickerscript.
// Inside these tests active means the fixture's check of an item, not the script accessor of the
// answer namespace.
struct Family : AppResources {
    SessionRecord* s = nullptr;
    GlobalSettings savedglobals;
    void SetUp() override
    {
        AppResources::SetUp();
        ASSERT_EQ(md_init(), 0);
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        s->kind = kConnShell;
        keydp = s;
        savedglobals = globalsettings;
        myEvent.what = mouseDown;
        myEvent.modifiers = 0;
    }
    void TearDown() override
    {
        // A pointer is null when its dialog is not open. The open ones are disposed before
        // releaseconn, because they work on the session it releases.
        for (WindowPtr* d : {&cmdial, &kpdial, &ibmkpdial})
            if (*d)
                mdialogdispose(mdialogfind(*d));
        setcolorpickerscript(nullptr, nullptr);
        globalsettings = savedglobals;
        keydp = nullptr;
        releaseconn(s, 0);
        AppResources::TearDown();
    }
    bool active(WindowPtr d, int16_t item)
    {
        return getcontrolhilite(getdialogitemcontrol(d, item)) != kControlInactive;
    }
};

// A check box of a session flag: what the click stores is what the box shows,
// and Revert puts the original back.
struct FlagRow {
    const char* what;
    int16_t item;
    // Returns a reference so that one accessor reads the live field before the click, after it and
    // after Revert. The rows' lambdas need the written return type: without it they would yield a
    // copy, which cannot become a uint16_t&.
    std::function<uint16_t&(SessionRecord*)> field;
};

// The dialog must be open already, and item 2 must be its Revert button. For a flag that is 0 the
// box goes 0, 1, 0: as found, clicked, reverted. Since a row ends with its original value, the
// rows do not affect one another, and the dialog stays open for the caller.
void checkflags(SessionRecord* s, WindowPtr* dialog, void (*setitem)(int16_t), const std::vector<FlagRow>& rows)
{
    for (const FlagRow& r : rows) {
        SCOPED_TRACE(r.what);
        WindowPtr d = *dialog;
        uint16_t was = r.field(s);
        s->confchanged = 0;
        EXPECT_EQ(GetCheck(d, r.item), int16_t(was != 0)) << "the box shows the setting";
        setitem(r.item);
        EXPECT_NE(r.field(s), was);
        EXPECT_EQ(GetCheck(d, r.item), int16_t(r.field(s) != 0));
        EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(d, 2)), 0) << "Revert is active";
        EXPECT_EQ(s->confchanged, 1);
        setitem(2);
        EXPECT_EQ(r.field(s), was) << "Revert";
        EXPECT_EQ(GetCheck(d, r.item), int16_t(was != 0));
        EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(d, 2)), kControlInactive) << "Revert greyed";
    }
}

RGBColor chosen = {0x1234, 0x5656, 0x9A9A};
std::string pickertitle;
RGBColor pickerstart;
bool cancelpicker = false;

void pickerscript(void* dlg, void*)
{
    pickertitle = colorpickertitle(dlg);
    pickerstart = colorpickercurrent(dlg);
    if (cancelpicker)
        colorpickercancel(dlg);
    else
        colorpickerchoose(dlg, &chosen);
}

// Compares only the high byte of each channel: 0x1234 equals 0x1212, so a colour that passed
// through eight bits a channel still matches.
bool same(const RGBColor& a, const RGBColor& b)
{
    return (a.red >> 8) == (b.red >> 8) && (a.green >> 8) == (b.green >> 8) && (a.blue >> 8) == (b.blue >> 8);
}

} // namespace

TEST_F(Family, ColorFlagsStoreWhatTheBoxesShowAndRevert)
{
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    checkflags(
        s, &cmdial, setcolorconfsetitem,
        {{"colour", 4, [](SessionRecord* x) -> uint16_t& { return x->settings.ocolor; }},
         {"host colours", 37, [](SessionRecord* x) -> uint16_t& { return x->settings.ousehostcolor; }},
         {"user background", 39, [](SessionRecord* x) -> uint16_t& { return x->settings.ousehostcoloruserback; }},
         {"background erase", 40, [](SessionRecord* x) -> uint16_t& { return x->settings.obcemode; }},
         {"sixteen colours", 41, [](SessionRecord* x) -> uint16_t& { return x->settings.ovt16color; }}});
    setcolorconfsetitem(41);
    EXPECT_EQ(s->term.colour16, 1) << "the window draws with sixteen colours at once";
    setcolorconfsetitem(2);
    EXPECT_EQ(s->term.colour16, 0);
}

TEST_F(Family, ColorViewRule)
{
    struct Case {
        uint16_t ibm, host, second;
        bool secondactive;
        int16_t offset;
        const char* label;
        bool showssecond;
        uint16_t under;
        const char* firstname;
    } cases[] = {
        {1, 1, 0, false, 32, "Host colours", false, 0, "Default"},
        {1, 0, 1, false, 8, "3270 field colours", false, 0, "Unprotected normal"},
        {0, 1, 1, true, 24, "Bright host colours", true, 0, "Bright black"},
        {0, 1, 0, true, 16, "Host colours", false, 0, "Black"},
        {0, 0, 1, true, 0, "Attribute colours", true, 1, "Normal underline"},
        {0, 0, 0, true, 0, "Attribute colours", false, 0, "Normal"},
    };
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    // The red channel marks the source: 0 to 15 for the first palette, 100 to 115 for the second,
    // so the first entry of the working map tells which one was copied.
    for (int i = 0; i < 16; i++) {
        s->settings.palette1[i] = RGBColor{uint16_t(i), 0, 0};
        s->settings.palette2[i] = RGBColor{uint16_t(100 + i), 0, 0};
    }
    // The box for the second map counts only while it is active: in the row 1, 0, 1 it is checked,
    // yet 3270 mode keeps the first map, at offset 8. Outside 3270 mode host colours use offsets
    // 16 and 24 and attribute colours 0, and the underline comes only with attribute colours and
    // the second map.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ibm << c.host << c.second);
        s->ibm3270mode = c.ibm;
        s->settings.ousehostcolor = c.host;
        SetCheck(cmdial, 26, int16_t(c.second));
        setcolorconfupdate();
        EXPECT_EQ(active(cmdial, 26), c.secondactive);
        EXPECT_EQ(ibmoffset, c.offset);
        EXPECT_EQ(itemtext(cmdial, 25), c.label);
        EXPECT_EQ(colorshowingsecond(), c.showssecond);
        EXPECT_EQ(underlined, c.under);
        RGBColor first;
        std::memcpy(&first, themap, sizeof first);
        EXPECT_EQ(first.red, c.showssecond ? 100 : 0) << "the working map is the shown one";
        std::string sample = itemtext(cmdial, 27);
        EXPECT_EQ(sample.size(), 28u) << "padded to 28";
        EXPECT_EQ(sample.substr(0, std::strlen(c.firstname) + 1), std::string(c.firstname) + " ");
        EXPECT_EQ(sample.find(" underline") != std::string::npos, c.under != 0);
    }
    s->ibm3270mode = 0;
}

TEST_F(Family, EveryHostColoursSampleNameCanBeRead)
{
    // Host colours are drawn on the dialog's own light background: the
    // White sample's name must still show, as must Black's.
    s->ibm3270mode = 0;
    s->settings.ousehostcolor = 1;
    s->settings.ousehostcoloruserback = 0;
    for (int i = 0; i < 16; i++)
        s->settings.palette1[i] = RGBColor{0, 0, 0};
    // Entries come in pairs with the foreground at the even index: colour 7 is entry 14 and colour
    // 6 entry 12. The others are black here.
    s->settings.palette1[2 * 7] = RGBColor{0xFFFF, 0xFFFF, 0xFFFF}; // White
    s->settings.palette1[2 * 6] = RGBColor{0xE000, 0xE000, 0xE000}; // a light grey as Cyan
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    SetCheck(cmdial, 26, 0);
    setcolorconfupdate();
    // Colour k is shown in item 27 + k, so these are items 27, 33 and 34.
    for (int k : {0, 6, 7}) {
        SCOPED_TRACE(k);
        Rect r;
        getdialogitem(cmdial, int16_t(27 + k), nullptr, nullptr, &r);
        GrafPtr port = getwindowport(cmdial);
        // The name's pixels are the sample's colour; some must stand out
        // from the pixels around them, by more than a faint shade.
        int32_t lightest = 0, darkest = 0xFF;
        // Scans the item's whole rectangle and keeps the extremes of the mean of the three
        // channels. Name and ground need not be told apart: one flat shade gives a difference of
        // 0.
        for (int16_t v = r.top; v < r.bottom; v++)
            for (int16_t h = r.left; h < r.right; h++) {
                uint32_t px = getportpixel(port, h, v);
                int32_t grey = int32_t(((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3;
                lightest = std::max(lightest, grey);
                darkest = std::min(darkest, grey);
            }
        // 0x60 is 96 of 255 steps. A name in 0xE0 grey on a white ground would differ by 31 and
        // fail.
        EXPECT_GT(lightest - darkest, 0x60) << "the sample's name does not stand out from its ground";
    }
    s->settings.ousehostcolor = 0;
}

TEST_F(Family, ColorSwatchesOpenThePickerOnTheirColour)
{
    s->settings.ousehostcolor = 0;
    // Set before the dialog opens, because Revert returns to the values it found then. Entry 2 is
    // the foreground of pair 1.
    s->settings.palette1[2] = RGBColor{0xFFFF, 0, 0};
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    SetCheck(cmdial, 26, 0);
    setcolorconfupdate();
    setcolorpickerscript(pickerscript, nullptr);
    struct Case {
        bool cancel;
        RGBColor after;
    } cases[] = {{true, {0xFFFF, 0, 0}}, {false, chosen}};
    // Cancel comes first, while the original red is still there to be the start colour and must
    // survive; the second pass then stores chosen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel);
        cancelpicker = c.cancel;
        pickertitle.clear();
        setcolorconfsetitem(8); // the foreground of pair 1
        EXPECT_EQ(pickertitle.substr(0, 4), "Bold") << "prompted with the pair's name: " << pickertitle;
        EXPECT_TRUE(same(pickerstart, RGBColor{0xFFFF, 0, 0}) || !c.cancel) << "starts on the colour";
        EXPECT_TRUE(same(s->settings.palette1[2], c.after));
        RGBColor shown;
        // An entry of the map is three 16-bit channels, 6 bytes, so entry 2 starts at byte 12.
        std::memcpy(&shown, themap + 12, sizeof shown);
        EXPECT_TRUE(same(shown, s->settings.palette1[2])) << "the swatch shows the stored colour";
        EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(cmdial, 2)), 0) << "Revert active even after a cancel";
    }
    setcolorconfsetitem(2);
    EXPECT_EQ(s->settings.palette1[2].red, 0xFFFF) << "Revert";
}

TEST_F(Family, ColorDefaultsPickTheBuiltInMapOfTheMode)
{
    // The built-in maps the start-up loads: five that differ.
    static RGBColor maps[5][32];
    // Red holds the number of the map and green the entry, so no two maps agree in any entry and a
    // wrong choice or a shifted copy shows.
    for (int m = 0; m < 5; m++)
        for (int i = 0; i < 32; i++)
            maps[m][i] = RGBColor{uint16_t(m), uint16_t(i), 0};
    RGBColor* was[5] = {asccolormap, aschostcolormap, pcansicolormap, aschostcolormapuserback, scoansicolormap};
    asccolormap = maps[0];
    aschostcolormap = maps[1];
    pcansicolormap = maps[2];
    aschostcolormapuserback = maps[3];
    scoansicolormap = maps[4];
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    struct Case {
        uint16_t host, pcansi;
        uint16_t shift;
        RGBColor* const* want;
    } cases[] = {
        {0, 0, 0, &asccolormap},    {1, 0, 0, &aschostcolormap},        {1, 0, shiftKey, &pcansicolormap},
        {1, 1, 0, &pcansicolormap}, {1, 1, shiftKey, &aschostcolormap},
    };
    // Shift turns the choice between aschostcolormap and pcansicolormap round: with pcansi 0 it
    // gives the second, with pcansi 1 the first. Without host colours the map is asccolormap.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.host << c.pcansi << c.shift);
        s->settings.ousehostcolor = c.host;
        s->settings.ousehostcoloruserback = 0;
        s->settings.pcansi = c.pcansi;
        // A filler that matches none of the maps, so a call that wrote nothing would fail the
        // comparison.
        std::memset(s->settings.palette1, 0x55, sizeof s->settings.palette1);
        myEvent.modifiers = c.shift;
        setcolorconfsetitem(38);
        myEvent.modifiers = 0;
        EXPECT_EQ(std::memcmp(s->settings.palette1, *c.want, sizeof s->settings.palette1), 0);
        // A map has 32 entries: 0 to 15 fill the first palette and 16 to 31 the second. The + 16
        // counts entries, not bytes.
        EXPECT_EQ(std::memcmp(s->settings.palette2, *c.want + 16, sizeof s->settings.palette2), 0);
    }
    s->settings.pcansi = 0;
    asccolormap = was[0];
    aschostcolormap = was[1];
    pcansicolormap = was[2];
    aschostcolormapuserback = was[3];
    scoansicolormap = was[4];
}

TEST_F(Family, ColorCopyAndPasteCarryTheWholeShownMap)
{
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    for (int i = 0; i < 16; i++)
        s->settings.palette1[i] = RGBColor{uint16_t(0x1000 * i), 7, 9};
    setcolorconfupdate();
    std::memcpy(themapcopy, themap, sizeof themap); // what Command-C keeps
    // With the palette and, after the update, the working map at zero, the copy is the only source
    // the values below can come from.
    std::memset(s->settings.palette1, 0, sizeof s->settings.palette1);
    setcolorconfupdate();
    std::memcpy(themap, themapcopy, sizeof themap); // Command-V, which then presses item 22
    setcolorconfsetitem(22);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(s->settings.palette1[i].red, uint16_t(0x1000 * i)) << i;
}

TEST_F(Family, AnEditOnlySessionChangesNothing)
{
    setcolorconf();
    ASSERT_NE(cmdial, nullptr);
    // Made edit-only after the dialog is open, so the refusal must come from the click itself.
    // Item 4 does change ocolor for a shell session, as the flag test shows.
    s->kind = kConnEditOnly;
    uint16_t was = s->settings.ocolor;
    setcolorconfsetitem(4);
    EXPECT_EQ(s->settings.ocolor, was);
    fillwindclose();
    s->kind = kConnShell;
}

TEST_F(Family, VtKeypadModesAndRevert)
{
    setvtkeyconf();
    ASSERT_NE(kpdial, nullptr);
    struct Case {
        int16_t item;
        uint16_t mode, appl;
        uint8_t cursor;
    } cases[] = {{5, 0, 0, '['}, {6, 1, 0, '['}, {7, 2, 1, 'O'}, {8, 3, 1, '['}, {9, 4, 0, 'O'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Whatever the keypad flag was before.
        s->term.keypadappl = c.appl ? 0 : 1;
        // Both terminal values start at the opposite of what the row expects, so a mode that left
        // one of them alone would fail.
        s->term.cursorkeyfinal = c.cursor == 'O' ? '[' : 'O';
        setvtkeyconfsetitem(c.item);
        EXPECT_EQ(s->settings.nvtkeypad, c.mode);
        EXPECT_EQ(s->term.keypadappl, c.appl);
        EXPECT_EQ(s->term.cursorkeyfinal, c.cursor);
        for (int16_t i = 5; i <= 9; i++)
            EXPECT_EQ(GetCheck(kpdial, i), int16_t(i == c.item)) << i;
        // 9 and 0 are not answers of any row, so an output left unwritten shows up.
        uint16_t appl = 9;
        uint8_t cursor = 0;
        ASSERT_TRUE(vtkeypadmode(c.mode, &appl, &cursor));
        EXPECT_EQ(appl, c.appl) << "a reset sets the same pair";
        EXPECT_EQ(cursor, c.cursor);
    }
    uint16_t appl;
    uint8_t cursor;
    EXPECT_FALSE(vtkeypadmode(5, &appl, &cursor));
    setvtkeyconfsetitem(2);
    EXPECT_EQ(s->settings.nvtkeypad, 0) << "Revert";
    checkflags(s, &kpdial, setvtkeyconfsetitem,
               {{"local editing keys", 12, [](SessionRecord* x) -> uint16_t& { return x->settings.ovt220nocontrol; }}});
}

TEST_F(Family, IbmKeypadLayoutsAndTheHiddenKeySwap)
{
    s->ibm_keymode = 1;
    setibmkeyconf();
    ASSERT_NE(ibmkpdial, nullptr);
    // The four radio buttons store 0 to 3: item 5 gives 0 and item 8 gives 3.
    for (int16_t item = 5; item <= 8; item++) {
        setibmkeyconfsetitem(item);
        EXPECT_EQ(s->settings.okeypad, uint16_t(item - 5));
        EXPECT_EQ(GetRadioButton(ibmkpdial, 5, 8), item);
    }
    setibmkeyconfsetitem(2);
    EXPECT_EQ(s->settings.okeypad, 3) << "Revert: the default layout";
    // 3270 mode comes first and 0 last, so item 11 is visible again when checkflags clicks it.
    for (uint16_t screen : {uint16_t(1), uint16_t(0)}) {
        s->ibm3270mode = screen;
        setibmkeyconfupdate();
        EXPECT_EQ(isdialogitemhidden(ibmkpdial, 11), screen != 0);
    }
    checkflags(s, &ibmkpdial, setibmkeyconfsetitem,
               {{"local editing keys", 11, [](SessionRecord* x) -> uint16_t& { return x->settings.ovt220nocontrol; }}});
}

TEST_F(Family, TheKeypadSwapIsWrittenAtOnceAndStaysWhenTheWriteFails)
{
    // No settings file here: the write fails, the message shows, the swap stays.
    setvtkeyconf();
    ASSERT_NE(kpdial, nullptr);
    globalsettings.keypadswitch = 0;
    std::vector<std::string> messages;
    Act answer = [&](WindowPtr d) {
        messages.push_back(itemtext(d, 2));
        click(1)(d);
    };
    // Two actions leave room for a second message; the last one shown is the one compared.
    Answers a({answer, answer});
    setvtkeyconfsetitem(11);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Could not save the global settings");
    EXPECT_EQ(globalsettings.keypadswitch, 1);
    EXPECT_EQ(GetCheck(kpdial, 11), 1);
    EXPECT_EQ(s->confchanged, 0) << "no session is marked";
}
