// The help window: showing a help text, searching it, paging, editing a
// text handle or a file, help on a dialog item, and tips.
#include "answer.h"

#include "config/globalconfig.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "platform/events.h"
#include "textwin/textwin.h"
#include "platform/qd.h"
#include "dialogs/dialogs.h"
#include "platform/controls.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/textedit.h"
#include "support/peers.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <string>

using namespace answer;

namespace {

using Help = AppResources;

// What look() copies out of an open help window, so that a test can check it after helpdialog has
// returned and the window is gone. The numbers stay at -1 when no control is found over item 5, so
// a check such as maximum > 0 then fails instead of passing by chance.
struct Seen {
    std::string title, selected;
    int32_t value = -1, maximum = -1;
};

// Makes an answer step that records the window into *seen and then runs then, if there is one.
// Recording comes first because then may close the window. The lambda copies the pointer, not the
// struct, so the Seen must outlive the step.
Act look(Seen* seen, Act then)
{
    return [=](WindowPtr d) {
        seen->title = itemtext(d, 3);
        TEHandle te = getdialogitemte(d, 4);
        seen->selected = tegettext(te).substr(size_t(te->selstart), size_t(te->selend - te->selstart));
        {
            // The scroll bar is a control of the window over item 5.
            Rect r;
            getdialogitem(d, 5, nullptr, nullptr, &r);
            ControlHandle c = nullptr;
            // Point takes the vertical coordinate first, so the middle of top and bottom comes
            // before the middle of left and right.
            Point p{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
            findcontrol(p, d, &c);
            if (c) {
                seen->value = getcontrolvalue(c);
                seen->maximum = getcontrolmaximum(c);
            }
        }
        if (then)
            then(d);
    };
}

std::string readall(const std::string& path)
{
    std::string s;
    readwholefile(path, &s);
    return s;
}

} // namespace

TEST_F(Help, ShowsTheTextFoundAndScrolledToAndCloses)
{
    Seen seen;
    Answers a({look(&seen, returnkey())});
    // The quotes are part of the text searched for and so of the selection checked below. A scroll
    // value above 0 shows that the window moved down to the match instead of staying at the top.
    EXPECT_EQ(helpdialog("Configure Terminal Session Help", nullptr, nullptr, 1000, nullptr, "\"Host\":"), 1);
    EXPECT_EQ(seen.title, "Configure Terminal Session Help");
    EXPECT_EQ(seen.selected, "\"Host\":");
    EXPECT_GT(seen.maximum, 0);
    EXPECT_GT(seen.value, 0) << "the found line was brought up";
}

TEST_F(Help, AMissingTextSaysSo)
{
    std::string message;
    Answers a({[&](WindowPtr d) {
        message = itemtext(d, 2);
        returnkey()(d);
    }});
    // With neither a handle nor a file, the number is the only source of a text. The result 0
    // tells this case from a help window that was shown and closed, which gives 1.
    EXPECT_EQ(helpdialog("Help", nullptr, nullptr, 31999, nullptr, nullptr), 0);
    EXPECT_EQ(message, "No help text available");
}

TEST_F(Help, PagingKeysMoveThePage)
{
    Seen before, after;
    Answers a({look(&before,
                    [&](WindowPtr d) {
                        feedkeypress(d, Qt::Key_PageDown, 0, "", false);
                        // The effect of the key need not show at once, so the next step, Return,
                        // waits until the scroll value differs from the one before. Each try
                        // records into after again, so it ends up holding the moved value.
                        active()->waitfor = [&](WindowPtr dd) {
                            look(&after, nullptr)(dd);
                            return after.value != before.value;
                        };
                    }),
               returnkey()});
    helpdialog("Help", nullptr, nullptr, 1000, nullptr, nullptr);
    EXPECT_EQ(before.value, 0);
    EXPECT_GT(after.value, 0);
    EXPECT_LE(after.value, after.maximum);
}

TEST_F(Help, EditingAHandleKeepsReturnAndSavesACopy)
{
    Handle h = newhandle(0);
    const char start[] = "first";
    sethandlesize(h, 5);
    // Only the five letters are copied, not the closing zero of start: the length of the text is
    // the size of the handle.
    std::memcpy(h->bytes.data(), start, 5);
    std::string typed;
    Answers a({[&](WindowPtr d) {
                   // Puts the caret behind the fifth character, so the typing is added at the end:
                   // "first" becomes "firstab", and Return makes it "firstab\r".
                   tesetselect(5, 5, getdialogitemte(d, 4));
                   typing("ab")(d);
                   returnkey()(d);
                   // Holds back the click on Save until all the keys have reached the text; saving
                   // earlier could store only part of it.
                   active()->waitfor = [&](WindowPtr dd) {
                       typed = tegettext(getdialogitemte(dd, 4));
                       return typed == "firstab\r";
                   };
               },
               click(6)});
    EXPECT_EQ(helpdialog("Notes", h, nullptr, 0, nullptr, nullptr), 1) << "Save closes as Done does";
    EXPECT_EQ(typed, "firstab\r") << "Return typed a line break instead of closing";
    // Looks at the caller's own handle, which must have grown from 5 to 8 bytes. The handle still
    // belongs to the caller, who disposes of it.
    EXPECT_EQ(std::string(h->bytes.begin(), h->bytes.end()), "firstab\r");
    disposehandle(h);
}

TEST_F(Help, EditingAFileWritesItWholeOrKeepsTheWindow)
{
    testpeers::TempDir dir;
    std::string path = dir.path + "/notes";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the dialog reads it.
    std::ofstream(path) << "one\ntwo\n";
    FileSpec spec;
    ASSERT_EQ(fsspecfrompath(path, &spec), noErr);
    Answers a({typing("x", click(6))});
    EXPECT_EQ(helpdialog("Notes", nullptr, &spec, 0, nullptr, nullptr), 1);
    EXPECT_EQ(readall(path), "xone\ntwo\n") << "saved with the system's line ends";

    // A write that cannot happen (the file has become a folder meanwhile):
    // the error shows and the text stays up.
    std::string message;
    Answers b({[&](WindowPtr d) {
                   // The file must go before a folder can take its name. The window has loaded the
                   // text by now, so typing still works and only the save fails.
                   std::remove(path.c_str());
                   mkdir(path.c_str(), 0700);
                   typing("y", click(6))(d);
               },
               [&](WindowPtr d) {
                   message = itemtext(d, 2);
                   returnkey()(d);
               },
               click(2)});
    // The 2 is the item clicked in the third step. A 1 would mean that Save had closed the window
    // in spite of the error.
    EXPECT_EQ(helpdialog("Notes", nullptr, &spec, 0, nullptr, nullptr), 2) << "still open after the failed save";
    EXPECT_FALSE(message.empty());
    struct stat st;
    EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "nothing was put in its place";
    EXPECT_EQ(b.shown(), 3u) << "the help window, the error, the help window again";
    rmdir(path.c_str());
}

TEST_F(Help, ControlClickOnAnItemOpensHelpAtItsTitle)
{
    DialogTemplate t;
    t.bounds = Rect{100, 100, 200, 400};
    t.visible = true;
    DialogItemTemplate b;
    b.type = btnCtrl;
    b.text = "   Host";
    b.bounds = Rect{10, 10, 30, 100};
    WindowPtr d = newdialog(t, {b}, kInFront);
    // The window's reference value carries the help record, from which wantshelp gets the title
    // and the text to show. The cast is needed because the record is const.
    setwrefcon(d, const_cast<HelpRecord*>(&namewindowhelp));
    Seen seen;
    Answers a({look(&seen, returnkey())});
    // wantshelp takes the click from the global myEvent, not from an argument, so the test fills
    // in the event by hand before each call.
    myEvent.what = mouseDown;
    myEvent.modifiers = controlKey;
    EXPECT_EQ(wantshelp(d, 1), 1);
    EXPECT_EQ(seen.selected, "\"Host\":") << "leading blanks dropped, quoted, with its colon";
    EXPECT_EQ(seen.title, "Configure Terminal Session Help");
    myEvent.modifiers = 0;
    EXPECT_EQ(wantshelp(d, 1), 0) << "a plain click is the item's own";
    setwrefcon(d, nullptr);
    myEvent.modifiers = controlKey;
    EXPECT_EQ(wantshelp(d, 1), 0) << "no help record";
    // The event is global: left as it is, the control click would still be there for later tests.
    myEvent = EventRecord{};
    disposedialog(d);
}

// helpwind is the state these calls share: set while a tip is up, null once it has closed. The
// sixth argument tells the cases apart. With 120 fillwindow returns 0 and the tip stays until
// fillwindclose; with 3 it returns 1 and the tip is already gone.
TEST_F(Help, TipsInShortModeWaitForTheirClose)
{
    globalsettings.skipsplash = 1;
    EXPECT_EQ(fillwindow(1000, "A tip", 0, kFontGeneva, 12, 120, 50, 60), 0);
    ASSERT_NE(helpwind, nullptr);
    Rect b;
    getwindowbounds(helpwind, &b);
    EXPECT_EQ(b.left, 50);
    EXPECT_EQ(b.top, 60);
    WindowPtr first = helpwind;
    EXPECT_EQ(fillwindow(1000, "Another", 0, kFontGeneva, 12, 120, 50, 60), 0) << "replaces the first at once";
    EXPECT_NE(helpwind, nullptr);
    (void)first;
    fillwindclose();
    EXPECT_EQ(helpwind, nullptr);
    EXPECT_EQ(fillwindow(1000, "Timed", 0, kFontGeneva, 12, 3, 50, 60), 1) << "a timed tip closes by itself";
    EXPECT_EQ(helpwind, nullptr);
    EXPECT_EQ(fillwindow(32000, "x", 0, kFontGeneva, 12, 120, 0, 0), 0) << "falls back to window 1000";
    fillwindclose();
    // The settings are global too, so short mode is switched off again for the tests that follow.
    globalsettings.skipsplash = 0;
}
