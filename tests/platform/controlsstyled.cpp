// The dialog kinds of controls: parts, tracking, values, pop-ups, tabs and help tags.
#include "platform/controls.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives each test a new visible dialog window, 200 high and 400 wide, as the current port. Control
// rectangles and clicks are in its local coordinates.
struct StyledControls : ::testing::Test {
    WindowPtr w = nullptr;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        Rect r{100, 100, 300, 500};
        w = newwindow(&r, "controls", dialogKind, true, false, nullptr);
        setport(getwindowport(w));
    }
    void TearDown() override
    {
        // Controls go before the window that holds them, then the port is cleared so that it does
        // not point at a window that is gone. The flush keeps leftover mouse events from the next
        // test.
        disposewindowcontrols(w);
        disposewindow(w);
        setport(nullptr);
        flushevents(everyEvent);
    }
    ControlHandle make(int16_t kind, Rect r, const char* title, int32_t value = 0, int32_t min = 0, int32_t max = 1)
    {
        ControlHandle c = newcontrol(w, &r, true, value, min, max, kind, 0);
        uint8_t t[256];
        // Turns the C string into a Pascal one: a length byte, then the characters. The title must
        // not exceed 255 characters.
        t[0] = uint8_t(std::strlen(title));
        std::memcpy(t + 1, title, t[0]);
        setcontroltitle(c, t);
        return c;
    }
    // A press and release at p (local), then the tracking that the press starts.
    int16_t clickat(ControlHandle c, Point p)
    {
        // Both events are fed before tracking starts, so the tracking finds the release waiting
        // for it.
        feedmouse(w, p, true, 0);
        feedmouse(w, p, false, 0);
        return trackcontrol(c, p, nullptr);
    }
};

Point mid(const Rect& r)
{
    return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
}

} // namespace

TEST_F(StyledControls, PartsByKind)
{
    struct Case {
        int16_t kind;
        int16_t part;
    } cases[] = {
        {kControlPushButtonProc, kControlButtonPart}, {kControlBevelButtonProc, kControlButtonPart},
        {kControlCheckBoxProc, kControlCheckBoxPart}, {kControlRadioButtonProc, kControlCheckBoxPart},
        {kControlSliderProc, kControlIndicatorPart},  {kControlGroupBoxProc, kControlNoPart},
        {kControlStaticTextProc, kControlNoPart},     {kControlIconProc, kControlButtonPart},
    };
    // Every kind is tried in the same rectangle, so each control is disposed of before the next is
    // made. The middle is hit while active and again while inactive.
    for (const Case& c : cases) {
        Rect r{10, 10, 40, 200};
        ControlHandle h = make(c.kind, r, "Title");
        EXPECT_EQ(testcontrol(h, mid(r)), c.part) << c.kind;
        hilitecontrol(h, kControlInactive);
        EXPECT_EQ(testcontrol(h, mid(r)), kControlNoPart) << "inactive " << c.kind;
        disposecontrol(h);
    }
}

TEST_F(StyledControls, ClicksTrackAndAnswerTheirPart)
{
    Rect r{10, 10, 30, 120};
    ControlHandle b = make(kControlPushButtonProc, r, "OK");
    EXPECT_EQ(clickat(b, mid(r)), kControlButtonPart);
    EXPECT_EQ(getcontrolhilite(b), 0) << "the press shows only while the button is held";
    Rect sr{50, 10, 70, 210};
    ControlHandle s = make(kControlSliderProc, sr, "", 0, 0, 100);
    // The slider runs from 10 to 210 across, so a click at 160 lies (160 - 10) / 200 = 0.75 along,
    // which is 75 in a range of 0 to 100.
    clickat(s, Point{60, 160});
    EXPECT_EQ(getcontrolvalue(s), 75) << "the slider follows the mouse";
}

TEST_F(StyledControls, PopupButtonsTakeTheirValueFromTheMenu)
{
    MenuHandle m = newmenu(600, reinterpret_cast<const uint8_t*>("\x05Kinds"));
    appendmenu(m, reinterpret_cast<const uint8_t*>("\x0dTelnet;SSH;Serial"));
    Rect r{10, 10, 32, 250};
    ControlHandle p = make(kControlPopupButtonProc, r, "Kind:");
    setcontrolmenu(p, 600);
    // Attaching the menu sets the range from its three items and moves the value from the 0 given
    // at creation to the first item.
    EXPECT_EQ(getcontrolmaximum(p), 3);
    EXPECT_EQ(getcontrolvalue(p), 1);
    // The script answers in place of a user: the menu's id in the high 16 bits and the chosen
    // item, 3, in the low ones. An answer of 0 means no choice and leaves the value alone.
    setpopupmenuscript(
        [](MenuHandle menu, int16_t shown, void*) -> int32_t {
            EXPECT_EQ(shown, 1) << "the current item is shown under the mouse";
            return (int32_t(getmenuid(menu)) << 16) | 3;
        },
        nullptr);
    EXPECT_EQ(clickat(p, Point{20, 200}), kControlMenuPart);
    EXPECT_EQ(getcontrolvalue(p), 3);
    setpopupmenuscript([](MenuHandle, int16_t, void*) -> int32_t { return 0; }, nullptr);
    EXPECT_EQ(clickat(p, Point{20, 200}), kControlNoPart) << "nothing chosen";
    EXPECT_EQ(getcontrolvalue(p), 3);
    EXPECT_EQ(testcontrol(p, Point{20, 12}), kControlNoPart) << "the title takes no click";
    // The script is not tied to this control, so it would stay in force for later tests.
    setpopupmenuscript(nullptr, nullptr);
    disposemenu(m);
}

TEST_F(StyledControls, TabsSelectTheTabClicked)
{
    Rect r{10, 10, 150, 390};
    ControlHandle t = make(kControlTabProc, r, "One|Two|Three", 1, 1, 3);
    // The second tab lies right of the first; find it by probing along the strip.
    int16_t x = 20;
    // Clicks on the first tab leave the value at 1, so the loop goes on until one lands on the
    // second. The bound of 380 ends it inside the control even if no click ever changes the value.
    while (x < 380 && getcontrolvalue(t) == 1) {
        clickat(t, Point{20, x});
        x = int16_t(x + 10);
    }
    EXPECT_EQ(getcontrolvalue(t), 2);
    // The point is inside the control's rectangle, so it is the tab strip and not the bounds that
    // decides.
    EXPECT_EQ(testcontrol(t, Point{100, 100}), kControlNoPart) << "below the strip is the page";
}

TEST_F(StyledControls, HelpTagsAndTitles)
{
    Rect r{10, 10, 30, 120};
    ControlHandle b = make(kControlCheckBoxProc, r, "  Remember");
    setcontrolhelptag(b, "Keeps the password");
    EXPECT_STREQ(helptagat(w, mid(r)), "Keeps the password");
    EXPECT_STREQ(helptagat(w, Point{100, 300}), "");
    uint8_t t[256];
    getcontroltitle(b, t);
    // The leading spaces must come back unchanged, and the length is taken from the first byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "  Remember");
    setcontrolvalue(b, 1);
    EXPECT_EQ(getcontrolvalue(b), 1);
}
