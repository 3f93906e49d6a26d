// The function-key palette types its keys into the key session as if they
// were pressed: what reaches the wire for a click on each kind of item.
#include "keysession.h"

#include "core/eventstate.h"
#include "dialogs/dialogs.h"
#include "actions/fkeypalette.h"
#include "menus/menus.h"
#include "platform/dialogs.h"
#include "platform/windows.h"

#include <Qt>

namespace {

// Opens the palette dialog over the session of KeySession, so that a test can pick an item by
// number and compare the bytes that come out with what a real key press gives.
struct Palette : KeySession {
    void SetUp() override
    {
        KeySession::SetUp();
        ASSERT_EQ(md_init(), 0);
        ASSERT_EQ(fkeydialog(), 0);
        ASSERT_NE(fkeydial, nullptr);
        myEvent.what = mouseDown;
        myEvent.modifiers = 0;
        // Whatever opening the session and the palette sent is thrown away here, or the first
        // clickitem() would return it along with its own bytes.
        take();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the dialog may never have
        // been opened.
        if (fkeydial)
            mdialogdispose(mdialogfind(fkeydial));
        KeySession::TearDown();
    }
    std::string clickitem(int16_t item)
    {
        // The item is only chosen here; the pass of token_service() has to come before take(),
        // which collects the bytes.
        fkeydsetitem(item);
        token_service();
        return take();
    }
};

} // namespace

TEST_F(Palette, EachItemTypesItsKey)
{
    const struct {
        int16_t item;
        const char* what;
        std::string bytes;
    } cases[] = {
        {4, "F1", "\x1bOP"},
        {8, "F5", "\x1b[15~"},
        {15, "F12", "\x1b[24~"},
        {20, "Shift-F5 is F17", "\x1b[31~"},
        {28, "Control-F1", "\x1b[1;5P"},
        {51, "Shift-Control-F12", "\x1b[24;6~"},
        {54, "Up", "\x1b[A"},
        {57, "Down", "\x1b[B"},
        {55, "Tab", "\t"},
        {52, "Delete", "\x7f"},
        {65, "Return", "\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clickitem(c.item), c.bytes) << c.what;
    EXPECT_EQ(clickitem(3), "") << "the heading types nothing";
    EXPECT_EQ(clickitem(70), "") << "a 3270 key does nothing for a VT session";
}

TEST_F(Palette, TheModifiersHeldWhileClickingAreAdded)
{
    // Option held at the click: the palette types what Option-F5 types.
    std::string keyboard = press(Qt::Key_F5, Qt::AltModifier, "");
    // Were both strings equal, the comparisons below could not tell a click with Option from a
    // plain one.
    ASSERT_NE(keyboard, "\x1b[15~") << "Option-F5 is a key of its own";
    Rect r;
    getdialogitem(fkeydial, 8, nullptr, nullptr, &r);
    Point at{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    feedmouse(fkeydial, at, true, Qt::AltModifier);
    ASSERT_TRUE(currentmodifiers() & optionKey) << "Option is held";
    EXPECT_EQ(clickitem(8), keyboard);
    // The button and Option are let go and the events fed so far dropped, so that the last click
    // finds no modifier.
    feedmouse(fkeydial, at, false, 0);
    flushevents(everyEvent);
    EXPECT_EQ(clickitem(8), "\x1b[15~") << "and nothing is held any more";
}
