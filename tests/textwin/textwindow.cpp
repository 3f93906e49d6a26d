// The text window as it draws offscreen, compared with its golden image
// (tests/fixtures/textwin): the text in the view, the scroll bars, the
// button bar and the window pop-up; and the layout by the window's size.
#include "app/textwinfixture.h"

#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/controls.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/windows.h"
#include "support/golden.h"
#include "terminal/match.h"

#include <QImage>

namespace {

std::string fixture(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/textwin/" + name;
}

QImage portimage(WindowPtr w)
{
    const uint32_t* px;
    int32_t width, height, stride;
    getportpixels(getwindowport(w), &px, &width, &height, &stride);
    return QImage(reinterpret_cast<const uchar*>(px), width, height, stride * 4, QImage::Format_RGB32).copy();
}

} // namespace

TEST_F(TextWinTest, TheWindowDrawsItsTextBarsAndButtons)
{
    sizewindow(s->textwindow, 420, 220, true);
    textwrelayout(s);
    settext("Quorvel text window\r\rCaptured lines arrive here, and a person edits them.\r"
            "http://example.org/ opens on a Command-click.\r\r"
            "Line per CR, wrap and unwrap are the buttons below.\r"
            "one\rtwo\rthree\rfour\rfive\rsix\rseven\reight\rnine\rten\r",
            8, 12);
    textctlupd(s);
    textwactivate(s, 1);
    textwupdate(s);
    expectsame(portimage(s->textwindow), fixture("textwindow.png"));
}

TEST_F(TextWinTest, LayoutFollowsTheWindowSize)
{
    // A window of 22 + 3 line heights shows 3 lines; one pixel less shows 2.
    const int16_t lh = s->tw.lineheight;
    ASSERT_GT(lh, 0);
    sizewindow(s->textwindow, 300, int16_t(22 + 3 * lh), true);
    textwrelayout(s);
    EXPECT_EQ(s->tw.visible, 3);
    EXPECT_EQ(te->viewrect.bottom, 6 + 3 * lh);
    sizewindow(s->textwindow, 300, int16_t(22 + 3 * lh - 1), true);
    textwrelayout(s);
    EXPECT_EQ(s->tw.visible, 2);

    sizewindow(s->textwindow, 400, 300, true);
    textwrelayout(s);
    Rect b;
    getcontrolbounds(s->tw.vscroll, &b);
    EXPECT_EQ(b.left, 400 - 15);
    EXPECT_EQ(b.top, 25);
    EXPECT_EQ(b.bottom, 300 - 14);
    for (int k = 0; k < 8; k++) {
        getcontrolbounds(s->tw.buttons[k], &b);
        EXPECT_EQ(b.left, 1 + 31 * k);
        EXPECT_EQ(b.top, 300 - 14);
    }
    EXPECT_EQ(te->destrect.right, 400 - 22);
    textwcronly();
    EXPECT_EQ(te->destrect.right, 32000) << "lines never wrap in line-per-CR mode";
    textwcronly();

    // The default size: the terminal's width in characters + 1, its rows in lines + 16.
    textwsize(0, 0, 1);
    Rect g;
    getwindowbounds(s->textwindow, &g);
    EXPECT_EQ(g.right - g.left, s->fontwidth * 81);
    EXPECT_EQ(g.bottom - g.top, 24 * s->tw.lineheight + 16);
}

// The count button opens the selection count; a Control-click on a button
// opens the help document at the button's title instead.
TEST_F(TextWinTest, CountButtonAndHelpOnButtons)
{
    sizewindow(s->textwindow, 400, 300, true);
    textwrelayout(s);
    auto centre = [&](int k) {
        Rect b;
        getcontrolbounds(s->tw.buttons[k], &b);
        return Point{int16_t((b.top + b.bottom) / 2), int16_t((b.left + b.right) / 2)};
    };
    ASSERT_EQ(countdial, nullptr);
    textwclick(s, centre(4), 0);
    ASSERT_NE(countdial, nullptr) << "the count dialog opened";
    if (ModelessDialogRecord* r = mdialogfind(countdial))
        mdialogdispose(r);

    // The help folder holds the help document.
    const int16_t vol = helpvol;
    const int32_t folder = helpdir;
    helpvol = kMainVolume;
    helpdir = folderidforpath(dir.path);
    writefile(path("Quorvel Help"), "Help\r\"#\": counts the selection.\r");
    fspcreateresfile(spec("Quorvel Help"), fourcc("3278"), fourcc("TEXT"));
    const int before = conncount;
    myEvent.modifiers = controlKey;
    textwclick(s, centre(4), controlKey);
    myEvent.modifiers = 0;
    EXPECT_EQ(countdial, nullptr) << "help, not the button's own action";
    ASSERT_EQ(conncount, before + 1) << "the help document opened";
    EXPECT_STREQ(reinterpret_cast<const char*>(fstring), "\"#\"");
    closesessionwindow(conns[conncount - 1]);
    helpvol = vol;
    helpdir = folder;
}

// The shift buttons move the selected lines: ">>" adds a blank before each,
// "<<" takes one away, "|<<" takes all leading blanks away.
TEST_F(TextWinTest, ShiftButtonsMoveTheSelectedLines)
{
    sizewindow(s->textwindow, 400, 300, true);
    textwrelayout(s);
    s->textwindowmode = 1;
    auto centre = [&](int k) {
        Rect b;
        getcontrolbounds(s->tw.buttons[k], &b);
        return Point{int16_t((b.top + b.bottom) / 2), int16_t((b.left + b.right) / 2)};
    };
    const struct {
        int button;
        const char* before;
        const char* after;
    } cases[] = {
        {2, " one\r\ttwo\r", "  one\r \ttwo\r"},
        {1, "  one\r\ttwo\r", " one\rtwo\r"},
        {0, "  \tone\r   two\rthree\r", "one\rtwo\rthree\r"},
    };
    for (const auto& c : cases) {
        settext(c.before, 0, int32_t(std::strlen(c.before)));
        myEvent.modifiers = 0;
        textwclick(s, centre(c.button), 0);
        EXPECT_EQ(text(), c.after) << "button " << c.button << " on " << c.before;
    }
}
