// The key-macro editor in a headless program: a key captured shows the
// session's macro before the global one, Set stores the text in the document
// or the settings file, a text over the limit is refused whole, button
// macros and their titles, deleting shows the other place's macro.
#include "app/documents.h"
#include "app/windowtest.h"

#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/settingsfile.h"
#include "terminal/activate.h"
#include "dialogs/answer.h"
#include "dialogs/items.h"
#include "menus/menus.h"
#include "platform/bytes.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/keys.h"
#include "platform/menus.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "support/alertrecorder.h"
#include "support/dialogscript.h"
#include "terminal/buttonbar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <Qt>

#include <functional>

#include <string>
#include <vector>

extern WindowPtr setmacrodp;

namespace {

constexpr ResType kKeyx = fourcc("KEYX");

std::vector<uint8_t> literal(const std::string& text)
{
    std::vector<uint8_t> a;
    for (char c : text) {
        a.push_back(' ');
        a.push_back(uint8_t(c));
    }
    return a;
}

struct KeyEditor : WindowTest {
    ModelessDialogRecord* record = nullptr;
    void TearDown() override
    {
        if (setmacrodp)
            if (ModelessDialogRecord* r = mdialogfind(setmacrodp))
                mdialogdispose(r);
        keyxheadglobal.clear();
        WindowTest::TearDown();
    }
    void open(ResType type = 0, int16_t id = 0, const char* title = nullptr, void (*done)(MacroEdited*) = nullptr,
              void* target = nullptr)
    {
        keydp = s;
        uint8_t p[256] = {0};
        if (title)
            ctopstr(title, p, sizeof p);
        record = setkeymacro(type, id, title ? p : nullptr, done, target, 0);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(setmacrodp, nullptr);
        settle();
    }
    std::string text() const { return tegettext(getdialogitemte(setmacrodp, 6)); }
    std::string statictext(int16_t item) const
    {
        uint8_t t[256];
        getdialogitemtext(setmacrodp, item, t);
        return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
    }
    void press(int qtkey, uint32_t mods = 0, const char* chars = "")
    {
        feedkeypress(setmacrodp, qtkey, mods, chars, false);
        settle();
    }
    void type(const std::string& chars)
    {
        for (char c : chars) {
            const std::string one(1, c);
            int key = c == '\r'          ? Qt::Key_Return
                : c == ' '               ? Qt::Key_Space
                : (c >= 'a' && c <= 'z') ? Qt::Key_A + (c - 'a')
                : (c >= '0' && c <= '9') ? Qt::Key_0 + (c - '0')
                : c == '!'               ? Qt::Key_Exclam
                                         : Qt::Key_Backslash;
            feedkeypress(setmacrodp, key, 0, one.c_str(), false);
        }
        settle();
    }
    void clickitem(int16_t item)
    {
        Rect r;
        getdialogitem(setmacrodp, item, nullptr, nullptr, &r);
        Point p{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
        feedmouse(setmacrodp, p, true, 0);
        feedmouse(setmacrodp, p, false, 0);
        settle();
    }
    // The key word the program builds for a key (its character left out).
    static uint32_t keyof(int qtkey, uint32_t mods)
    {
        KeyTranslation t;
        keytranslate(qtkey, mods, "", 0, &t);
        return (uint32_t(t.modifiers | btnState) << 16) | (uint32_t(t.keycode) << 8);
    }
    static const KeyMacro* find(const std::vector<KeyMacro>& list, uint32_t key)
    {
        for (const KeyMacro& m : list)
            if ((m.key & ~0xFFu) == (key & ~0xFFu))
                return &m;
        return nullptr;
    }
};

} // namespace

TEST_F(KeyEditor, ACapturedKeyShowsTheSessionsMacroThenTheGlobalOneThenNothing)
{
    const uint32_t key = keyof(Qt::Key_F5, Qt::ShiftModifier);
    struct Case {
        const char* session;
        const char* global;
        std::string shown;
    } cases[] = {
        {"s", "g", "s"},
        {nullptr, "g", "g"},
        {nullptr, nullptr, ""},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        s->macros.keymacros.clear();
        keyxheadglobal.clear();
        if (c.session)
            s->macros.keymacros.push_back(KeyMacro{key, kKeyx, literal(c.session)});
        if (c.global)
            keyxheadglobal.push_back(KeyMacro{key, kKeyx, literal(c.global)});
        press(Qt::Key_F5, Qt::ShiftModifier);
        EXPECT_EQ(text(), c.shown);
        EXPECT_EQ(statictext(4), keydescription(key));
        clickitem(2); // Cancel: the next key is captured again
        EXPECT_EQ(text(), "");
    }
}

TEST_F(KeyEditor, SetStoresTheKeyMacroInTheDocumentOrWithGlobalInTheSettings)
{
    const uint32_t key = keyof(Qt::Key_F6, 0);
    open();
    press(Qt::Key_F6);
    type("ls\r");
    EXPECT_EQ(text(), "ls\r");
    clickitem(1);
    const KeyMacro* m = find(s->macros.keymacros, key);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->actions, literal("ls\r"));
    EXPECT_EQ(find(keyxheadglobal, key), nullptr);
    // In the document, named after the key, its key word big-endian.
    {
        ASSERT_EQ(reopenconfig(s, fsRdPerm, 0, 0), 0);
        uint8_t name[256];
        ctopstr(keydescription(key).c_str(), name, sizeof name);
        Handle h = get1namedresource(kKeyx, name);
        ASSERT_NE(h, nullptr);
        ByteReader r(hptr(h), gethandlesize(h));
        EXPECT_EQ(br_u32(r) & ~0xFFu, key & ~0xFFu);
        EXPECT_EQ(std::vector<uint8_t>(hptr(h) + 4, hptr(h) + gethandlesize(h)), literal("ls\r"));
        releaseresource(h);
        closeconfig(s, 0);
    }
    // Global: the settings file's list gets it; the session's stays.
    clickitem(11);
    EXPECT_EQ(text(), "") << "no global macro for the key yet";
    type("pwd");
    clickitem(1);
    m = find(keyxheadglobal, key);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->actions, literal("pwd"));
    EXPECT_EQ(find(s->macros.keymacros, key)->actions, literal("ls\r"));
    ASSERT_EQ(opensettings(), 0);
    uint8_t name[256];
    ctopstr(keydescription(key).c_str(), name, sizeof name);
    Handle h = get1namedresource(kKeyx, name);
    EXPECT_NE(h, nullptr) << "stored in the settings file";
    if (h)
        releaseresource(h);
    closesettings();
}

TEST_F(KeyEditor, AMacroOverTheLimitIsRefusedWholeAndNothingIsStored)
{
    const uint32_t key = keyof(Qt::Key_F7, 0);
    open();
    press(Qt::Key_F7);
    const std::string big(4995, 'a');
    keymdinserttext(setmacrodp, reinterpret_cast<const uint8_t*>(big.data()), big.size());
    type("b"); // 4996 Actions: one more than a macro holds
    std::string shown;
    answer::Answers a({[&](WindowPtr d) {
        uint8_t t[256];
        getdialogitemtext(d, 2, t);
        shown.assign(reinterpret_cast<const char*>(t + 1), t[0]);
        answer::returnkey()(d);
    }});
    clickitem(1);
    EXPECT_EQ(a.shown(), 1u);
    EXPECT_NE(shown.find("4995"), std::string::npos) << shown;
    EXPECT_EQ(find(s->macros.keymacros, key), nullptr) << "nothing stored, not even a cut macro";
    EXPECT_EQ(text().size(), big.size() + 1) << "the text stays for the user to shorten";
    // One Action fewer is stored whole.
    press(Qt::Key_Backspace, 0, "\b");
    clickitem(1);
    const KeyMacro* m = find(s->macros.keymacros, key);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count(), 4995);
}

TEST_F(KeyEditor, AButtonsMacroAndTitleAreSetFromTheEditor)
{
    const int16_t slot = 0;
    ControlHandle c = s->term.bar.controls[slot];
    ASSERT_NE(c, nullptr);
    open(fourcc("MAC1"), slot, "Return", setq1control, c);
    EXPECT_EQ(statictext(4), "Return");
    EXPECT_EQ(text(), "") << "no stored macro yet";
    type("pwd\r");
    clickitem(1);
    Handle macro = s->term.keys.buttonmacros[slot];
    ASSERT_NE(macro, nullptr);
    const std::vector<uint8_t> want = literal("pwd\r");
    ASSERT_EQ(gethandlesize(macro), want.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(hptr(macro) + 4, hptr(macro) + gethandlesize(macro)), want);
    // Rename asks for the title and stores at once; the button shows it.
    DialogScript script;
    script.type("querytext", "List");
    clickitem(10);
    EXPECT_TRUE(script.unexpected.empty());
    EXPECT_EQ(statictext(4), "List");
    uint8_t t[256];
    getcontroltitle(s->term.bar.controls[slot], t);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 1), t[0]), "List");
    // The document keeps it.
    ASSERT_EQ(reopenconfig(s, fsRdPerm, 0, 0), 0);
    Handle h = get1resource(fourcc("MAC1"), slot);
    ASSERT_NE(h, nullptr);
    uint8_t name[256];
    int16_t id;
    ResType type;
    getresinfo(h, &id, &type, name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "List");
    releaseresource(h);
    closeconfig(s, 0);
}

TEST_F(KeyEditor, DeletingTheSessionsMacroShowsTheGlobalOneAndBeeps)
{
    const uint32_t key = keyof(Qt::Key_F8, 0);
    open();
    // Stored through the editor so that both files hold them.
    press(Qt::Key_F8);
    type("s");
    clickitem(1);
    clickitem(11);
    type("g");
    clickitem(1);
    clickitem(11);
    EXPECT_EQ(text(), "s");
    const int32_t beeps = beepcount();
    clickitem(9);
    EXPECT_EQ(find(s->macros.keymacros, key), nullptr);
    EXPECT_EQ(text(), "g");
    EXPECT_GT(beepcount(), beeps);
    clickitem(9);
    EXPECT_EQ(find(keyxheadglobal, key), nullptr);
    EXPECT_EQ(text(), "");
}

TEST_F(KeyEditor, AFaultyEscapeIsShownSelectedAndNothingIsStored)
{
    const uint32_t key = keyof(Qt::Key_F9, 0);
    struct Case {
        std::string text;
        int32_t selstart, selend; // the selection after the alert
    } cases[] = {
        {"a\\2x5b", 2, 5}, // a non-digit in the escape
        {"ab\\256", 3, 6}, // above 255
        {"!D\\00", 3, 5},  // cut off by the end
    };
    open();
    press(Qt::Key_F9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TEHandle te = getdialogitemte(setmacrodp, 6);
        tesetselect(0, tegetlength(te), te);
        type(" "); // a typed change marks the macro modified
        tesetselect(0, tegetlength(te), te);
        keymdinserttext(setmacrodp, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        ASSERT_EQ(text(), c.text);
        tesetselect(0, 0, te);
        answer::Answers a({answer::returnkey()});
        clickitem(1);
        EXPECT_EQ(a.shown(), 1u) << "the fault is reported";
        EXPECT_EQ(te->selstart, c.selstart);
        EXPECT_EQ(te->selend, c.selend);
        EXPECT_EQ(find(s->macros.keymacros, key), nullptr);
    }
}

TEST_F(KeyEditor, ACommandClickOnAButtonOpensTheEditorOnIt)
{
    keydp = s;
    ControlHandle c = s->term.bar.controls[2];
    ASSERT_NE(c, nullptr);
    Rect b;
    getcontrolbounds(c, &b);
    const Point p{int16_t((b.top + b.bottom) / 2), int16_t((b.left + b.right) / 2)};
    feedmouse(s->termwindow, p, true, Qt::MetaModifier);
    feedmouse(s->termwindow, p, false, Qt::MetaModifier);
    settle();
    ASSERT_NE(setmacrodp, nullptr);
    EXPECT_EQ(statictext(4), "Escape");
    EXPECT_EQ(statictext(3), prompttext(99));
    type("x");
    clickitem(1);
    Handle macro = s->term.keys.buttonmacros[2];
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(hptr(macro) + 4, hptr(macro) + gethandlesize(macro)), literal("x"));
}

TEST_F(KeyEditor, ACommandClickInTheOpenLabelBoxOpensTheEditorOnThatLabel)
{
    keydp = s;
    const TermWindow& w = s->term.win;
    auto clickat = [&](Point p, uint32_t mods) {
        feedmouse(s->termwindow, p, true, mods);
        feedmouse(s->termwindow, p, false, mods);
        settle();
    };
    clickat(Point{int16_t((w.flagbox.top + w.flagbox.bottom) / 2), int16_t((w.flagbox.left + w.flagbox.right) / 2)}, 0);
    ASSERT_TRUE(q3labdrawn) << "the label box is open";
    clickat(Point{int16_t(w.texttop + w.cellheight + w.cellheight / 2), int16_t(boxrect.left + 20)}, Qt::MetaModifier);
    ASSERT_NE(setmacrodp, nullptr) << "the open box does not keep the editor away";
    EXPECT_EQ(statictext(4), "F2");
}

// The session the editor works for closes and opens again: its key's macro
// shows again, and the Global box tells where Set stores.
TEST_F(KeyEditor, AfterItsSessionReopensTheEditorShowsAndSetsTheSessionsMacro)
{
    open();
    press(Qt::Key_F6);
    type("ls");
    clickitem(1);
    closesessionwindow(s);
    s = nullptr;
    mdialogsupdate(); // as the activation of the window left in front does
    settle();
    EXPECT_NE(GetCheck(setmacrodp, 11), 0) << "with no session the macro is global";
    ASSERT_EQ(opendocumentpath((dir.path + "/Paint").c_str(), 0), 0);
    s = conns[0];
    settle();
    selectwindow(setmacrodp);
    settle();
    ASSERT_EQ(keydp, s);
    EXPECT_EQ(text(), "ls");
    EXPECT_EQ(GetCheck(setmacrodp, 11), 0);
    type("pwd");
    clickitem(1);
    EXPECT_EQ(find(keyxheadglobal, keyof(Qt::Key_F6, 0)), nullptr) << "stored globally behind an unchecked box";
    const KeyMacro* m = find(s->macros.keymacros, keyof(Qt::Key_F6, 0));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->actions, literal("ls")) << "the session's macro was not changed";
}

// After a named macro, Cancel goes back to key macros and the Ignore Caps
// Lock box shows the session's flag again, so that a click turns it as shown.
TEST_F(KeyEditor, CancelAfterAButtonShowsTheSessionsIgnoreCapsLockAgain)
{
    s->settings.keymacrosignorecaps = 1;
    open(fourcc("MAC1"), 0, "Return", setq1control, s->term.bar.controls[0]);
    EXPECT_EQ(GetCheck(setmacrodp, 8), 0) << "a button has no such flag";
    clickitem(2);
    EXPECT_NE(GetCheck(setmacrodp, 8), 0);
    clickitem(8);
    EXPECT_EQ(s->settings.keymacrosignorecaps, 0u);
    EXPECT_EQ(GetCheck(setmacrodp, 8), 0);
}

// Set on a special macro of the Macros menu puts the edited block, header
// and Actions, into the session's slot (the modem macro's is global).
TEST_F(KeyEditor, TheSpecialMacrosOfTheMacrosMenuAreSetIntoTheirSlots)
{
    struct Case {
        int16_t item;
        const char* name;
        Handle* slot;
    } cases[] = {
        {10, "second click", &s->clickmacro}, {11, "click", &s->dblclickmacro}, {12, "connect", &s->connectmacro},
        {13, "close", &s->closemacro},        {7, "modem", &modemmacroh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keydp = s;
        getcontext(s);
        menumacro(c.item);
        ASSERT_NE(setmacrodp, nullptr);
        settle();
        type(std::string("m") + c.name[0]);
        clickitem(1);
        ASSERT_NE(*c.slot, nullptr);
        const std::vector<uint8_t> want = literal(std::string("m") + c.name[0]);
        ASSERT_EQ(gethandlesize(*c.slot), want.size() + 4);
        EXPECT_EQ(std::vector<uint8_t>(hptr(*c.slot) + 4, hptr(*c.slot) + gethandlesize(*c.slot)), want);
    }
}

// Cancel goes back to key macros: a key's macro set afterwards leaves the
// key label that was edited before as it was.
TEST_F(KeyEditor, AKeysMacroSetAfterCancellingALabelLeavesTheLabel)
{
    const int16_t label = 2;
    open(fourcc("MAC3"), label, "Logs", setq3control, nullptr);
    type("pwd\r");
    clickitem(1);
    clickitem(2);
    press(Qt::Key_F6);
    type("ls");
    clickitem(1);
    ASSERT_NE(find(s->macros.keymacros, keyof(Qt::Key_F6, 0)), nullptr);
    Handle title = s->term.keys.labeltitles[label];
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(hptr(title)), "Logs");
    Handle macro = s->term.keys.labelmacros[label];
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(hptr(macro) + 4, hptr(macro) + gethandlesize(macro)), literal("pwd\r"));
}

// A button being edited when its window closes: the editor follows the next
// session, and Set there reaches that session's bar, not the closed window's.
TEST_F(KeyEditor, AButtonEditedWhenItsWindowClosesIsSetInTheNextSession)
{
    const int16_t slot = 0;
    open(fourcc("MAC1"), slot, "Return", setq1control, s->term.bar.controls[slot]);
    const std::string second = dir.path + "/Second";
    ASSERT_TRUE(writeshelldocument(second));
    ASSERT_EQ(opendocumentpath(second.c_str(), 0), 0);
    SessionRecord* other = conns[0] == s ? conns[1] : conns[0];
    closesessionwindow(s);
    s = nullptr;
    selectwindow(other->termwindow);
    settle();
    selectwindow(setmacrodp);
    settle();
    ASSERT_EQ(keydp, other);
    type("id");
    clickitem(1);
    Handle macro = other->term.keys.buttonmacros[slot];
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(hptr(macro) + 4, hptr(macro) + gethandlesize(macro)), literal("id"));
    s = other; // closed by the fixture
}

TEST_F(KeyEditor, TheLaunchMacroIsEditedAndStoredInTheSettingsFile)
{
    keydp = s;
    setlaunchmacro();
    ASSERT_NE(setmacrodp, nullptr);
    settle();
    EXPECT_EQ(statictext(4), "Launch macro");
    type("ls\r");
    clickitem(1);
    ASSERT_EQ(opensettings(), 0);
    Handle h = get1resource(fourcc("CONN"), 2);
    ASSERT_NE(h, nullptr) << "the launch macro is in the settings file";
    const std::vector<uint8_t> want = literal("ls\r");
    ASSERT_GE(gethandlesize(h), want.size());
    EXPECT_EQ(std::vector<uint8_t>(hptr(h) + gethandlesize(h) - want.size(), hptr(h) + gethandlesize(h)), want);
    releaseresource(h);
    closesettings();
}

namespace {

// The item of a menu of the editor's bar whose text starts so, or null.
QAction* baritem(const std::string& menutitle, const std::string& item)
{
    auto* bar = static_cast<QMenuBar*>(menubarwidget(setmacrodp));
    if (!bar)
        return nullptr;
    for (QAction* m : bar->actions()) {
        if (!m->menu() || m->text().remove('&').toStdString() != menutitle)
            continue;
        for (QAction* a : m->menu()->actions())
            if (a->text().remove('&').trimmed().toStdString().rfind(item, 0) == 0)
                return a;
    }
    return nullptr;
}

// The entry of the session pop-up the next pop-up menu answers.
int16_t popupanswer = 0;
int32_t answerpopup(MenuHandle m, int16_t, void*)
{
    return popupanswer ? (int32_t(getmenuid(m)) << 16 | popupanswer) : 0;
}

} // namespace

// A menu pick made while the editor is in front goes into the macro as the
// command it names instead of being carried out; Set stores that command.
TEST_F(KeyEditor, AMenuPickInFrontOfTheEditorIsInsertedAsTheCommand)
{
    const uint32_t key = keyof(Qt::Key_F9, 0);
    open();
    press(Qt::Key_F9);
    menubarsync();
    ASSERT_NE(menubarwidget(setmacrodp), nullptr) << "the editor carries the menu bar";
    QAction* selectall = baritem("Edit", "Select All");
    ASSERT_NE(selectall, nullptr);
    ASSERT_TRUE(selectall->isEnabled()) << "the menus are open for picking while a macro is edited";
    selectall->trigger();
    settle();
    EXPECT_EQ(s->term.sel.selpresent, 0) << "the pick was not carried out";
    EXPECT_FALSE(text().empty());
    clickitem(1);
    const KeyMacro* m = find(s->macros.keymacros, key);
    ASSERT_NE(m, nullptr) << "Set stored the macro: " << text();
    // Edit is menu 2; the stored command is its Select All item.
    int16_t item = 0;
    for (int16_t i = 1; i <= countmenuitems(menu[2]); i++) {
        uint8_t t[256];
        getmenuitemtext(menu[2], i, t);
        if (std::string(reinterpret_cast<const char*>(t + 1), t[0]).rfind("Select All", 0) == 0)
            item = i;
    }
    ASSERT_GT(item, 0);
    EXPECT_EQ(m->actions, (std::vector<uint8_t>{2, uint8_t(item)}));
    // Without a macro being edited, a pick is carried out as usual.
    clickitem(2);
    ASSERT_NE(baritem("Edit", "Select All"), nullptr);
    baritem("Edit", "Select All")->trigger();
    settle();
    EXPECT_EQ(text(), "") << "nothing inserted once the edit is cancelled";
}

// The session pop-up brings the chosen session forward and the editor
// follows it; with the text modified it refuses, saying why.  Cancel goes
// back to waiting for a key; the check boxes change what they name.
TEST_F(KeyEditor, ThePopUpSwitchesSessionsCancelWaitsAndTheCheckBoxesToggle)
{
    const std::string second = dir.path + "/Second";
    ASSERT_TRUE(writeshelldocument(second));
    ASSERT_EQ(opendocumentpath(second.c_str(), 0), 0);
    ASSERT_EQ(conncount, 2);
    SessionRecord* other = conns[1] == s ? conns[0] : conns[1];
    selectwindow(s->termwindow); // the first session in front, the key session
    settle();
    open();
    ControlHandle popup = getdialogitemcontrol(setmacrodp, 15);
    ASSERT_NE(popup, nullptr) << "item 15 is the session pop-up";
    Str255 othertitle, owntitle;
    getwindowtitle(other->termwindow, othertitle);
    getwindowtitle(s->termwindow, owntitle);
    EXPECT_EQ(getcontrolvalue(popup), popupentryvalue(popup, owntitle)) << "it shows the editor's session";
    setpopupmenuscript(answerpopup, nullptr);
    AlertRecorder recorder;
    const std::vector<std::string>& alerts = recorder.alerts;

    // Unmodified: the other session comes forward and the editor works for it.
    popupanswer = popupentryvalue(popup, othertitle);
    ASSERT_GT(popupanswer, 0);
    clickitem(15);
    settle();
    EXPECT_EQ(keydp, other);
    EXPECT_EQ(frontwindow(), setmacrodp) << "the editor stays in front of the session it now edits for";
    EXPECT_EQ(getcontrolvalue(popup), popupentryvalue(popup, othertitle));
    EXPECT_TRUE(alerts.empty());

    // Modified: refused with the reason, nothing switches.
    press(Qt::Key_F6);
    type("ls");
    popupanswer = popupentryvalue(popup, owntitle);
    clickitem(15);
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("you need to Set or Cancel your modifications"), std::string::npos) << alerts[0];
    EXPECT_EQ(keydp, other);
    EXPECT_EQ(text(), "ls") << "the modification is kept";

    // Cancel: the text goes, nothing is stored, the next key is captured.
    clickitem(2);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(find(other->macros.keymacros, keyof(Qt::Key_F6, 0)), nullptr);
    press(Qt::Key_F7);
    EXPECT_EQ(statictext(4), keydescription(keyof(Qt::Key_F7, 0)));
    EXPECT_EQ(text(), "") << "a key without a macro";

    // The check boxes.
    struct Box {
        int16_t item;
        const char* name;
        std::function<bool()> state;
    };
    const std::vector<Box> boxes = {
        {8, "ignore Caps Lock", [&] { return other->settings.keymacrosignorecaps != 0; }},
        {17, "alternate set", [&] { return altkeyset != 0; }},
        {11, "global", [&] { return GetCheck(setmacrodp, 11) != 0; }},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        const bool was = b.state();
        EXPECT_EQ(GetCheck(setmacrodp, b.item) != 0, was);
        clickitem(b.item);
        EXPECT_EQ(b.state(), !was);
        EXPECT_EQ(GetCheck(setmacrodp, b.item) != 0, !was);
        clickitem(b.item);
        EXPECT_EQ(b.state(), was);
    }
    setpopupmenuscript(nullptr, nullptr);
    popupanswer = 0;
    EXPECT_EQ(alerts.size(), 1u) << "no other alert";
}

// The 3270 form box starts as the session's key mode asks (plain text in a
// character session), and turns the text between its two forms.
TEST_F(KeyEditor, The3270FormBoxFollowsTheKeyModeAndTurnsTheText)
{
    const uint32_t key = keyof(Qt::Key_F6, 0);
    s->macros.keymacros.push_back(KeyMacro{key, kKeyx, {' ', 0xE9}});
    // Any font stands for the 3270 key font, which a headless test may not have.
    const int16_t keyfont = quorchicagofont;
    if (quorchicagofont <= 0)
        quorchicagofont = int16_t(s->settings.screenfont);
    open();
    EXPECT_EQ(GetCheck(setmacrodp, 5), 0) << "a character session edits plain text";
    press(Qt::Key_F6);
    EXPECT_EQ(text(), "\xE9");
    clickitem(5);
    EXPECT_EQ(GetCheck(setmacrodp, 5), 1);
    EXPECT_EQ(text(), "\\233") << "a byte above 127 is written out in 3270 form";
    clickitem(5);
    EXPECT_EQ(GetCheck(setmacrodp, 5), 0);
    EXPECT_EQ(text(), "\xE9");
    mdialogdispose(mdialogfind(setmacrodp));

    s->ibm_keymode = 1;
    open();
    EXPECT_EQ(GetCheck(setmacrodp, 5), 1) << "a session in 3270 key mode edits in 3270 form";
    EXPECT_EQ(statictext(14), "IBM");
    mdialogdispose(mdialogfind(setmacrodp));
    s->ibm_keymode = 0;
    quorchicagofont = keyfont;
}
