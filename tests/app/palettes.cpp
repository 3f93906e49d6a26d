// The find, count and function-key palettes: what they count, which way they
// search, that replacing leaves the clipboard alone, and each palette opened
// for a session, changed and closed.
#include "dialogs/answer.h"

#include "actions/fkeypalette.h"
#include "app/eventloop.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/scrap.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "terminal/match.h"
#include "textwin/textwin.h"
#include "textwin/findpalette.h"

#include <string>

using namespace answer;

namespace {

// A text record over a small rectangle of a window of its own.
struct Text {
    WindowPtr w = nullptr;
    TEHandle te = nullptr;
    explicit Text(const std::string& text)
    {
        Rect b{40, 40, 240, 440};
        w = newwindow(&b, "text", kTextWindowKind, false, false, nullptr);
        // The window's port is current while tenew runs, so the record is made for this window and
        // not for whichever port was in use before.
        pushport(getwindowport(w));
        Rect r{0, 0, 200, 400};
        te = tenew(&r, &r);
        popport();
        tesettext(text.data(), int32_t(text.size()), te);
    }
    ~Text()
    {
        // The text record goes before the window in whose port it was made.
        tefree(te);
        disposewindow(w);
    }
};

struct Palettes : AppResources {
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        AppResources::SetUp();
        ASSERT_EQ(md_init(), 0);
        ASSERT_EQ(makeconn(), 0);
        // Takes the session that makeconn left in emdp and makes it the key session, which the
        // palettes act on. The copy in s lets TearDown release it even when a test has set keydp
        // to null.
        s = emdp;
        keydp = s;
    }
    void TearDown() override
    {
        // Closing goes through the registry, so record and window are dropped together. Palettes
        // are closed and keydp cleared before the session is released, so neither can refer to a
        // session that is gone.
        for (WindowPtr* d : {&finddial, &countdial, &fkeydial})
            if (*d)
                mdialogdispose(mdialogfind(*d));
        keydp = nullptr;
        releaseconn(s, 0);
        AppResources::TearDown();
    }
};

} // namespace

TEST(Count, CharactersWordsAndLinesOfTheSelection)
{
    platforminit(nullptr, nullptr);
    struct Case {
        const char* text;
        // Offsets with the end excluded, so chars is end minus start: 6 to 11 of "hello world"
        // takes "world", 5 characters and one word. A return at the very end opens no further
        // line, but text after it does: "abc def\r" is 1 line and "abc def\rxyz" is 2. An empty
        // selection has 0 lines.
        int32_t start, end;
        int32_t chars, words, lines;
    } cases[] = {
        // One blank and three letters are one word, however the selection starts.
        {" abc", 0, 4, 4, 1, 1},
        {"   ", 0, 3, 3, 0, 1},
        {"abc def\r", 0, 8, 8, 2, 1},
        {"abc def\rxyz", 0, 11, 11, 3, 2},
        {"one\rtwo\rthree", 0, 13, 13, 3, 3},
        {"a  b\t c", 0, 7, 7, 3, 1},
        {"hello world", 6, 11, 5, 1, 1},
        {"hello", 2, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Text t(c.text);
        tesetselect(c.start, c.end, t.te);
        int32_t chars = -1, words = -1, lines = -1;
        countselection(t.te, &chars, &words, &lines);
        EXPECT_EQ(chars, c.chars);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(lines, c.lines);
    }
    // Starting from -1 shows that the counts are really written for a null record: left alone,
    // they would add up to -3.
    int32_t chars = -1, words = -1, lines = -1;
    countselection(nullptr, &chars, &words, &lines);
    EXPECT_EQ(chars + words + lines, 0) << "no text window counts nothing";
}

TEST(Find, TheDirectionOfEachFindItem)
{
    struct Case {
        int16_t item;
        uint16_t modifiers;
        // 1 is forward and 2 is backward. For item 1, Shift or Option alone reverses the search,
        // and both together cancel out. Item 13 stays backward in each combination tried here.
        int16_t direction;
    } cases[] = {
        {1, 0, 1},         {1, shiftKey, 2},  {1, uint16_t(shiftKey | optionKey), 1},
        {1, optionKey, 2}, {10, 0, 1},        {10, shiftKey, 2},
        {13, 0, 2},        {13, shiftKey, 2}, {13, uint16_t(shiftKey | optionKey), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finddirection(c.item, c.modifiers), c.direction) << c.item << " " << c.modifiers;
}

TEST(Find, ReplacingLeavesTheClipboardAlone)
{
    platforminit(nullptr, nullptr);
    putscraptext("on the clipboard", 16);
    Text t("hello world");
    tesetselect(6, 11, t.te);
    const uint8_t with[] = "there";
    EXPECT_EQ(findreplaceselection(t.te, with, 5), 0);
    EXPECT_EQ(tegettext(t.te), "hello there");
    std::string clip;
    ASSERT_TRUE(getscraptext(&clip));
    EXPECT_EQ(clip, "on the clipboard");
    // Selects "hello " with its blank, so deleting it leaves exactly "there". The length of 0
    // makes the replacement empty, although the buffer still holds text.
    tesetselect(0, 6, t.te);
    EXPECT_EQ(findreplaceselection(t.te, with, 0), 0) << "an empty replacement deletes";
    EXPECT_EQ(tegettext(t.te), "there");
    EXPECT_EQ(findreplaceselection(nullptr, with, 5), -1);
}

TEST_F(Palettes, FindOpensOnceShowsIgnoreCaseAndCloses)
{
    // Set before the palette opens, because opening is what copies the last search into item 5.
    std::strcpy(reinterpret_cast<char*>(fstring), "needle");
    finddialog();
    ASSERT_NE(finddial, nullptr);
    WindowPtr d = finddial;
    EXPECT_EQ(itemtext(d, 5), "needle") << "the last search is offered";
    finddialog();
    EXPECT_EQ(finddial, d) << "opened again it comes to the front";
    // Run from both values, so the click is seen to switch the option on as well as off.
    for (uint16_t start : {uint16_t(0), uint16_t(1)}) {
        matchignorecase = start;
        finddupdate();
        EXPECT_EQ(GetCheck(d, 14), start);
        // The item handler is called directly, without dispatch, so the test fills in the event a
        // click would have left behind.
        myEvent.what = mouseDown;
        myEvent.modifiers = 0;
        finddsetitem(14);
        EXPECT_EQ(GetCheck(d, 14), int16_t(matchignorecase)) << "the box shows the option";
        EXPECT_NE(matchignorecase, start);
    }
    finddsetitem(2);
    EXPECT_EQ(finddial, nullptr);
    EXPECT_EQ(mdialogfind(d), nullptr) << "out of the registry";
}

TEST_F(Palettes, FindWithAnEmptyFieldDoesNothing)
{
    finddialog();
    ASSERT_NE(finddial, nullptr);
    static const uint8_t empty[1] = {0};
    setdialogitemtext(finddial, 5, empty);
    // Stored after the palette opened, so it differs from the field; a search started by one of
    // the items below would be able to overwrite it.
    std::strcpy(reinterpret_cast<char*>(fstring), "kept");
    int32_t beeps = beepcount();
    myEvent.what = mouseDown;
    myEvent.modifiers = 0;
    for (int16_t item : {1, 9, 10, 12, 13})
        finddsetitem(item);
    EXPECT_EQ(beepcount(), beeps) << "no search, so no failed search";
    EXPECT_STREQ(reinterpret_cast<const char*>(fstring), "kept");
    updatefindstring(reinterpret_cast<const uint8_t*>("from the menu"));
    EXPECT_EQ(itemtext(finddial, 5), "from the menu");
}

TEST_F(Palettes, FindInTheTerminalBeepsWhenNothingIsFound)
{
    finddialog();
    ASSERT_NE(finddial, nullptr);
    // Item text begins with its length, here 7 for "missing", and the count must match the
    // letters. The search string is compared below without that byte, as an ordinary C string.
    const uint8_t t[] = "\x07missing";
    setdialogitemtext(finddial, 5, t);
    int32_t beeps = beepcount();
    myEvent.what = mouseDown;
    myEvent.modifiers = shiftKey;
    finddsetitem(1);
    EXPECT_EQ(fddirection, 2) << "Shift searches backward";
    // One beep reports the failed search. The test before this one relies on the same signal to
    // show that no search ran.
    EXPECT_EQ(beepcount(), beeps + 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(fstring), "missing");
}

TEST_F(Palettes, CountShowsZerosWithoutATextSelectionAndCloses)
{
    countdialog();
    ASSERT_NE(countdial, nullptr);
    for (int16_t item : {5, 7, 9})
        EXPECT_EQ(countdvalue(item), 0);
    myEvent.what = mouseDown;
    myEvent.modifiers = 0;
    countdsetitem(2);
    EXPECT_EQ(countdial, nullptr);
}

TEST_F(Palettes, FunctionKeysTypeTheirKeysAnd3270KeysFollowTheSession)
{
    struct Case {
        // Items 8, 20, 32 and 44 are one key, code 96, plain, with Shift, with Control and with
        // both: the same key returns every twelve items.
        int16_t item;
        uint16_t code;
        uint8_t c;
        uint16_t modifiers;
    } cases[] = {
        {4, 122, 0, 0},  {8, 96, 0, 0}, // F5
        {15, 111, 0, 0}, {20, 96, 0, shiftKey}, {32, 96, 0, controlKey}, {44, 96, 0, uint16_t(shiftKey | controlKey)},
        {52, 51, 8, 0},  {53, 48, 9, shiftKey}, {54, 126, 30, 0},        {58, 124, 29, 0},
        {64, 121, 0, 0}, {65, 73, 13, 0},       {66, 73, 13, shiftKey},
    };
    for (const Case& c : cases) {
        uint16_t code = 0, mods = 0;
        // Starts at 0xFF because 0 is an expected character for many keys; a call that never wrote
        // it would otherwise pass.
        uint8_t ch = 0xFF;
        ASSERT_TRUE(palettekeyof(c.item, &code, &ch, &mods)) << c.item;
        EXPECT_EQ(code, c.code) << c.item;
        EXPECT_EQ(ch, c.c) << c.item;
        EXPECT_EQ(mods, c.modifiers) << c.item;
    }
    uint16_t code, mods;
    uint8_t ch;
    EXPECT_FALSE(palettekeyof(3, &code, &ch, &mods));
    EXPECT_FALSE(palettekeyof(67, &code, &ch, &mods)) << "the 3270 keys go through their menus";

    s->ibm_keymode = 0;
    ASSERT_EQ(fkeydialog(), 0);
    WindowPtr d = fkeydial;
    // An item counts as active unless its control is dimmed.
    auto active = [&](int16_t item) { return getcontrolhilite(getdialogitemcontrol(d, item)) != kControlInactive; };
    for (int i = 0; i < 6; i++)
        user_act(1); // the palette's activation and drawing
    EXPECT_FALSE(active(67)) << "a VT session has no 3270 keys";
    EXPECT_FALSE(active(78));
    EXPECT_TRUE(active(8));
    s->ibm_keymode = 1;
    // The palette takes in a changed key mode when it is updated, so the test calls this after
    // altering the session.
    fkeydupdate();
    EXPECT_TRUE(active(67)) << "a 3270 session's window came to the front";
    EXPECT_TRUE(active(78));
    s->ibm_keymode = 0;
    fkeydupdate();
    EXPECT_FALSE(active(72));
    fkeydsetitem(2);
    EXPECT_EQ(fkeydial, nullptr);
}

TEST_F(Palettes, WithoutAKeySessionTheyOpenAndDoNothing)
{
    // Cleared before opening, so the palettes never see a key session here; the fixture still
    // holds it in s.
    keydp = nullptr;
    finddialog();
    countdialog();
    ASSERT_EQ(fkeydialog(), 0);
    ASSERT_NE(finddial, nullptr);
    ASSERT_NE(countdial, nullptr);
    const uint8_t t[] = "\x04text";
    setdialogitemtext(finddial, 5, t);
    myEvent.what = mouseDown;
    myEvent.modifiers = 0;
    // No result is checked in these loops: they pass if the handlers cope with a null keydp.
    for (int16_t item : {1, 8, 9, 10, 11, 12, 13})
        finddsetitem(item);
    // One item of each kind: a function key, a key from the second group, and a 3270 key, which
    // palettekeyof does not translate.
    for (int16_t item : {4, 54, 67})
        fkeydsetitem(item);
    countdupdate();
    for (int16_t item : {5, 7, 9})
        EXPECT_EQ(countdvalue(item), 0);
    fkeydupdate();
    finddupdate();
}
