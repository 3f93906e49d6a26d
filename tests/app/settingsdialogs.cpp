// The Session, VT100, Global and Views settings dialogs opened over a
// fixture document: every control changed through clicks and keys, the
// session record (or the global settings) compared with what the control
// shows, Revert as the dialog's Cancel and closing as its OK.
#include "app/documents.h"
#include "app/settingsfixture.h"

#include "actions/actions.h"
#include "config/confrecord.h"
#include "config/settingsfile.h"
#include "core/timer.h"
#include "dialogs/settingsdialogs.h"
#include "dialogs/settingsfamily.h"
#include "platform/resources.h"
#include "support/dialogscript.h"
#include "core/termstate.h"
#include "terminal/activate.h"

#include <vector>

namespace {

// A check box and the session setting it shows.
struct SessionCheck {
    int16_t item;
    std::function<uint32_t(const SessionSettings&)> get;
    // Set for a box that is checked while its setting is zero. `get` still returns the raw
    // setting, so flipall checks the stored value the same way for both kinds and expectshows
    // alone turns the comparison round.
    bool inverse = false;
};

// Expands to the braces of one SessionCheck and leaves `inverse` at false. The lambda widens the
// field to uint32_t, so settings of different widths share one table.
#define SCHECK(item, field)                                              \
    {                                                                    \
        item, [](const SessionSettings& c) { return uint32_t(c.field); } \
    }
// The same row with `inverse` true: with ba_bs at 1, for instance, box 6 has to be unchecked.
#define SCHECKINV(item, field)                                                 \
    {                                                                          \
        item, [](const SessionSettings& c) { return uint32_t(c.field); }, true \
    }

// Compares zero against non-zero on both sides, so a setting that holds a larger number still
// counts as on. `when` only names the stage in the failure message.
void expectshows(WindowPtr d, const SessionCheck& k, const SessionSettings& c, const char* when)
{
    bool on = k.get(c) != 0;
    EXPECT_EQ(GetCheck(d, k.item) != 0, k.inverse ? !on : on) << "item " << k.item << " " << when;
}

// Flips every box of the table once, checking the record after each click,
// then Revert: everything back, Revert greyed, the modified mark kept.
void flipall(SettingsDialogTest& t, WindowPtr d, const std::vector<SessionCheck>& table)
{
    // A copy taken before the first click. The loop after Revert compares with it, because
    // t.s->settings itself changes with the clicks.
    SessionSettings before = t.s->settings;
    for (const SessionCheck& k : table)
        expectshows(d, k, t.s->settings, "as opened");
    EXPECT_FALSE(SettingsDialogTest::revertactive(d)) << "Revert starts greyed";
    for (const SessionCheck& k : table) {
        // The raw setting, not the state of the box. The check below wants non-zero to become 0
        // and zero to become exactly 1, so a field whose "on" value is another number needs a
        // `get` that reduces it to 0 or 1.
        uint32_t was = k.get(t.s->settings);
        // Cleared for each row, so that this box has to set the mark itself. Without it the first
        // click would satisfy the check for the rest of the table.
        t.s->confchanged = 0;
        t.click(d, k.item);
        EXPECT_EQ(k.get(t.s->settings), was ? 0u : 1u) << "item " << k.item << " flips its setting";
        expectshows(d, k, t.s->settings, "after the click");
        // The document's record keeps what the box shows.
        uint8_t rec[kSessionSettingsSize];
        // Encodes the settings and decodes them into a fresh SessionSettings. A field that the
        // record format dropped, or put in the wrong place, would pass the checks on the live
        // settings and fail here.
        encodesessionsettings(t.s->settings, 0, rec);
        SessionSettings stored;
        decodesessionsettings(rec, sizeof rec, &stored, nullptr, nullptr);
        expectshows(d, k, stored, "as stored");
        EXPECT_EQ(t.s->confchanged, 1) << "item " << k.item << " marks the session changed";
        EXPECT_TRUE(SettingsDialogTest::revertactive(d));
    }
    // Item 2 is Revert. Nothing is put back between the rows above, so the flips have piled up and
    // this one click has to undo the whole table.
    t.click(d, 2);
    for (const SessionCheck& k : table) {
        EXPECT_EQ(k.get(t.s->settings), k.get(before)) << "Revert puts item " << k.item << " back";
        expectshows(d, k, t.s->settings, "after Revert");
    }
    EXPECT_FALSE(SettingsDialogTest::revertactive(d));
    EXPECT_EQ(t.s->confchanged, 1) << "Revert leaves the changed mark";
}

// ---- Session ----

struct SessionSettingsDialog : SettingsDialogTest {
    // The values the tests below start from: 5000, 4 and 20 are expected as the text of items 12,
    // 14 and 22, and dontbeep starts at 1, so one click on item 11 stores 0. Changing a number
    // here means changing those expectations too.
    void document(SessionSettings& c) override
    {
        c.scrollmax = 5000;
        c.tabthreshold = 4;
        c.keepalive = 20;
        c.blockcurs = 0;
        c.dontbeep = 1;
        c.autoreconnect = 1;
        c.promptonwindowclose = 0;
    }
};

// Item 4 has to stay the first row: the check box test leaves it out with begin() + 1, because
// Revert does not put openonce back.
const std::vector<SessionCheck> sessionchecks = {
    SCHECK(4, openonce),       SCHECK(5, openconnects),  SCHECK(6, forceconn),         SCHECK(7, disposeonclose),
    SCHECK(8, autoshrink),     SCHECK(9, blockcurs),     SCHECK(10, changecurs),       SCHECK(11, dontbeep),
    SCHECK(16, nosleep),       SCHECK(19, editdownwrap), SCHECK(20, editupwrap),       SCHECK(21, autoreconnect),
    SCHECK(24, newdatanotify), SCHECK(25, verticalcurs), SCHECK(26, requirehostclose), SCHECK(27, promptonwindowclose),
};

// A missing timer and one whose serial is 0 both count as stopped.
bool armed(const TimerRecord* t)
{
    return t && t->serial != 0;
}

} // namespace

TEST_F(SessionSettingsDialog, EveryCheckBoxFlipsItsSettingAndRevertPutsThemBack)
{
    setwindconf();
    settle();
    ASSERT_NE(wcdial, nullptr);
    EXPECT_TRUE(iswindowvisible(wcdial));
    EXPECT_EQ(olddial, wcdial);
    // Revert keeps openonce (the document would have to be closed and opened again).
    std::vector<SessionCheck> reverted(sessionchecks.begin() + 1, sessionchecks.end());
    flipall(*this, wcdial, reverted);
    // The document's file stays open exactly while openonce is on.
    for (int i = 0; i < 2; i++) {
        // Two passes cover both directions, on and off, and leave openonce as it was before the
        // loop.
        uint16_t was = s->settings.openonce;
        click(wcdial, 4);
        EXPECT_EQ(s->settings.openonce, was ? 0 : 1);
        EXPECT_EQ(s->docresfile[0] != kClosedResFile, s->settings.openonce != 0) << "openonce " << s->settings.openonce;
    }
    // After the two clicks of the loop openonce is back at its first value, so this third click
    // makes it differ from the one the dialog opened with. Only then does the next check tell
    // whether Revert leaves it alone.
    click(wcdial, 4);
    uint16_t changed = s->settings.openonce;
    click(wcdial, 2);
    EXPECT_EQ(s->settings.openonce, changed) << "Revert leaves openonce";
}

TEST_F(SessionSettingsDialog, NumberFieldsShowTheRecordAndTakeOnlyNumbersInRange)
{
    setwindconf();
    settle();
    WindowPtr d = wcdial;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, 12), "5000");
    EXPECT_EQ(text(d, 14), "4");
    EXPECT_EQ(text(d, 22), "20");
    struct Case {
        int16_t item;
        std::string keys;
        uint32_t stored;
        bool complaint;
    };
    // Each key is applied as it is typed, so `stored` is the last value that was accepted. For
    // "99999" the field passes 9, 99, 999 and 9999, and the fifth key would make 99999, which is
    // refused with the complaint.
    const Case cases[] = {
        {12, "12000", 12000, false}, {14, "8", 8, false}, {22, "30", 30, false},
        {22, "99999", 9999, true}, // the fifth digit is past 32767: the last good value stays
        {14, "7x", 7, false},      // the letter beeps and is not typed
    };
    for (const Case& c : cases) {
        // Empties the status line, so that a complaint left by an earlier case is not taken for
        // one from this case.
        s->term.line25.line25text[0] = 0;
        int32_t beeps = beepcount();
        type(d, c.item, c.keys);
        // Picks the setting behind the item. The fields go through uint32_t, so one comparison
        // serves the three of them.
        uint32_t v = c.item == 12 ? s->settings.scrollmax
            : c.item == 14        ? s->settings.tabthreshold
                                  : s->settings.keepalive;
        EXPECT_EQ(v, c.stored) << "item " << c.item << " after " << c.keys;
        EXPECT_EQ(statusline().find("0 to 32767") != std::string::npos, c.complaint) << statusline();
        if (c.keys.find('x') != std::string::npos) {
            EXPECT_EQ(beepcount() - beeps, 1) << "a letter in a digits-only field beeps";
        }
    }
    EXPECT_TRUE(revertactive(d));
    click(d, 2);
    EXPECT_EQ(s->settings.scrollmax, 5000u);
    EXPECT_EQ(s->settings.tabthreshold, 4);
    EXPECT_EQ(s->settings.keepalive, 20);
    EXPECT_EQ(text(d, 22), "20");
}

TEST_F(SessionSettingsDialog, TheKeepaliveTimerFollowsTheFieldAndRevert)
{
    setwindconf();
    settle();
    WindowPtr d = wcdial;
    ASSERT_NE(s->keepalivetimer, nullptr);
    // Typing 0 has to stop the timer at once, without the dialog being closed.
    type(d, 22, "0");
    EXPECT_FALSE(armed(s->keepalivetimer)) << "0 stops the timer";
    backspaces(d, 1);
    type(d, 22, "30");
    EXPECT_TRUE(armed(s->keepalivetimer));
    // The timer carries the session's address as its integer argument, which ties it to this
    // session and not to another one.
    EXPECT_EQ(s->keepalivetimer->argument, reinterpret_cast<intptr_t>(s));
    // Kept to compare deadlines. The 9 second timer is armed a little later than the 30 second
    // one, but its interval is 21 seconds shorter, so it still has to be due first. If the 9 had
    // been added to the old text, 309 seconds would be due later.
    uint64_t due30 = s->keepalivetimer->due;
    type(d, 22, "9");
    ASSERT_TRUE(armed(s->keepalivetimer));
    EXPECT_LT(s->keepalivetimer->due, due30) << "9 seconds is sooner than 30";
    // Stops the timer again before Revert, so that the armed timer seen at the end can only come
    // from Revert.
    type(d, 22, "0");
    EXPECT_FALSE(armed(s->keepalivetimer));
    click(d, 2);
    EXPECT_EQ(s->settings.keepalive, 20);
    EXPECT_TRUE(armed(s->keepalivetimer)) << "Revert arms the timer again with the original interval";
}

TEST_F(SessionSettingsDialog, AValueEqualToTheOriginalLeavesTheModifiedMark)
{
    setwindconf();
    settle();
    WindowPtr d = wcdial;
    s->confchanged = 0;
    // The last digit typed again: one key that gives the original value.
    selectdialogitemtext(d, 12, 3, 4);
    // Offsets 3 to 4 select the last digit of "5000", and the one key makes it 5000 again. Typing
    // the whole number would pass through 5, 50 and 500, which differ from the original and would
    // set the mark before the end.
    feedkeypress(d, Qt::Key_0, 0, "0", false);
    settle();
    EXPECT_EQ(s->settings.scrollmax, 5000u);
    EXPECT_EQ(s->confchanged, 0) << "the value the session had";
    // Revert becomes active on the edit itself, even though the value equals the original. It is
    // the changed mark that depends on the value.
    EXPECT_TRUE(revertactive(d));
    type(d, 12, "5001");
    EXPECT_EQ(s->confchanged, 1);
}

TEST_F(SessionSettingsDialog, ClosingKeepsTheChanges)
{
    setwindconf();
    settle();
    click(wcdial, 11);
    type(wcdial, 14, "12");
    // Closing goes through the dialog's record, found by its window. The record has to be looked
    // up while wcdial is still set, since disposing of it clears wcdial.
    ModelessDialogRecord* r = mdialogfind(wcdial);
    ASSERT_NE(r, nullptr);
    mdialogdispose(r);
    EXPECT_EQ(wcdial, nullptr);
    EXPECT_EQ(s->settings.dontbeep, 0);
    EXPECT_EQ(s->settings.tabthreshold, 12);
    // With wcdial null this builds a new dialog. What it shows comes from the session, and its
    // originals are now the changed values 0 and 12, so Revert has nothing to undo.
    setwindconf();
    settle();
    EXPECT_EQ(GetCheck(wcdial, 11), 0);
    EXPECT_EQ(text(wcdial, 14), "12");
    EXPECT_FALSE(revertactive(wcdial)) << "reopening takes fresh originals";
}

TEST_F(SessionSettingsDialog, AControlClickAsksForHelpAndChangesNothing)
{
    setwindconf();
    settle();
    uint16_t was = s->settings.dontbeep;
    int before = conncount;
    click(wcdial, 11, Qt::ControlModifier);
    EXPECT_EQ(s->settings.dontbeep, was);
    // The help window comes forward as the key session and the dialog follows
    // it; the box shows that session's own setting, not a flipped one.
    ASSERT_EQ(conncount, before + 1) << "the help document opened";
    // The newest session is the last one in conns, which is why the count is checked just before.
    SessionRecord* help = conns[conncount - 1];
    EXPECT_EQ(keydp, help);
    // The dialog shows whichever session is keydp, so the box is compared with the help session's
    // setting. The comparison with 0 turns that setting into the 0 or 1 that GetCheck gives.
    EXPECT_EQ(GetCheck(wcdial, 11), int16_t(help->settings.dontbeep != 0));
    // The test session has to be the key one again before the last checks, or the box would be
    // showing some other session's setting.
    closesessionwindow(help);
    selectwindow(s->termwindow);
    settle();
    ASSERT_EQ(keydp, s);
    EXPECT_EQ(s->settings.dontbeep, was);
    EXPECT_EQ(GetCheck(wcdial, 11), int16_t(was != 0));
}

// ---- VT100 ----

namespace {

struct VtSettingsDialog : SettingsDialogTest {
    // These values cover both kinds of box and the character fields. With ba_bs at 1 the inverse
    // box 6 opens unchecked, and with usehighchars at 0 the inverse box 30 opens checked. A
    // control byte shows as the character 64 above it: 19 as S (83), 17 as Q (81) and 3 as C (67).
    void document(SessionSettings& c) override
    {
        c.escmap = 1;
        c.ba_bs = 1;
        c.usehighchars = 0;
        c.pastepause = 6;
        c.pastedelay = 2;
        c.xoffbyte = 19;
        c.xonbyte = 17;
        c.vtcontrolbyte3 = 3;
        c.vtaddcr = 1;
    }
};

const std::vector<SessionCheck> vtchecks = {
    SCHECK(5, escmap),        SCHECKINV(6, ba_bs),      SCHECK(8, wrap_around),      SCHECK(9, curseekmode),
    SCHECK(10, vtjumpscroll), SCHECK(22, pastematch),   SCHECKINV(30, usehighchars), SCHECK(31, crtocr),
    SCHECK(32, crtonl),       SCHECK(33, promptupdate), SCHECK(34, vtaddnewline),    SCHECK(35, optionismetakey),
    SCHECK(36, logerase),     SCHECK(37, vtbswraps),    SCHECK(38, vtdoblink),       SCHECK(41, vtdounderline),
    SCHECK(42, vtaddcr),      SCHECK(43, vtapplechars), SCHECK(44, vt100wrap),       SCHECK(46, hostmacros),
};

} // namespace

TEST_F(VtSettingsDialog, EveryCheckBoxFlipsItsSettingAndRevertPutsThemBack)
{
    setvtconf();
    settle();
    ASSERT_NE(vtdial, nullptr);
    flipall(*this, vtdial, vtchecks);
    // flipall looks at the settings record. These two clicks check the copies that the running
    // terminal uses: the global wrap_around and the hostmacros value of the session's keys.
    click(vtdial, 8);
    EXPECT_EQ(wrap_around, uint16_t(s->settings.wrap_around)) << "the session's copy follows at once";
    click(vtdial, 46);
    EXPECT_EQ(s->term.keys.hostmacros, s->settings.hostmacros) << "the host keys take it at once";
}

TEST_F(VtSettingsDialog, TheFieldsShowTheRecord)
{
    setvtconf();
    settle();
    WindowPtr d = vtdial;
    // The size fields are compared with the live screen and the global linelength, while the
    // fields below are compared with the numbers the fixture document was given.
    EXPECT_EQ(text(d, 13), std::to_string(s->term.screen.screenrows));
    EXPECT_EQ(text(d, 14), std::to_string(linelength));
    EXPECT_EQ(text(d, 18), "6");
    EXPECT_EQ(text(d, 20), "2");
    EXPECT_EQ(text(d, 24), "S");
    EXPECT_EQ(text(d, 26), "Q");
    EXPECT_EQ(text(d, 28), "C");
    EXPECT_EQ(GetCheck(d, 6), 0) << "BS shows unchecked";
    EXPECT_EQ(GetCheck(d, 30), 1) << "the inverse of usehighchars";
    EXPECT_EQ(getcontrolvalue(getdialogitemcontrol(d, 40)), 1) << "VT keys";
}

TEST_F(VtSettingsDialog, EachKeystrokeOfTheRowCountResizesTheScreen)
{
    setvtconf();
    settle();
    WindowPtr d = vtdial;
    uint16_t cols = linelength;
    std::vector<uint16_t> seen;
    // An end offset past the text selects the whole of it, so the first digit replaces the old row
    // count instead of joining it.
    selectdialogitemtext(d, 13, 0, 1000);
    for (char c : std::string("132")) {
        char t[2] = {c, 0};
        // Qt's digit key codes follow one another, so '3' gives Key_0 + 3, which is Key_3. The
        // event loop is settled after each key because the size is expected to change per key, not
        // when the field is left.
        feedkeypress(d, Qt::Key_0 + (c - '0'), 0, t, false);
        settle();
        // linelength is a global and names no session, so the session's context is fetched before
        // sizes are read.
        getcontext(s);
        seen.push_back(s->term.screen.screenrows);
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{1, 13, 132}));
    EXPECT_EQ(linelength, cols);
    EXPECT_EQ(s->settings.olinecount, 132);
    EXPECT_EQ(s->confchanged, 1);
    // 132 rows of 300 columns is past what the screen model holds.
    s->term.line25.line25text[0] = 0;
    // The field passes 3, 30 and 300. With 132 rows, 30 columns make 3960 cells and fit, while 300
    // would make 39600 and are refused, so 30 stays in force.
    type(d, 14, "300");
    getcontext(s);
    EXPECT_EQ(linelength, 30) << "the last size that fit";
    EXPECT_NE(statusline().find("Enter a number from 2 to"), std::string::npos) << statusline();
    type(d, 13, "0");
    getcontext(s);
    EXPECT_EQ(s->term.screen.screenrows, 132) << "0 rows is refused";
}

TEST_F(VtSettingsDialog, PasteFieldsStoreNumbers)
{
    setvtconf();
    settle();
    type(vtdial, 18, "15");
    type(vtdial, 20, "3");
    EXPECT_EQ(s->settings.pastepause, 15);
    EXPECT_EQ(s->settings.pastedelay, 3);
    EXPECT_EQ(s->confchanged, 1);
    // Unlike the check boxes, the paste numbers are outside Revert: pastepause stays at 15 and
    // does not go back to the document's 6.
    click(vtdial, 2);
    EXPECT_EQ(s->settings.pastepause, 15) << "Revert leaves the paste numbers";
}

TEST_F(VtSettingsDialog, ControlCharacterFields)
{
    setvtconf();
    settle();
    WindowPtr d = vtdial;
    struct Case {
        int16_t item;
        int qtkey;
        uint32_t mods;
        const char* text;
        uint8_t stored;
        const char* shown;
        int beeps;
    };
    // A typed character is stored as its control character, the low five bits of its code: x is
    // 120 and gives 24, [ is 91 and gives 27. The field then shows the character 64 above the
    // stored byte, so a small x comes back as X. An emptied field stores 0.
    const Case cases[] = {
        {26, Qt::Key_Q, Qt::ControlModifier, "\x11", 17, "Q", 0}, // Control-Q
        {26, Qt::Key_Backspace, 0, "\b", 0, "", 0},               // Delete: any key resumes
        {24, Qt::Key_X, 0, "x", 24, "X", 0},                      // a letter: its control character
        {24, Qt::Key_BracketLeft, 0, "[", 27, "[", 0},            // ESC
        {28, Qt::Key_Eacute, 0, "\xC3\xA9", 0, "", 1},            // no control character: beep, empty
    };
    for (const Case& c : cases) {
        // The click puts the keyboard in the field. The key is then sent directly, because the
        // cases need their own key code, modifiers and text, which a plain string of keys could
        // not express.
        click(d, c.item);
        int32_t beeps = beepcount();
        feedkeypress(d, c.qtkey, c.mods, c.text, false);
        settle();
        uint8_t v = c.item == 24 ? s->settings.xoffbyte
            : c.item == 26       ? s->settings.xonbyte
                                 : s->settings.vtcontrolbyte3;
        EXPECT_EQ(v, c.stored) << "item " << c.item << " key " << c.qtkey;
        EXPECT_EQ(text(d, c.item), c.shown) << "item " << c.item;
        EXPECT_EQ(beepcount() - beeps, c.beeps) << "item " << c.item;
    }
}

TEST_F(VtSettingsDialog, TheAnswerbackGoesIntoTheDocumentAtEachKey)
{
    setvtconf();
    settle();
    type(vtdial, 16, "hi");
    ASSERT_NE(s->settings.answerback, nullptr);
    // The answerback is a length byte followed by the characters, so the text starts at offset 1
    // and the first byte says how much of it to read.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hptr(s->settings.answerback) + 1), hptr(s->settings.answerback)[0]),
              "hi");
    EXPECT_EQ(s->confchanged, 0) << "written into the document, not marked";
    FileSpec spec;
    fsspecfrompath(doc, &spec);
    // Opening a resource file makes it the current one, and get1resource looks in the current file
    // alone. The earlier file is remembered here and made current again at the end, so that later
    // resource calls find what they expect.
    int16_t was = curresfile();
    // Opened separately and read only, so the string checked below comes from the document's file
    // and not from the handle in the session's settings. It has to be read before closeresfile,
    // since the handle belongs to this file.
    int16_t ref = fspopenresfile(spec, fsRdPerm);
    ASSERT_NE(ref, kResClosed);
    Handle h = get1resource(fourcc("ANSB"), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hptr(h) + 1), hptr(h)[0]), "hi");
    closeresfile(ref);
    useresfile(was);
}

TEST_F(VtSettingsDialog, TheKeyboardModePopUpSetsTheKeyMap)
{
    setvtconf();
    settle();
    WindowPtr d = vtdial;
    ControlHandle k = getdialogitemcontrol(d, 40);
    ASSERT_NE(k, nullptr);
    // Setting the control's value only changes what the pop-up shows. Calling the item's handler
    // next is what a user's choice would lead to, and that call changes the key map.
    setcontrolvalue(k, 5);
    setvtconfsetitem(40);
    EXPECT_EQ(s->term.keys.pfmapnumber, 2) << "item 5 is function-key set 2";
    EXPECT_EQ(s->ibm_keymode, 0);
    // Refreshes the dialog from the session. The pop-up staying at 5 shows that key set 2 is
    // translated back to the same menu item it came from.
    setvtconfupdate();
    EXPECT_EQ(getcontrolvalue(k), 5);
}

// ---- Views ----

namespace {

struct ViewsSettingsDialog : SettingsDialogTest {
    // Starts with some boxes on and some off, so that flipall sees clicks in both directions.
    void document(SessionSettings& c) override
    {
        c.tdrawincount = 0;
        c.showtimer = 0;
        c.showxy = 1;
    }
};

// The hscrollheight row has to stay at index 6, because the test below replaces its getter by that
// index.
const std::vector<SessionCheck> viewchecks = {
    SCHECK(4, tdrawoutcount),  SCHECK(5, tdrawincount),   SCHECK(6, drawtopbuttons),
    SCHECK(7, drawq3controls), SCHECK(8, drawtopzone),    SCHECK(9, showtimer),
    SCHECK(10, hscrollheight), SCHECK(11, showcursorpos), SCHECK(12, showxy),
};

} // namespace

TEST_F(ViewsSettingsDialog, EveryCheckBoxFlipsItsSettingAndRevertPutsThemBack)
{
    setcontrolconf();
    settle();
    ASSERT_NE(controldial, nullptr);
    // The scroll bar's box stores a height: flipall compares zero and non-zero.
    std::vector<SessionCheck> table = viewchecks;
    // Turning the box on stores a height of 15, but flipall expects exactly 1 after a click from
    // off. Reducing the height to 0 or 1 lets the same checks serve this row. The table is a copy,
    // so viewchecks keeps its plain getter.
    table[6].get = [](const SessionSettings& c) { return uint32_t(c.hscrollheight != 0); };
    flipall(*this, controldial, table);
}

TEST_F(ViewsSettingsDialog, TheScrollBarComesBackAtFifteenAndTheStatusBarLeavesTheTextInPlace)
{
    // A height other than 15, set before the dialog opens. The box shows it as on, the first click
    // stores 0, and the second stores 15: the 11 is not remembered.
    s->settings.hscrollheight = 11;
    setcontrolconf();
    settle();
    WindowPtr d = controldial;
    EXPECT_EQ(GetCheck(d, 10), 1);
    click(d, 10);
    EXPECT_EQ(s->settings.hscrollheight, 0);
    click(d, 10);
    EXPECT_EQ(s->settings.hscrollheight, 15);
    // Two clicks on item 8 return it to its first state, whichever that was, so the top of the
    // text has to end where it began.
    int16_t top = s->term.win.texttop;
    click(d, 8);
    click(d, 8);
    EXPECT_EQ(s->term.win.texttop, top) << "hiding the status bar and showing it again";
}

// ---- Global ----

struct GlobalSettingsDialog : SettingsDialogTest { };

TEST_F(GlobalSettingsDialog, EveryCheckBoxFlipsItsGlobalAndRevertPutsThemBack)
{
    // Each row sets one of the two member pointers and leaves the other null: `u` for the 16-bit
    // globals and `l` for zeroscrap, which has 32 bits. `get` tests `u` first and otherwise reads
    // through `l`, so a row with both null would break it.
    struct Row {
        int16_t item;
        uint16_t GlobalSettings::*u;
        uint32_t GlobalSettings::*l;
        bool inverse;
    };
    const Row rows[] = {
        {7, &GlobalSettings::edresetselect, nullptr, false},
        {8, &GlobalSettings::quitonclose, nullptr, false},
        {9, &GlobalSettings::optkeyremap, nullptr, false},
        {10, &GlobalSettings::clickposition, nullptr, true},
        {12, &GlobalSettings::ftdodialog, nullptr, false},
        {13, &GlobalSettings::archivedownload, nullptr, false},
        {17, &GlobalSettings::mtcppushtimer, nullptr, false},
        {18, &GlobalSettings::showopendialog, nullptr, false},
        {19, &GlobalSettings::mactcppoll, nullptr, false},
        {20, &GlobalSettings::usetextcursor, nullptr, false},
        {21, &GlobalSettings::copyscreen, nullptr, false},
        {22, &GlobalSettings::skipsplash, nullptr, true},
        {24, &GlobalSettings::autofreescrollbuffers, nullptr, false},
        {25, &GlobalSettings::opendefault, nullptr, false},
        {26, nullptr, &GlobalSettings::zeroscrap, false},
        {27, &GlobalSettings::noconstrain, nullptr, false},
        {28, &GlobalSettings::hideemcursor, nullptr, false},
        {30, &GlobalSettings::k5destroy, nullptr, false},
        {33, &GlobalSettings::hidetextwindowsall, nullptr, false},
        {34, &GlobalSettings::notifynewquorversion, nullptr, false},
        {35, &GlobalSettings::notifybetaquorversion, nullptr, false},
        {37, &GlobalSettings::addtxtsuffix, nullptr, false},
    };
    auto get = [](const Row& r) { return r.u ? uint32_t(globalsettings.*r.u) : globalsettings.*r.l; };
    auto shows = [&](const Row& r) {
        bool on = get(r) != 0;
        return r.inverse ? !on : on;
    };
    // Two globals are turned on first, so that some of the clicks turn a setting off. The copy is
    // taken after this and before the dialog opens, so it matches the values the dialog has to go
    // back to.
    globalsettings.quitonclose = 1;
    globalsettings.copyscreen = 1;
    GlobalSettings before = globalsettings;
    setglobalconf();
    settle();
    WindowPtr d = gcdial;
    ASSERT_NE(d, nullptr);
    for (const Row& r : rows)
        EXPECT_EQ(GetCheck(d, r.item) != 0, shows(r)) << "item " << r.item << " as opened";
    for (const Row& r : rows) {
        uint32_t was = get(r);
        // Both marks are cleared before the click: the global one has to be set again by this box,
        // and the session's has to stay clear, because these settings belong to no session.
        globalconfchanged = 0;
        s->confchanged = 0;
        click(d, r.item);
        EXPECT_EQ(get(r), was ? 0u : 1u) << "item " << r.item;
        EXPECT_EQ(GetCheck(d, r.item) != 0, shows(r)) << "item " << r.item;
        EXPECT_EQ(globalconfchanged, 1) << "item " << r.item;
        EXPECT_EQ(s->confchanged, 0) << "no session is marked";
    }
    EXPECT_FALSE(revertactive(d)) << "Revert stays greyed in the Global dialog";
    // The Revert button is greyed here, so the revert is asked for with the keyboard. It still has
    // to undo the flips of the whole table.
    feedkeypress(d, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "z", false);
    settle();
    for (const Row& r : rows) {
        EXPECT_EQ(get(r), r.u ? uint32_t(before.*r.u) : before.*r.l) << "Command-Z reverts item " << r.item;
        EXPECT_EQ(GetCheck(d, r.item) != 0, shows(r)) << "item " << r.item;
    }
}

TEST_F(GlobalSettingsDialog, DisplayOnlyItemsChangeNothing)
{
    // The boxes do not simply show non-zero: the value 3 in tftpserve shows box 14 as checked,
    // while 4 in tftpask leaves box 15 unchecked.
    globalsettings.tftpserve = 3;
    globalsettings.tftpask = 4;
    globalsettings.riskydsdraw = 0;
    setglobalconf();
    settle();
    WindowPtr d = gcdial;
    EXPECT_EQ(GetCheck(d, 14), 1) << "on at 3";
    EXPECT_EQ(GetCheck(d, 15), 0);
    EXPECT_EQ(GetCheck(d, 6), 1) << "the inverse";
    GlobalSettings before = globalsettings;
    // The handler is called directly, so the result does not hang on whether these controls take a
    // click.
    for (int16_t item : {5, 6, 14, 15}) {
        setglobalconfsetitem(item);
        settle();
    }
    EXPECT_EQ(globalsettings.tftpserve, before.tftpserve);
    EXPECT_EQ(globalsettings.tftpask, before.tftpask);
    EXPECT_EQ(globalsettings.trydsdraw, before.trydsdraw);
    EXPECT_EQ(globalsettings.riskydsdraw, before.riskydsdraw);
}

namespace {

// Answers every alert with one item and counts them.
struct AlertAnswer {
    int16_t item = 0;
    int shown = 0;
    // Called for a dialog that comes up while the script is set. Storing an item and returning
    // true answers the dialog with that item. `arg` has to point to an AlertAnswer that lives
    // until the script is taken away.
    static bool answer(WindowPtr, int16_t* item, void* arg)
    {
        auto* a = static_cast<AlertAnswer*>(arg);
        a->shown++;
        *item = a->item;
        return true;
    }
};

} // namespace

TEST_F(GlobalSettingsDialog, TheAntialiasingNoteShowsOnceWhenTurningItOn)
{
    struct Case {
        uint16_t alert;
        // Serves as the answer and as the expectation: the check below wants one note for a
        // non-zero item and none for 0.
        int16_t item; // the note's item pressed (0: no note expected)
        uint16_t on, alertafter;
    };
    const Case cases[] = {
        {1, 2, 0, 1}, // Cancel: nothing changes
        {1, 1, 1, 1}, // OK: on, the note stays
        {1, 3, 1, 0}, // Don't show again: on, never again
        {0, 0, 1, 0}, // no note
    };
    setglobalconf();
    settle();
    for (const Case& c : cases) {
        AlertAnswer a;
        a.item = c.item;
        setmodaldialogscript(AlertAnswer::answer, &a);
        // The globals are written behind the dialog's back, so the update brings box 31 in line
        // with them before the item is chosen.
        globalsettings.drawantialias = 0;
        globalsettings.drawantialiasalert = c.alert;
        setglobalconfupdate();
        setglobalconfsetitem(31);
        // Taken away inside the loop, because `a` ends with this pass and the script would
        // otherwise keep a pointer to it.
        setmodaldialogscript(nullptr, nullptr);
        EXPECT_EQ(globalsettings.drawantialias, c.on) << "item " << c.item;
        EXPECT_EQ(globalsettings.drawantialiasalert, c.alertafter) << "item " << c.item;
        EXPECT_EQ(a.shown, c.item ? 1 : 0) << "item " << c.item;
        EXPECT_EQ(GetCheck(gcdial, 31), int16_t(c.on));
    }
    // The last case left antialiasing on, so choosing the item now turns it off. The alert flag is
    // set to 1 first: with it at 0 the missing note would prove nothing about the direction.
    AlertAnswer a;
    a.item = 1;
    setmodaldialogscript(AlertAnswer::answer, &a);
    globalsettings.drawantialiasalert = 1;
    setglobalconfsetitem(31);
    setmodaldialogscript(nullptr, nullptr);
    EXPECT_EQ(globalsettings.drawantialias, 0);
    EXPECT_EQ(a.shown, 0) << "turning it off never asks";
}

TEST_F(GlobalSettingsDialog, RevertUndoesTheKeyboardSetUp)
{
    globalsettings.optkeyremap = 0;
    setglobalconf();
    settle();
    click(gcdial, 9);
    // optkeyremap is the global in use, apart from the stored globalsettings.optkeyremap. The test
    // checks that both the click and Revert carry through to it.
    EXPECT_EQ(optkeyremap, 1);
    // Item 2 goes straight to the handler, since the Revert button stays greyed in the Global
    // dialog and a click would not do.
    setglobalconfsetitem(2);
    EXPECT_EQ(optkeyremap, 0);
    EXPECT_EQ(GetCheck(gcdial, 9), 0);
}

// ---- The family ----

TEST_F(SessionSettingsDialog, OpeningASecondDialogHidesTheFirstAndTheyShareOnePlace)
{
    setwindconf();
    settle();
    WindowPtr first = wcdial;
    Rect a;
    getwindowbounds(first, &a);
    setvtconf();
    settle();
    ASSERT_NE(vtdial, nullptr);
    EXPECT_FALSE(iswindowvisible(first));
    EXPECT_TRUE(iswindowvisible(vtdial));
    EXPECT_EQ(olddial, vtdial);
    Rect b;
    getwindowbounds(vtdial, &b);
    // The corner is compared and not the size, since the dialogs of the family need not be equally
    // large.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    // The Session dialog was hidden and not disposed of, so opening it again has to bring back the
    // same window and hide the VT100 one.
    setwindconf();
    settle();
    EXPECT_EQ(wcdial, first) << "the open one is shown again";
    EXPECT_TRUE(iswindowvisible(wcdial));
    EXPECT_FALSE(iswindowvisible(vtdial));
    // Closing one closes the family.
    mdialogdispose(mdialogfind(wcdial));
    EXPECT_EQ(wcdial, nullptr);
    EXPECT_EQ(vtdial, nullptr);
}

TEST_F(SessionSettingsDialog, AnotherKeySessionGetsFreshOriginals)
{
    setwindconf();
    settle();
    click(wcdial, 11);
    EXPECT_TRUE(revertactive(wcdial));
    // A second session comes forward: the dialog shows it, Revert greys, the first keeps its change.
    std::string second = dir.path + "/Second";
    // The second document differs from what the first session holds by now: scrollmax is 77 and
    // not 5000, and dontbeep is 1 while the click has made the first one's 0. What the dialog
    // shows therefore tells which session it took.
    ASSERT_TRUE(writesessiondocument(second, [](SessionSettings& c) {
        c.oconntype = 5;
        c.openconnects = 0;
        c.dontbeep = 1;
        c.scrollmax = 77;
    }));
    ASSERT_EQ(opendocumentpath(second.c_str(), 0), 0);
    SessionRecord* other = conns[conncount - 1];
    settle();
    ASSERT_EQ(keydp, other);
    // Makes the dialogs follow the key session. Fresh originals are taken for it, so Revert greys
    // although the first session still has a change.
    mdialogsupdate();
    EXPECT_EQ(text(wcdial, 12), "77");
    EXPECT_EQ(GetCheck(wcdial, 11), 1);
    EXPECT_FALSE(revertactive(wcdial));
    EXPECT_EQ(s->settings.dontbeep, 0) << "the change to the first session stays";
    closesessionwindow(other);
}

TEST_F(SessionSettingsDialog, AnEditOnlyKeySessionShowsTheTipAndChangesNothing)
{
    setwindconf();
    settle();
    // The kind is borrowed for this test and put back at the end, so that the fixture closes the
    // session as the kind it really is.
    uint16_t kind = s->kind;
    s->kind = kConnEditOnly;
    uint16_t was = s->settings.dontbeep;
    setwindconfsetitem(11);
    EXPECT_EQ(s->settings.dontbeep, was);
    EXPECT_EQ(GetCheck(wcdial, 11), int16_t(was != 0));
    s->kind = kind;
}

TEST_F(VtSettingsDialog, AnIbm3278SessionShowsItsSizeAsText)
{
    // Set before the dialog opens, so the dialog comes up with the edit fields 13 and 14 hidden
    // and the size shown in the text items 47 and 48.
    s->term.termtype = 1;
    setvtconf();
    settle();
    WindowPtr d = vtdial;
    EXPECT_TRUE(isdialogitemhidden(d, 13));
    EXPECT_TRUE(isdialogitemhidden(d, 14));
    EXPECT_FALSE(isdialogitemhidden(d, 47));
    EXPECT_EQ(text(d, 47), std::to_string(s->term.screen.screenrows));
    EXPECT_EQ(text(d, 48), std::to_string(linelength));
    uint16_t rows = s->term.screen.screenrows;
    // Runs the handler of the hidden row field directly: even then the screen must keep its number
    // of rows.
    setvtconfsetitem(13);
    EXPECT_EQ(s->term.screen.screenrows, rows);
    // Back to the first terminal type with the dialog still open. The update alone has to swap the
    // fields and the text items again.
    s->term.termtype = 0;
    setvtconfupdate();
    EXPECT_FALSE(isdialogitemhidden(d, 13));
    EXPECT_TRUE(isdialogitemhidden(d, 47));
}

TEST_F(GlobalSettingsDialog, HidingTheTextWindowsBringsTheTerminalForwardFirst)
{
    ASSERT_NE(s->textwindow, nullptr);
    globalsettings.hidetextwindowsall = 0;
    s->hidetextwindow = 0;
    setglobalconf();
    settle();
    // Builds the window order the test needs: the text window in front of the terminal, and the
    // dialog in front of both. Without it the terminal could already be ahead and the check below
    // would pass for nothing.
    showwindow(s->textwindow);
    selectwindow(s->textwindow);
    selectwindow(gcdial);
    settle();
    click(gcdial, 33);
    EXPECT_EQ(hidetextwindowsall, 1);
    EXPECT_FALSE(iswindowvisible(s->textwindow));
    WindowPtr front = nullptr;
    // Walks the windows from the front, passes over hidden ones and dialogs, and stops at the
    // first that is left.
    for (WindowPtr w = firstwindow(); w && !front; w = getnextwindow(w))
        if (iswindowvisible(w) && !isdialogwindow(w))
            front = w;
    EXPECT_EQ(front, s->termwindow) << "the terminal window came forward";
    selectwindow(gcdial);
    settle();
    click(gcdial, 33);
    EXPECT_EQ(hidetextwindowsall, 0);
    EXPECT_TRUE(iswindowvisible(s->textwindow)) << "shown again";
}

TEST_F(GlobalSettingsDialog, TheFontListIsEditedAndSaved)
{
    setglobalconf();
    settle();
    struct Edit {
        int shown = 0;
        // Called again for as long as it returns false. The first call puts the new list into item
        // 4 and leaves the dialog up; the next one presses item 6, which saves.
        static bool save(WindowPtr d, int16_t* item, void* arg)
        {
            auto* e = static_cast<Edit*>(arg);
            if (e->shown++ == 0) {
                TEHandle te = getdialogitemte(d, 4);
                // The length counts bytes: 8 for the quoted name, then the space, the 9 and the
                // return make 11.
                tesettext("\"Monaco\" 9\r", 11, te);
                return false;
            }
            *item = 6;
            return true;
        }
    } e;
    setmodaldialogscript(Edit::save, &e);
    globalconfchanged = 0;
    setglobalconfsetitem(32);
    setmodaldialogscript(nullptr, nullptr);
    EXPECT_GT(e.shown, 0) << "the text dialog came up";
    FileSpec file;
    // The list is read back from the font file itself. It is kept apart from the global settings,
    // so saving it must leave globalconfchanged at 0.
    ASSERT_EQ(xfontfilespec(&file), noErr);
    std::string bytes;
    ASSERT_EQ(readwholefile(pathfromfsspec(file), &bytes), noErr);
    EXPECT_EQ(bytes, "\"Monaco\" 9\r");
    EXPECT_EQ(globalconfchanged, 0);
}

TEST_F(VtSettingsDialog, ARefreshLeavesAHiddenMemberHidden)
{
    setvtconf();
    settle();
    setwindconf();
    settle();
    EXPECT_FALSE(iswindowvisible(vtdial));
    // A refresh goes over the open dialogs, and vtdial is still open, just hidden. Updating its
    // contents must not bring it back on the screen.
    mdialogsupdate();
    EXPECT_FALSE(iswindowvisible(vtdial)) << "one member of the family shows";
    EXPECT_TRUE(iswindowvisible(wcdial));
}

TEST_F(GlobalSettingsDialog, TheMasterPassphraseButtonAsksAndLeavesTheSettingsFileAlone)
{
    setglobalconf();
    settle();
    DialogScript script; // every question cancelled
    globalconfchanged = 0;
    click(gcdial, 29);
    EXPECT_FALSE(script.asked.empty()) << "the passphrase is asked for";
    EXPECT_EQ(globalconfchanged, 0);
}

// ---- 3270 ----

namespace {

struct IbmSettingsDialog : SettingsDialogTest {
    // Type 0 with 24 rows of 80 columns, so the dialog opens with radio button 11 and the matching
    // custom size. The model tests count on this start when they look for a change and for
    // Revert's result.
    void document(SessionSettings& c) override
    {
        c.ibm_keymode = 1;
        c.ibm_type = 0;
        c.olinecount = 24;
        c.olinelength = 80;
        c.squeezeblanks = 0;
        c.ibmpasteskipx = 1;
    }
    // The settings the document holds now, and whether it carries the model mark.
    SessionSettings stored(bool* marked = nullptr)
    {
        SessionSettings c;
        FileSpec spec;
        fsspecfrompath(doc, &spec);
        int16_t was = curresfile();
        int16_t ref = fspopenresfile(spec, fsRdPerm);
        // A function that returns a value cannot use ASSERT_NE, so the failure is recorded here
        // and the next line leaves with default settings. In that case `marked` is not touched.
        EXPECT_NE(ref, kResClosed);
        if (ref == kResClosed)
            return c;
        if (Handle h = get1resource(fourcc("CONF"), 0)) {
            decodesessionsettings(hptr(h), gethandlesize(h), &c, nullptr, nullptr);
            releaseresource(h);
        }
        if (marked)
            *marked = get1resource(fourcc("IBMM"), 0) != nullptr;
        closeresfile(ref);
        useresfile(was);
        return c;
    }
};

const std::vector<SessionCheck> ibmchecks = {
    SCHECK(4, typeahead),       SCHECK(5, nullsareblanks), SCHECK(6, squeezeblanks),
    SCHECK(7, shiftfield),      SCHECK(8, ibmpasteskipx),  SCHECK(9, ibm_pasteerase),
    SCHECK(16, ibm5250keymode), SCHECK(17, ibm_basecolor), SCHECK(22, ibm_nofallback),
};

} // namespace

TEST_F(IbmSettingsDialog, EveryCheckBoxFlipsItsSettingAndRevertPutsThemBack)
{
    set3270conf();
    settle();
    ASSERT_NE(ibm3270dial, nullptr);
    EXPECT_TRUE(iswindowvisible(ibm3270dial));
    EXPECT_EQ(GetRadioButton(ibm3270dial, 11, 15), 11) << "model 2";
    EXPECT_EQ(text(ibm3270dial, 19), "24");
    EXPECT_EQ(text(ibm3270dial, 21), "80");
    flipall(*this, ibm3270dial, ibmchecks);
}

TEST_F(IbmSettingsDialog, TheFiveTwoFiftyKeyboardSwapsTheMenusAtOnceAndRevertSwapsThemBack)
{
    set3270conf();
    settle();
    ASSERT_NE(ibm3270dial, nullptr);
    // Without this starting point the menu could already be the 5250 one, and the click would not
    // show a swap.
    ASSERT_EQ(menu_keymode, 2) << "the 3270 menu is in the bar";
    click(ibm3270dial, 16);
    EXPECT_EQ(s->settings.ibm5250keymode, 1);
    EXPECT_EQ(menu_keymode, 3) << "the 5250 menu took its place";
    click(ibm3270dial, 2);
    EXPECT_EQ(s->settings.ibm5250keymode, 0);
    EXPECT_EQ(menu_keymode, 2) << "Revert put the 3270 menu back";
}

TEST_F(IbmSettingsDialog, TheCustomSizeTakesOnlyNumbersInRange)
{
    set3270conf();
    settle();
    WindowPtr d = ibm3270dial;
    ASSERT_NE(d, nullptr);
    struct Case {
        int16_t item;
        std::string keys;
        uint16_t rows, cols;
        const char* complaint; // on the status line, nullptr: none
    };
    // The size carries over from one case to the next, so each row gives both numbers. "300"
    // passes 3 and 30 before 300 is refused, which leaves 30 rows; the refused 0 keeps them, and
    // the column cases still expect 30.
    const Case cases[] = {
        {19, "43", 43, 80, nullptr},   {19, "300", 30, 80, "1 to 256"}, // the third digit goes past 256: the last good value stays
        {19, "0", 30, 80, "1 to 256"}, {21, "132", 30, 132, nullptr},   {21, "0", 30, 132, "1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " " + c.keys);
        s->term.line25.line25text[0] = 0;
        type(d, c.item, c.keys);
        EXPECT_EQ(s->settings.olinecount, c.rows);
        EXPECT_EQ(s->settings.olinelength, c.cols);
        if (c.complaint)
            EXPECT_NE(statusline().find(c.complaint), std::string::npos) << statusline();
        else
            EXPECT_EQ(statusline(), "");
    }
    EXPECT_EQ(s->confchanged, 1);
    EXPECT_TRUE(revertactive(d));
    click(d, 2);
    // The rows stay at 30 and do not return to the document's 24, although Revert was active.
    EXPECT_EQ(s->settings.olinecount, 30) << "Revert keeps the custom size";
}

TEST_F(IbmSettingsDialog, AnotherModelIsWrittenToTheDocumentNotToTheLiveScreen)
{
    set3270conf();
    settle();
    WindowPtr d = ibm3270dial;
    ASSERT_NE(d, nullptr);
    const uint16_t rows = s->term.screen.screenrows;
    AlertAnswer alerts;
    alerts.item = 1;
    // Set even though no message is expected: if one came up it would be answered and counted, and
    // the count below would show it.
    setmodaldialogscript(AlertAnswer::answer, &alerts);
    // The five radio buttons run from item 11 to 15, and here the stored type is the item less 11:
    // button 14 gives type 3, with 43 rows of 80 columns.
    click(d, 14);
    setmodaldialogscript(nullptr, nullptr);
    EXPECT_EQ(alerts.shown, 0) << "a session with a document, not connected: no message";
    EXPECT_EQ(GetRadioButton(d, 11, 15), 14);
    EXPECT_EQ(s->settings.ibm_type, 3);
    EXPECT_EQ(s->ibmmodelindex, 3) << "the next 3270 screen is a model 4";
    EXPECT_EQ(s->term.screen.screenrows, rows) << "the live screen keeps its size";
    EXPECT_EQ(text(d, 19), "43");
    EXPECT_EQ(text(d, 21), "80");
    EXPECT_TRUE(revertactive(d));
    bool marked = false;
    SessionSettings c = stored(&marked);
    EXPECT_EQ(c.ibm_type, 3);
    EXPECT_EQ(c.olinecount, 43);
    EXPECT_EQ(c.olinelength, 80);
    EXPECT_TRUE(marked);

    // The model the dialog started with only activates Revert: the document keeps model 4.
    click(d, 11);
    // The session and the file now differ: the session is back at type 0 while the document still
    // holds the 3 written by the earlier click.
    EXPECT_EQ(s->settings.ibm_type, 0);
    EXPECT_EQ(stored().ibm_type, 3);
    // Connected: the change is written and a message says when it applies.
    s->connected = 1;
    setmodaldialogscript(AlertAnswer::answer, &alerts);
    click(d, 13);
    setmodaldialogscript(nullptr, nullptr);
    s->connected = 0;
    EXPECT_EQ(alerts.shown, 1);
    c = stored();
    EXPECT_EQ(c.ibm_type, 2);
    EXPECT_EQ(c.olinecount, 27);
    EXPECT_EQ(c.olinelength, 132);
    // Revert acts on the session and the dialog alone. The type goes back to 0, while the document
    // keeps the 2 that was written for button 13.
    click(d, 2);
    EXPECT_EQ(s->settings.ibm_type, 0) << "Revert";
    EXPECT_EQ(s->ibmmodelindex, 0);
    EXPECT_EQ(GetRadioButton(d, 11, 15), 11);
    EXPECT_EQ(stored().ibm_type, 2) << "what was written stays written";
}

TEST_F(IbmSettingsDialog, AModelForASessionWithoutADocumentIsWrittenNowhere)
{
    set3270conf();
    settle();
    WindowPtr d = ibm3270dial;
    ASSERT_NE(d, nullptr);
    // Marks the session as having no document, although the fixture's file is still there. That
    // lets stored() read the file afterwards and show that its type is still 0. The flag is
    // cleared at the end for the fixture.
    s->unsaved = 1;
    DialogScript script; // the save is cancelled
    AlertAnswer alerts;
    alerts.item = 1;
    setmodaldialogscript(AlertAnswer::answer, &alerts);
    click(d, 12);
    setmodaldialogscript(nullptr, nullptr);
    EXPECT_EQ(alerts.shown, 1) << "asked to save the session first";
    EXPECT_EQ(s->settings.ibm_type, 1) << "chosen in the session";
    EXPECT_EQ(GetRadioButton(d, 11, 15), 12) << "and in the dialog";
    EXPECT_EQ(stored().ibm_type, 0) << "but not written";
    s->unsaved = 0;
}
