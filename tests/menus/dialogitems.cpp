// The dialog item helpers: texts set only when they differ, check boxes,
// radio groups, control activation, pop-up entries and the user items.
#include "menus/menus.h"

#include "textwin/textwin.h"
#include "core/session.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/textedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises the dialog item helpers on a live dialog of nine items, built anew for each test by
// SetUp from item() templates and disposed of by TearDown. Items are addressed by their place in
// that list, counted from 1: 3 is the edit text, 4 the check box, 5 to 7 the radio buttons, 8 the
// user item and 9 the static text. Reordering the list therefore changes what the numbers in the
// tests mean.
DialogItemTemplate item(uint8_t type, int16_t top, const std::string& text = "")
{
    DialogItemTemplate t;
    t.type = type;
    t.text = text;
    t.bounds = Rect{top, 10, int16_t(top + 20), 200};
    return t;
}

struct Items : ::testing::Test {
    WindowPtr d = nullptr;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        DialogTemplate t;
        t.bounds = Rect{100, 100, 400, 420};
        t.visible = true;
        d = newdialog(t,
                      {item(btnCtrl, 250, "OK"), item(btnCtrl, 220, "Revert"), item(editText, 10, "text"),
                       item(chkCtrl, 40, "Check"), item(radCtrl, 70, "One"), item(radCtrl, 100, "Two"),
                       item(radCtrl, 130, "Three"), item(userItem, 160), item(statText, 190, "  Title")},
                      kInFront);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { disposedialog(d); }
};

// Makes a Pascal string, a length byte followed by the characters. The one static buffer is
// overwritten by the next call, so a result must be used before p is called again, and the text
// must stay under 256 characters.
const uint8_t* p(const char* s)
{
    static uint8_t buf[256];
    buf[0] = uint8_t(std::strlen(s));
    std::memcpy(buf + 1, s, buf[0]);
    return buf;
}

} // namespace

TEST_F(Items, SetETextLeavesTheSameTextAlone)
{
    TEHandle te = getdialogitemte(d, 3);
    // The selection is the witness: if it is still 1 to 3 after SetEText, the equal text was not
    // set again.
    tesetselect(1, 3, te);
    SetEText(d, 3, p("text"));
    EXPECT_EQ(te->selstart, 1) << "no reset of the selection for the same text";
    EXPECT_EQ(te->selend, 3);
    // Same length as before, with one byte changed, so comparing lengths alone would miss it.
    SetEText(d, 3, p("t\x8Ext")); // an accent makes it another text
    EXPECT_EQ(tegettext(te), "t\x8Ext");
    SetEText(d, 3, nullptr);
    EXPECT_EQ(tegettext(te), "t\x8Ext");
    Str255 t;
    GetEText(d, 3, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "t\x8Ext");
}

TEST_F(Items, ChecksRadiosAndActivation)
{
    // Any nonzero value checks the box, so 7 reads back as 1.
    SetCheck(d, 4, 7);
    EXPECT_EQ(GetCheck(d, 4), 1);
    SetCheck(d, 4, 0);
    EXPECT_EQ(GetCheck(d, 4), 0);
    EXPECT_EQ(GetRadioButton(d, 5, 7), 0) << "none on";
    EXPECT_EQ(SetRadioButton(d, 5, 7, 6), 1);
    EXPECT_EQ(GetRadioButton(d, 5, 7), 6);
    EXPECT_EQ(SetRadioButton(d, 5, 7, 9), 0) << "outside the range: nothing changes";
    EXPECT_EQ(GetRadioButton(d, 5, 7), 6);
    // Item 6 is still on here, but bounds of 7 to 5 cover no item.
    EXPECT_EQ(GetRadioButton(d, 7, 5), 0) << "an empty range";
    offditem(d, 2);
    EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(d, 2)), kControlInactive);
    // UpdateCheck is judged by emdp's confchanged and by item 2 coming back to life, so a session
    // must exist and Revert must be inactive beforehand.
    ASSERT_EQ(makeconn(), 0);
    UpdateCheck(d, 4, 1);
    EXPECT_EQ(GetCheck(d, 4), 1);
    EXPECT_EQ(getcontrolhilite(getdialogitemcontrol(d, 2)), 0) << "Revert becomes active";
    EXPECT_EQ(emdp->confchanged, 1) << "the session's settings changed";
    releaseconn(emdp, 0);
    setdefaultbutton(d, 2);
    EXPECT_TRUE(iscontroldefault(getdialogitemcontrol(d, 2)));
}

TEST_F(Items, PopupEntriesByText)
{
    MenuHandle m = newmenu(700, p("Kinds"));
    appendmenu(m, p("Telnet;SSH;Serial"));
    Rect r{10, 10, 30, 200};
    ControlHandle c = newcontrol(d, &r, true, 1, 1, 3, kControlPopupButtonProc, 0);
    setcontrolmenu(c, 700);
    EXPECT_EQ(popupentryvalue(c, p("SSH")), 2);
    EXPECT_EQ(popupentryvalue(c, p("ssh")), 1) << "case counts; no match gives 1";
    setcontrolmenu(c, 0);
    EXPECT_EQ(popupentryvalue(c, p("SSH")), 1) << "no menu";
    disposecontrol(c);
    disposemenu(m);
}

TEST_F(Items, UserLinesAndFramesAreGrey)
{
    drawdialog(d);
    DrawUserLine_proc(d, 8);
    // item() gave item 8 rows 160 to 180 and columns 10 to 200, with the far edges exclusive, so
    // the probes fall on rows 160 and 179 and on column 199.
    Rect r;
    getdialogitem(d, 8, nullptr, nullptr, &r);
    EXPECT_EQ(getportpixel(getwindowport(d), int16_t(r.left + 5), r.top), 0x404040u);
    EXPECT_EQ(getportpixel(getwindowport(d), int16_t(r.left + 5), int16_t(r.bottom - 1)), 0x404040u);
    DrawUserFrame_proc(d, 8); // framed around the title of item 7
    EXPECT_EQ(getportpixel(getwindowport(d), int16_t(r.right - 1), int16_t(r.top + 5)), 0x404040u);
    EXPECT_EQ(iswindow(d), 1);
    EXPECT_EQ(iswindow(nullptr), 0);
}
