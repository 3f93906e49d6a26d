// The find palette over a real session window: Find, Find Previous and
// Shift-Find select the matches of the screen in turn, and the palette
// starts from the terminal's selection.
#include "app/windowtest.h"

#include "dialogs/dialogs.h"
#include "dialogs/palettes.h"
#include "menus/menus.h"
#include "platform/dialogs.h"
#include "platform/sound.h"
#include "terminal/match.h"
#include "terminal/scrollback.h"
#include "terminal/selection.h"
#include "textwin/textwin.h"
#include "textwin/findpalette.h"

#include <cstring>

namespace {

struct FindPalette : WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        keydp = s;
        matchignorecase = 0;
        feed("\x1b[2J\x1b[Hone needle\r\ntwo needle\r\nthree needle");
    }
    void TearDown() override
    {
        if (finddial)
            mdialogdispose(mdialogfind(finddial));
        WindowTest::TearDown();
    }
    // Presses a find item with these modifiers; the row the selection is then on.
    int hit(int16_t item, uint16_t modifiers)
    {
        myEvent.what = mouseDown;
        myEvent.modifiers = modifiers;
        finddsetitem(item);
        myEvent.modifiers = 0;
        getcontext(s);
        return s->term.sel.selpresent ? s->term.sel.selstartrow : -1;
    }
};

} // namespace

TEST_F(FindPalette, EachFindItemMovesTheSelectionItsWay)
{
    finddialog();
    ASSERT_NE(finddial, nullptr);
    const uint8_t needle[] = "\x06needle";
    setdialogitemtext(finddial, 5, needle);
    selreset(s);
    selset(0, 0, 0, 0);
    struct Step {
        int16_t item;
        uint16_t modifiers;
        int row;
    } steps[] = {
        {1, 0, 0},
        {1, 0, 1},
        {1, 0, 2},
        {13, 0, 1},                              // Find Previous goes back
        {1, shiftKey, 0},                        // so does Shift-Find
        {1, uint16_t(shiftKey | optionKey), 1},  // Shift-Option-Find goes forward
        {13, uint16_t(shiftKey | optionKey), 0}, // Find Previous always goes back
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << st.item << " " << st.modifiers);
        EXPECT_EQ(hit(st.item, st.modifiers), st.row);
        char* text = nullptr;
        ASSERT_EQ(getselection(&text, 1, 0), 6);
        EXPECT_STREQ(text, "needle");
        delete[] text;
    }
    int32_t beeps = beepcount();
    const uint8_t absent[] = "\x06"
                             "absent";
    setdialogitemtext(finddial, 5, absent);
    hit(1, 0);
    EXPECT_EQ(beepcount(), beeps + 1) << "nothing found beeps";
}

TEST_F(FindPalette, StartsFromTheTerminalsSelection)
{
    std::strcpy(reinterpret_cast<char*>(fstring), "earlier");
    selreset(s);
    selset(1, 0, 1, 3); // "two"
    finddialog();
    ASSERT_NE(finddial, nullptr);
    Str255 t;
    getdialogitemtext(finddial, 5, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "two");
    EXPECT_STREQ(reinterpret_cast<const char*>(fstring), "two");
}
