// The command dispatcher: barring, recording codes, the carriers and help lookup.
#include "menus/menus.h"

#include "actions/actions.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/menus.h"
#include "platform/qd.h"

#include "support/pstr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the menu command dispatcher with its outlets replaced: the fixture swaps the table's
// carriers for recordcarrier and the recording hook for recordaction, which append to carried and
// recorded. A test builds the menus it needs with make(), sends a command packed by pick() and
// reads those two lists along with the global menu state. That state outlives a test, so SetUp
// clears it before each one and TearDown puts the carriers and the hook back. Other tests call the
// lookup functions directly over tables of cases.
std::vector<std::pair<int16_t, int16_t>> carried;
std::vector<Action> recorded;

void recordcarrier(int16_t id, int16_t item)
{
    carried.emplace_back(id, item);
}

// Returns the Action unchanged, so the dispatcher gets back the same value that was stored.
Action recordaction(Action a)
{
    recorded.push_back(a);
    return a;
}

struct Dispatch : ::testing::Test {
    MenuCarrier saved[kMenuCount];
    Action (*savedrecord)(Action) = nullptr;
    void SetUp() override
    {
        for (int i = 0; i < kMenuCount; i++) {
            saved[i] = menucarriers[i];
            menucarriers[i] = recordcarrier;
            // Empty slots let a test treat any menu it did not make as one that was never built.
            menu[i] = nullptr;
            menudisabled[i] = 0;
        }
        savedrecord = menurecordproc;
        menurecordproc = recordaction;
        carried.clear();
        recorded.clear();
        // These globals steer recording, the lit title and the item code, so a value left by an
        // earlier test would change the results.
        tokenrecording = 0;
        autokeycommand = 0;
        myEvent.modifiers = 0;
    }
    void TearDown() override
    {
        for (int i = 0; i < kMenuCount; i++) {
            menucarriers[i] = saved[i];
            disposemenu(menu[i]);
            menu[i] = nullptr;
            menudisabled[i] = 0;
        }
        menurecordproc = savedrecord;
        tokenrecording = 0;
    }
    // Builds a menu with numbered items and puts it in table slot id - 128: 129 goes to menu[1],
    // 136 to menu[8]. TearDown disposes of whatever the slot holds, so a second make() for the
    // same id needs the first menu disposed of beforehand. The id must be at least 128 and below
    // 128 + kMenuCount.
    MenuHandle make(int16_t id, int16_t items)
    {
        MenuHandle m = newmenu(id, PStr("M").b);
        for (int16_t i = 1; i <= items; i++)
            appendmenuitemtext(m, PStr("item " + std::to_string(i)).b);
        menu[id - 128] = m;
        return m;
    }
};

// Packs the menu id into the high 16 bits and the item into the low 16: pick(129, 3) is
// 0x00810003. The item must not be negative, or its sign bits would overwrite the id.
int32_t pick(int16_t id, int16_t item)
{
    return (int32_t(id) << 16) | item;
}

} // namespace

TEST_F(Dispatch, BarringRule)
{
    MenuHandle file = make(129, 20);
    // Italic style is the mark of a single barred item; a whole menu is barred through
    // menudisabled instead.
    setitemstyle(file, 4, italic);
    struct Case {
        int16_t index, item;
        // Compared for equality, so itemisdisabled must return exactly 1 for a barred item, not
        // just something nonzero.
        int32_t barred;
        const char* what;
    } cases[] = {
        {1, 3, 0, "plain item"},
        {1, 4, 1, "italic item"},
        {1, 0, 0, "the menu as a whole"},
        {2, 1, 1, "a menu never built"},
        {29, 1, 0, "an index past the table"},
        {-1, 1, 1, "a negative index names no menu"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemisdisabled(c.index, c.item), c.barred) << c.what;
    menudisabled[1] = 1;
    EXPECT_EQ(itemisdisabled(1, 3), 1);
    EXPECT_EQ(itemisdisabled(1, 0), 1) << "a barred menu bars item 0 too";
}

TEST_F(Dispatch, EnableitemKeepsBarsDisableitemAlwaysWorks)
{
    MenuHandle file = make(129, 5);
    setitemstyle(file, 2, italic);
    // Both items are switched off first, so item 3 coming back on can only be the work of
    // enableitem, and italic item 2 shows that it was refused.
    disablemenuitem(file, 2);
    disablemenuitem(file, 3);
    enableitem(1, 2);
    enableitem(1, 3);
    EXPECT_FALSE(ismenuitemenabled(file, 2)) << "an italic item stays disabled";
    EXPECT_TRUE(ismenuitemenabled(file, 3));
    menudisabled[1] = 1;
    disablemenuitem(file, 0);
    enableitem(1, 0);
    EXPECT_FALSE(ismenuitemenabled(file, 0)) << "a barred menu stays disabled";
    menudisabled[1] = 0;
    disableitem(1, 3);
    EXPECT_FALSE(ismenuitemenabled(file, 3));
    disableitem(2, 1); // no menu: nothing happens
    enableitem(40, 1);
}

TEST_F(Dispatch, MacroBarsAnItemAMenuOrThePreferencesCommand)
{
    struct Case {
        int16_t index, item;
        int16_t shutindex, shutitem; // the item left disabled and italic (0: the whole menu)
        const char* what;
    } cases[] = {
        {1, 3, 1, 3, "an item"},
        {1, 0, 1, 0, "a whole menu"},
        {0, 5, 0, kPreferencesItem, "a later application item stands for Preferences"},
        {0, 1, 0, 1, "About is an item of its own"},
    };
    for (const Case& c : cases) {
        // Barring leaves italic styles, disabled items and the menudisabled flag behind, so each
        // case starts from freshly made menus 128 and 129.
        for (int i = 0; i < 2; i++) {
            disposemenu(menu[i]);
            menudisabled[i] = 0;
        }
        MenuHandle app = make(128, 8), file = make(129, 8);
        MenuHandle shut = c.shutindex == 0 ? app : file;
        macrobarred(c.index, c.item);
        // The flag must be set exactly when a whole menu was barred (shutitem 0); a single item
        // leaves it clear and carries its bar in its style.
        EXPECT_EQ(menudisabled[c.shutindex] != 0, c.shutitem == 0) << c.what;
        EXPECT_FALSE(ismenuitemenabled(shut, c.shutitem)) << c.what;
        if (c.shutitem) {
            EXPECT_TRUE(getitemstyle(shut, c.shutitem) & italic) << c.what << ": stays barred";
            EXPECT_EQ(itemisdisabled(c.shutindex, c.shutitem), 1) << c.what;
        }
        // Nothing but the target may be switched off. File items are checked only when a single
        // item was barred, and the one with the barred number is passed over even if the bar is in
        // the application menu.
        for (int16_t i = 1; i <= 8; i++) {
            if (i != c.shutitem || shut != app) {
                EXPECT_TRUE(ismenuitemenabled(app, i)) << c.what << ": application item " << i;
            }
            if (c.shutitem && i != c.shutitem) {
                EXPECT_TRUE(ismenuitemenabled(file, i)) << c.what << ": File item " << i;
            }
        }
    }
}

TEST_F(Dispatch, PicksReachTheirCarrierUnlessBarred)
{
    MenuHandle file = make(129, 12);
    make(136, 33);
    setitemstyle(file, 7, italic);
    // The title is lit first so that a pick that clears the highlight can be told from one that
    // leaves it alone.
    hilitemenu(129);
    docommand(pick(0, 5));
    EXPECT_TRUE(carried.empty());
    EXPECT_EQ(gethilitedmenu(), 129) << "no menu: the bar is left alone";

    docommand(pick(129, 3));
    docommand(pick(136, 33));
    EXPECT_EQ(carried, (std::vector<std::pair<int16_t, int16_t>>{{129, 3}, {136, 33}}));
    EXPECT_EQ(gethilitedmenu(), 0);

    carried.clear();
    hilitemenu(129);
    autokeycommand = 1;
    docommand(pick(129, 7));
    EXPECT_TRUE(carried.empty()) << "a barred item is dropped";
    EXPECT_EQ(gethilitedmenu(), 129) << "while a command key repeats the title stays lit";
    autokeycommand = 0;
    docommand(pick(129, 7));
    EXPECT_EQ(gethilitedmenu(), 0);
    docommand(pick(130, 1));
    EXPECT_TRUE(carried.empty()) << "a menu never built is barred";
    docommand(pick(600, 1)); // any other id is accepted and does nothing
    EXPECT_TRUE(carried.empty());
}

// The item code of a recorded pick by the modifiers held, for every band;
// an item that does not fit its band is refused (recorded by title instead).
TEST_F(Dispatch, RecordingCodesPerBand)
{
    // The modifiers choose a base to which the item number is added: none 0, Shift 64, Option 128,
    // Option with Shift 160, and those two with Caps Lock 192. Item 5 thus gives 5, 69, 133, 165
    // and 197. Caps Lock matters only in that last combination, and Command and Control do not
    // count. The limits are 63, 63, 31, 31 and 63, because one more would run into the next band:
    // Option with item 32 would be 160, the base of Option with Shift.
    struct Case {
        int16_t item;
        uint16_t modifiers;
        bool fits;
        uint8_t code;
    } cases[] = {
        {5, 0, true, 5},
        {5, alphaLock, true, 5},
        {5, shiftKey, true, 69},
        {5, shiftKey | alphaLock, true, 69},
        {5, optionKey, true, 133},
        {5, optionKey | alphaLock, true, 133},
        {5, optionKey | shiftKey, true, 165},
        {5, alphaLock | optionKey | shiftKey, true, 197},
        {5, cmdKey | controlKey, true, 5},
        {63, 0, true, 63},
        {64, 0, false, 0},
        {63, shiftKey, true, 127},
        {64, shiftKey, false, 0},
        {31, optionKey, true, 159},
        {32, optionKey, false, 0},
        {31, optionKey | shiftKey, true, 191},
        {32, optionKey | shiftKey, false, 0},
        {63, alphaLock | optionKey | shiftKey, true, 255},
        {64, alphaLock | optionKey | shiftKey, false, 0},
    };
    for (const Case& c : cases) {
        uint8_t code = 0;
        EXPECT_EQ(menurecordcode(c.item, c.modifiers, &code), c.fits) << c.item << " " << c.modifiers;
        // For a refused item the 0 in the table is only a filler, so the code is not looked at.
        if (c.fits) {
            EXPECT_EQ(code, c.code) << c.item << " " << c.modifiers;
        }
    }
}

TEST_F(Dispatch, RecordingStoresPicksButNotKeyMenus)
{
    for (int16_t id : {129, 136, 138, 139, 152, 154, 141})
        make(id, 40);
    tokenrecording = 1;
    myEvent.modifiers = alphaLock | optionKey | shiftKey;
    docommand(pick(129, 4));
    myEvent.modifiers = alphaLock;
    docommand(pick(141, 2));
    myEvent.modifiers = 0;
    for (int16_t id : {136, 138, 139, 152, 154})
        docommand(pick(id, 1));
    ASSERT_EQ(recorded.size(), 2u);
    // The class is the menu id less 128, so 129 gives 1 and 141 gives 13. The value is the item
    // code from the bands above: 192 + 4 = 196.
    EXPECT_EQ(recorded[0].cls, 1);
    EXPECT_EQ(recorded[0].value, 196) << "Caps Lock + Option + Shift: a bar on replay";
    EXPECT_EQ(recorded[1].cls, 13);
    EXPECT_EQ(recorded[1].value, 2) << "Caps Lock alone records the plain item";
    EXPECT_EQ(carried.size(), 7u) << "recorded picks are carried out as well";
    // A paste into a terminal is recorded as the text it sends.
    recorded.clear();
    carried.clear();
    make(130, 20);
    // Whether a pick from menu 130 is recorded depends on emdp's textwindowmode, so a session has
    // to exist first.
    ASSERT_EQ(makeconn(), 0);
    emdp->textwindowmode = 0;
    docommand(pick(130, 5));
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(carried.size(), 1u);
    emdp->textwindowmode = 1;
    docommand(pick(130, 5));
    EXPECT_EQ(recorded.size(), 1u) << "in a text window it is a menu Action";
    releaseconn(emdp, 0);
    EXPECT_FALSE(menurecorded(600));
    EXPECT_FALSE(menurecorded(kSystemHelpMenuID)) << "only table menus become menu Actions";
}

TEST_F(Dispatch, AsciiMenuCharacters)
{
    // Items count from 1 and control characters from 0, so item 2 gives 1 and item 32 gives 31.
    // Item 33 breaks the pattern: it gives 127 (DEL), not 32, which would be a blank.
    struct Case {
        int16_t item;
        uint8_t c;
    } cases[] = {{1, 0}, {2, 1}, {27, 26}, {32, 31}, {33, 127}};
    for (const Case& c : cases)
        EXPECT_EQ(asciimenuchar(c.item), c.c) << c.item;
}

// Which menu item's text help searches for, in which document, with which prefix.
TEST_F(Dispatch, HelpTargets)
{
    // Answer 3 alone comes with a target; in the other rows the zeros and the empty prefix are
    // fillers. Some menus are looked up under an item of another menu, whichever of their own
    // items was picked: pick(153, 4) expects item 6 of menu 129. Others, such as 136 and 154,
    // stand for themselves. In the prefix Shift comes before Option.
    struct Case {
        int32_t result;
        uint16_t modifiers;
        int32_t answer;
        int16_t menuid, item, document;
        const char* prefix;
    } cases[] = {
        {0, 0, 1, 0, 0, 0, ""},
        {pick(140, 2), 0, 1, 0, 0, 0, ""},
        {pick(128, 1), 0, 2, 0, 0, 0, ""},
        {pick(kSystemHelpMenuID, 1), 0, 2, 0, 0, 0, ""},
        {pick(131, 13), 0, 0, 0, 0, 0, ""},
        {pick(131, 4), 0, 3, 131, 4, 72, ""},
        {pick(129, 3), 0, 3, 129, 3, 71, ""},
        {pick(144, 9), shiftKey, 3, 132, 6, 69, "Shift-"},
        {pick(143, 2), 0, 3, 132, 5, 71, ""},
        {pick(150, 1), optionKey | shiftKey, 3, 132, 12, 69, "Shift-Option-"},
        {pick(153, 4), 0, 3, 129, 6, 71, ""},
        {pick(151, 4), 0, 3, 129, 7, 71, ""},
        {pick(136, 4), 0, 3, 136, 4, 70, ""},
        {pick(154, 4), 0, 3, 154, 4, 70, ""},
        {pick(137, 4), 0, 3, 137, 4, 82, ""},
    };
    for (const Case& c : cases) {
        MenuHelpTarget t;
        // In hex a failing result can be read by halves: 830004 is menu 0x83, or 131, and item 4.
        EXPECT_EQ(menuhelptarget(c.result, c.modifiers, &t), c.answer) << std::hex << c.result;
        if (c.answer != 3)
            continue;
        EXPECT_EQ(t.menuid, c.menuid) << std::hex << c.result;
        EXPECT_EQ(t.item, c.item) << std::hex << c.result;
        EXPECT_EQ(t.document, c.document) << std::hex << c.result;
        EXPECT_STREQ(t.prefix, c.prefix) << std::hex << c.result;
    }
}

TEST_F(Dispatch, HelpSearchTextDropsLeadingBlanksAndStopsAtTwo)
{
    struct Case {
        const char* prefix;
        const char* text;
        const char* want;
    } cases[] = {
        {"", "Open Connection", "\"Open Connection\":"},
        {"Shift-", "   Font Size", "Shift-\"Font Size\":"},
        {"", "Close  Cmd-W", "\"Close\":"},
        {"", "", "\"\":"},
    };
    for (const Case& c : cases) {
        uint8_t out[64];
        // Leading blanks have to go before the search for a double blank, or "   Font Size" would
        // end at once and leave nothing. The title goes in as a Pascal string, while the result is
        // read as a C string.
        helpsearchtext(c.prefix, PStr(c.text).b, "%s\"%s\":", out, sizeof out);
        EXPECT_STREQ(reinterpret_cast<char*>(out), c.want) << c.text;
    }
}

// The editor's styling adds bold and outline and takes exactly that off
// again: a bold item does not come back italic (barred), an italic one does.
TEST_F(Dispatch, MenustyleallStylesOnceAndRestores)
{
    MenuHandle file = make(129, 3);
    // Once styled, items 1 and 3 look the same, bold and outline, yet the restore must give bold
    // back to item 1 and plain to item 3. The earlier bold therefore has to be remembered; it
    // cannot be worked out from the styled item.
    setitemstyle(file, 1, bold);
    setitemstyle(file, 2, italic);
    // Italic and disabled together are how a barred item stands. Styling switches it on for the
    // editor, so the restore must also switch it off again.
    disablemenuitem(file, 2);
    // Cleared so that the first call finds the menus unstyled. A positive argument styles and a
    // negative one restores, after which hadstyle must be 0 again.
    hadstyle = 0;
    menustyleall(9);
    menustyleall(9);
    EXPECT_EQ(getitemstyle(file, 1), bold | outline);
    EXPECT_EQ(getitemstyle(file, 2), italic | bold | outline);
    EXPECT_EQ(getitemstyle(file, 3), bold | outline) << "styled once";
    EXPECT_TRUE(ismenuitemenabled(file, 2)) << "every item can be picked while styled";
    menustyleall(-9);
    EXPECT_EQ(getitemstyle(file, 1), bold);
    EXPECT_EQ(getitemstyle(file, 2), italic);
    EXPECT_EQ(getitemstyle(file, 3), 0);
    EXPECT_FALSE(ismenuitemenabled(file, 2)) << "the barred item is disabled again";
    EXPECT_TRUE(ismenuitemenabled(file, 1));
    EXPECT_EQ(hadstyle, 0);
}
