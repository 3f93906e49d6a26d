// The modeless-dialog registry, its shared filter and the family of settings
// dialogs, driven through the program's own event dispatch.
#include "menus/menus.h"

#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "app/eventloop.h"
#include "dialogs/dialogs.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "platform/windows.h"

#include <Qt>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Filled by the callbacks below and read once events have been dispatched. A hit pairs the
// dialog's window with an item number, so tests can check order and origin as well as the count.
// The fixture resets these three variables before a test runs.
std::vector<std::pair<WindowPtr, int16_t>> hits;
std::vector<WindowPtr> disposed;
int updates = 0;

void onitem(int16_t item, ModelessDialogRecord* r)
{
    hits.emplace_back(*r->dialog, item);
}
void onupdate(ModelessDialogRecord*)
{
    updates++;
}
// The window is copied out first because r->dialog is the address of the owner's variable, and
// mdialogclear sets that variable to null. Reading it afterwards would leave nothing to dispose
// of.
void ondispose(ModelessDialogRecord* r)
{
    WindowPtr d = *r->dialog;
    disposed.push_back(d);
    mdialogclear(r);
    disposedialog(d);
}

// Builds a dialog 120 high and 360 wide. Items are numbered from 1 in list order: OK is 1, Revert
// 2, the bar 3 and the edit field 4. The tests use these numbers directly, so reordering the list
// breaks them.
WindowPtr makedialog(int16_t top)
{
    DialogTemplate t;
    t.bounds = Rect{top, 100, int16_t(top + 120), 460};
    t.visible = true;
    DialogItemTemplate ok, revert, bar, field;
    ok.type = btnCtrl;
    ok.text = "OK";
    ok.bounds = Rect{90, 280, 110, 350};
    revert.type = btnCtrl;
    revert.text = "Revert";
    revert.bounds = Rect{90, 190, 110, 260};
    bar.type = userItem;
    bar.bounds = Rect{0, 0, 22, 360};
    field.type = editText;
    field.bounds = Rect{40, 13, 56, 200};
    return newdialog(t, {ok, revert, bar, field}, kInFront);
}

// Lets the program's dispatch handle what is queued.
void dispatchall()
{
    // Makes a fixed six passes instead of looping until the queue is empty, so a test that feeds
    // many more events at once should not assume they have all been handled.
    for (int i = 0; i < 6; i++)
        user_act(1);
}

struct Modeless : ::testing::Test {
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        ASSERT_EQ(md_init(), 0);
        hits.clear();
        disposed.clear();
        updates = 0;
        // Flushed last, so that events queued while starting up do not reach the test.
        flushevents(everyEvent);
    }
    void TearDown() override
    {
        // Tests may leave dialogs open, and these globals outlive the fixture. A global whose
        // dialog was already closed is null and is skipped.
        for (WindowPtr* g : {&gcdial, &printdial, &wcdial, &vtdial, &cmdial})
            if (*g && isdialogwindow(*g)) {
                disposedialog(*g);
                *g = nullptr;
            }
        flushevents(everyEvent);
    }
    ModelessDialogRecord* open(WindowPtr* global, int16_t top = 100)
    {
        *global = makedialog(top);
        // Registers the address of the global, not the window itself, so clearing the record shows
        // up in the variable the test looks at.
        return mdialogadd(global, onupdate, onitem, ondispose);
    }
};

} // namespace

TEST_F(Modeless, TheTableHoldsTwentyFour)
{
    // The values 1 to 25 stand in for windows: non-null, so they count as open, and distinct, so
    // mdialogfind can tell them apart. The vector must not grow, because the records point into
    // it.
    std::vector<WindowPtr> vars(25);
    for (size_t i = 0; i < vars.size(); i++)
        vars[i] = reinterpret_cast<WindowPtr>(i + 1);
    for (int i = 0; i < 24; i++)
        EXPECT_NE(mdialogadd(&vars[size_t(i)], nullptr, nullptr, nullptr), nullptr) << i;
    EXPECT_EQ(mdialogadd(&vars[24], nullptr, nullptr, nullptr), nullptr) << "a 25th does not open";
    EXPECT_NE(mdialogfind(vars[3]), nullptr) << "the others keep working";
    ModelessDialogRecord* r = mdialogfind(vars[3]);
    EXPECT_EQ(mdialogclear(r), 1);
    EXPECT_EQ(vars[3], nullptr) << "the owner's variable is cleared";
    EXPECT_EQ(mdialogadd(&vars[24], nullptr, nullptr, nullptr), nullptr) << "still taken until it is disposed of";
    // Clearing emptied vars[3], but the record still held that variable's address, which kept its
    // slot taken. With no real window to dispose of, the test frees the slot by hand, and the 25th
    // variable then fits.
    r->dialog = nullptr;
    EXPECT_NE(mdialogadd(&vars[24], nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(mdialogclear(nullptr), 0);
    EXPECT_EQ(mdialogdispose(nullptr), 0);
    EXPECT_EQ(mdialogfind(nullptr), nullptr);
}

TEST_F(Modeless, CommandWClosesTheWholeFamilyTheShownOneLast)
{
    open(&gcdial, 60);
    open(&wcdial, 80);
    open(&vtdial, 100);
    EXPECT_TRUE(ismdwindow(vtdial));
    WindowPtr shown = vtdial;
    // Copied before the key is fed, since closing sets the globals to null and the order could no
    // longer be checked against them.
    WindowPtr others[] = {gcdial, wcdial};
    wm_selectwindow(vtdial);
    dispatchall();
    // Command is fed as Control plus Shift throughout these tests.
    feedkeypress(vtdial, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "w", false);
    dispatchall();
    ASSERT_EQ(disposed.size(), 3u);
    EXPECT_EQ(disposed[0], others[0]) << "in the family's order";
    EXPECT_EQ(disposed[1], others[1]);
    EXPECT_EQ(disposed[2], shown) << "the shown one last";
    EXPECT_EQ(gcdial, nullptr);
    EXPECT_EQ(vtdial, nullptr);
    EXPECT_EQ(olddial, nullptr);
}

TEST_F(Modeless, TheSharedFilterTakesItsKeys)
{
    open(&cmdial);
    wm_selectwindow(cmdial);
    dispatchall();
    // Copy a table of 7s, zero it, then paste. The zeroing matters: without it, a paste that did
    // nothing would still leave 7s behind.
    std::memset(themap, 7, sizeof themap);
    feedkeypress(cmdial, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "c", false);
    dispatchall();
    std::memset(themap, 0, sizeof themap);
    feedkeypress(cmdial, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "v", false);
    dispatchall();
    // Copying reports no item, so the two keys give one hit, from the paste.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].second, 22) << "the Color dialog's paste";
    EXPECT_EQ(themap[0], 7) << "the copied table came back";
    hits.clear();
    feedkeypress(cmdial, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "z", false);
    feedkeypress(cmdial, Qt::Key_Return, 0, "\r", false);
    dispatchall();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].second, 2) << "Command-Z reverts";
    EXPECT_EQ(hits[1].second, 1) << "Return is item 1";
}

TEST_F(Modeless, DigitsOnlyFieldsBeepAtLetters)
{
    open(&gcdial);
    setdialogitemdigits(gcdial, 4, true);
    selectdialogitemtext(gcdial, 4, 0, 100);
    wm_selectwindow(gcdial);
    dispatchall();
    // The beep counter is not reset by the fixture, so the test compares against its value here.
    int32_t beeps = beepcount();
    // Typing 4 is accepted, x is refused with one beep, and 2 makes "42"; Backspace then leaves
    // "4". Had x got in, the field would end as "4x".
    for (const char* k : {"4", "x", "2"})
        feedkeypress(gcdial, k[0] == 'x' ? Qt::Key_X : Qt::Key_0 + (k[0] - '0'), 0, k, false);
    feedkeypress(gcdial, Qt::Key_Backspace, 0, "\b", false);
    dispatchall();
    EXPECT_EQ(beepcount() - beeps, 1);
    EXPECT_EQ(tegettext(getdialogitemte(gcdial, 4)), "4");
}

TEST_F(Modeless, ClicksReachTheItemHandler)
{
    open(&printdial);
    wm_selectwindow(printdial);
    dispatchall();
    Rect r;
    getdialogitem(printdial, 1, nullptr, nullptr, &r);
    // The centre of OK, taken from the item's own rectangle: rows 90 to 110 and columns 280 to 350
    // give row 100, column 315.
    Point p{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    feedmouse(printdial, p, true, 0);
    feedmouse(printdial, p, false, 0);
    dispatchall();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], std::make_pair(printdial, int16_t(1)));
}

TEST_F(Modeless, UpdatesFollowTheKeySessionAndTheFamilyMovesTogether)
{
    open(&gcdial, 60);
    open(&printdial, 90);
    mdialogsupdate();
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(mdialogshift(nullptr, 0, 0), -1);
    // The numbers are a position, left then top, not a distance: printdial opened at left 100, top
    // 90, and an offset would put it at 300, 240. Shifting gcdial is checked on printdial to show
    // that the others follow.
    mdialogshift(gcdial, 200, 150);
    Rect b;
    getwindowbounds(printdial, &b);
    EXPECT_EQ(b.left, 200);
    EXPECT_EQ(b.top, 150);
}

// The dialog bar's hit test: a word is its tab, blanks between words are nothing.
TEST_F(Modeless, DialogBarTabsUnderTheMouse)
{
    open(&gcdial);
    // Widths depend on the port's font and size, so both are set before measuring. The port stays
    // pushed through the loop because localtoglobal converts from the current port.
    pushport(getwindowport(gcdial));
    textfont(systemFont);
    textsize(13);
    std::string s = dialognames;
    // The width of the first chars characters, which is the left edge of the word starting there.
    // Adding 2 lands just inside that word.
    auto xof = [&](size_t chars) { return textwidth(s.data(), 0, int16_t(chars)); };
    size_t help = s.find("Help"), global = s.find("Global"), keypad = s.find("Keypad");
    const int16_t blank = textwidth(" ", 0, 1);
    struct Case {
        int16_t x;
        int16_t tab;
    } cases[] = {
        {int16_t(xof(help) + 2), 1},
        {int16_t(xof(global) + 2), 2},
        // Between the blank after "Help" and the blank before "Global", as drawn.
        {int16_t(xof(global) - 2 * blank - 2), 0},
        {int16_t(xof(keypad) + 4), 9},
        {int16_t(xof(s.size()) + 20), 0},
    };
    for (const Case& c : cases) {
        Point p{10, c.x};
        localtoglobal(&p);
        myEvent.where = p;
        EXPECT_EQ(drawdialogbar(gcdial, 0), c.tab) << c.x;
    }
    popport();
    DrawDialogBar_proc(gcdial, 3); // draws without trouble
}

// Each tab answers where its word is drawn: the first and the last inked
// column of every word along the drawn bar give that word's tab (the shown
// dialog's word is drawn inverse, a box with its blanks).
TEST_F(Modeless, DialogBarTabsAreWhereTheirWordsAreDrawn)
{
    open(&gcdial);
    DrawDialogBar_proc(gcdial, 3);
    const uint32_t* px = nullptr;
    int32_t width = 0, height = 0, stride = 0;
    getportpixels(getwindowport(gcdial), &px, &width, &height, &stride);
    ASSERT_NE(px, nullptr);
    ASSERT_GT(height, 20);
    Rect bar;
    getdialogitem(gcdial, 3, nullptr, nullptr, &bar);
    // Leaves out four rows at the top and bottom so the bar's edges do not count as ink: a bar
    // from 0 to 22 is scanned from row 4 to row 18, within the pixels available.
    const int32_t top = bar.top + 4, bottom = std::min<int32_t>(bar.bottom - 4, height - 1),
                  right = std::min<int32_t>(bar.right, width);
    ASSERT_GT(bottom, top);
    // One column in from the left edge is taken as background. If a word were drawn there, ink and
    // blank would be confused.
    const uint32_t back = px[top * stride + bar.left + 1];
    auto inked = [&](int32_t x) {
        for (int32_t y = top; y <= bottom; y++)
            if (px[y * stride + x] != back)
                return true;
        return false;
    };
    // Words: runs of inked columns; a gap wider than 3 columns parts two.
    std::vector<std::pair<int32_t, int32_t>> words;
    int32_t gap = 99;
    for (int32_t x = bar.left; x < right; x++) {
        if (!inked(x)) {
            gap++;
            continue;
        }
        // For example, inked columns 10, 12 and 20 give two words: the single blank column keeps
        // 10 and 12 together, while the seven before 20 start a new one.
        if (gap > 3 || words.empty())
            words.emplace_back(x, x);
        words.back().second = x;
        gap = 0;
    }
    // The words the dialog's width shows (a word cut by the edge is left out).
    if (!words.empty() && words.back().second >= right - 2)
        words.pop_back();
    // Without a minimum, a bar that drew nothing would pass, since the loop below would have no
    // words to check.
    ASSERT_GE(words.size(), 5u);
    pushport(getwindowport(gcdial));
    // Words are found left to right and tabs count from 1, so word k answers with tab k + 1.
    for (size_t k = 0; k < words.size(); k++) {
        for (int32_t x : {words[k].first, words[k].second}) {
            Point p{10, int16_t(x)};
            localtoglobal(&p);
            myEvent.where = p;
            EXPECT_EQ(drawdialogbar(gcdial, 0), int16_t(k + 1)) << "word " << k + 1 << " at column " << x;
        }
    }
    popport();
}
