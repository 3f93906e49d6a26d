// Keys typed into a text window in front, the help on a key, and the
// opening of documents into text windows: a saved text, a session's
// companion text, a plain help text that gets nothing created beside it, a
// document already open, and reloading the companion after a save.
#include "textwinfixture.h"

#include "app/documents.h"
#include "actions/actions.h"
#include "menus/menus.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/windows.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "dialogs/dialogs.h"
#include "terminal/match.h"

#include <dirent.h>
#include <unistd.h>

#include <set>

namespace {

struct TextKeys : TextWinTest {
    void SetUp() override
    {
        TextWinTest::SetUp();
        showwindow(s->textwindow);
        selectwindow(s->textwindow);
        keydp = s;
        getcontext(s);
        ASSERT_EQ(frontwindow(), s->textwindow);
    }
    void key(uint8_t code, uint8_t c, uint16_t mods = 0)
    {
        myEvent = EventRecord{};
        myEvent.what = keyDown;
        myEvent.message = (uint32_t(code) << 8) | c;
        myEvent.modifiers = mods;
        evtkeydown();
        myEvent.modifiers = 0;
    }
    static std::set<std::string> files(const std::string& folder)
    {
        std::set<std::string> out;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                out.insert(e->d_name);
            closedir(d);
        }
        return out;
    }
    // Runs the queued actions of every session (the help search, for one).
    static void runactions()
    {
        for (int i = 0; i < 10; i++)
            token_service();
    }
};

TEST_F(TextKeys, KeysEditAndMoveInTheTextWindow)
{
    struct Case {
        const char* what;
        const char* before;
        int32_t caret;
        uint8_t code, c;
        uint16_t mods;
        const char* after;
        int32_t caretafter;
    } cases[] = {
        {"a character", "ab", 2, 0x08, 'c', 0, "abc", 3},
        {"Return", "ab", 2, kVKReturn, '\r', 0, "ab\r", 3},
        {"Backspace", "abc", 3, kVKDelete, 8, 0, "ab", 2},
        {"Forward Delete", "abc", 1, kVKForwardDelete, 0x7F, 0, "ac", 1},
        {"Left Arrow", "abc", 3, kVKLeftArrow, 0x1C, 0, "abc", 2},
        {"Right Arrow", "abc", 1, kVKRightArrow, 0x1D, 0, "abc", 2},
        {"Up Arrow", "ab\rcd", 4, kVKUpArrow, 0x1E, 0, "ab\rcd", 1},
        {"Down Arrow", "ab\rcd", 1, kVKDownArrow, 0x1F, 0, "ab\rcd", 4},
        {"Home", "ab\rcd", 5, kVKHome, 0x01, 0, "ab\rcd", 0},
        {"End", "ab\rcd", 0, kVKEnd, 0x04, 0, "ab\rcd", 5},
        {"Help types a blank before the caret", "ab", 1, kVKHelp, 0x05, 0, "a b", 1},
        {"Control-G inserts BEL", "ab", 2, 0x05, 0x07, controlKey, "ab\x07", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        settext(k.before, k.caret);
        key(k.code, k.c, k.mods);
        EXPECT_EQ(text(), k.after);
        EXPECT_EQ(te->selstart, k.caretafter);
        EXPECT_EQ(te->selend, k.caretafter);
    }
}

TEST_F(TextKeys, PageKeysScrollTheText)
{
    settext(lines(4000), 0);
    ASSERT_EQ(s->tw.topline, 0);
    key(kVKPageDown, 0x0C);
    const int32_t down = s->tw.topline;
    EXPECT_GT(down, 0) << "Page Down scrolls";
    key(kVKPageUp, 0x0B);
    EXPECT_LT(s->tw.topline, down) << "Page Up scrolls back";
    key(kVKEnd, 0x04);
    EXPECT_EQ(s->tw.topline, ScrollMax(s)) << "End scrolls to the bottom";
    key(kVKHome, 0x01);
    EXPECT_EQ(s->tw.topline, 0) << "Home scrolls to the top";
    EXPECT_EQ(text(), lines(4000)) << "none of them changes the text";
}

// Control with the keypad Enter key opens the help document at the key's
// entry; the help folder gets no new file.
TEST_F(TextKeys, ControlEnterShowsHelpOnTheKey)
{
    ASSERT_NE(helpdir, 0) << "the program ships its help folder";
    const std::string helpfolder =
        std::string(QUORVEL_BUILD_RSRC).substr(0, std::string(QUORVEL_BUILD_RSRC).rfind('/')) + "/Quorvel Help";
    const std::set<std::string> before = files(helpfolder);
    ASSERT_TRUE(before.count("Quorvel Help")) << helpfolder;
    settext("ab", 2);
    const int n = conncount;
    key(kVKKeypadEnter, 0x03, controlKey);
    ASSERT_EQ(conncount, n + 1) << "the help document opened";
    SessionRecord* help = conns[conncount - 1];
    EXPECT_EQ(help->kind, kConnEditOnly);
    EXPECT_EQ(text(), "ab") << "the key typed nothing";
    EXPECT_STREQ(reinterpret_cast<const char*>(fstring), "\"Keypad Enter\"");
    runactions();
    ASSERT_NE(help->tw.te, nullptr);
    TEHandle h = help->tw.te;
    EXPECT_EQ(h->text.substr(size_t(h->selstart), size_t(h->selend - h->selstart)), "\"Keypad Enter\"")
        << "the help window shows the key's entry";
    EXPECT_EQ(files(helpfolder), before) << "opening help creates nothing";
    // Asked again, the open help window comes forward instead of a second one.
    getcontext(s);
    selectwindow(s->textwindow);
    keydp = s;
    key(kVKKeypadEnter, 0x03, controlKey);
    EXPECT_EQ(conncount, n + 1);
    help->tw.edited = 0;
    closesessionwindow(help);
}

TEST_F(TextKeys, ASavedTextDocumentOpensWithItsText)
{
    writefile(path("notes"), "first line\nsecond line\n");
    fspcreateresfile(spec("notes"), fourcc("3278"), fourcc("TEXT"));
    ASSERT_EQ(reserror(), noErr);
    const FileSpec f = spec("notes");
    const int n = conncount;
    ASSERT_EQ(opendocument(f.vref, f.parid, f.name, 0, 1, 0), 0);
    ASSERT_EQ(conncount, n + 1);
    SessionRecord* doc = emdp;
    EXPECT_EQ(doc->kind, kConnEditOnly) << "a document without session settings is a text";
    ASSERT_NE(doc->tw.te, nullptr);
    EXPECT_EQ(doc->tw.te->text, "first line\rsecond line\r");
    EXPECT_EQ(doc->tw.edited, 0) << "the text is as its file";
    EXPECT_EQ(getwindowproxy(doc->textwindow), path("notes"));

    // Opened again, the session that has it comes forward.
    selectwindow(s->textwindow);
    ASSERT_EQ(opendocument(f.vref, f.parid, f.name, 0, 1, 0), 0);
    EXPECT_EQ(conncount, n + 1) << "not a second session";
    EXPECT_EQ(emdp, doc);
    EXPECT_EQ(frontwindow(), doc->textwindow);

    // After the file changed, the companion reloads into the window.
    writefile(path("notes"), "changed\n");
    getcontext(doc);
    EXPECT_EQ(editload(), 0);
    EXPECT_EQ(doc->tw.te->text, "changed\r");
    EXPECT_EQ(doc->tw.edited, 0);
    closesessionwindow(doc);
}

TEST_F(TextKeys, ASessionDocumentLoadsItsCompanionText)
{
    ASSERT_TRUE(writeshelldocument(path("Other")));
    writefile(path(std::string("Other") + generalmessage(29)), "kept text\r");
    const FileSpec f = spec("Other");
    const int n = conncount;
    ASSERT_EQ(opendocument(f.vref, f.parid, f.name, 0, 1, 0), 0);
    ASSERT_EQ(conncount, n + 1);
    SessionRecord* doc = emdp;
    EXPECT_EQ(doc->kind, kConnShell);
    ASSERT_NE(doc->tw.te, nullptr);
    EXPECT_EQ(doc->tw.te->text, "kept text\r");
    EXPECT_EQ(doc->tw.edited, 0);
    EXPECT_EQ(getwindowproxy(doc->termwindow), path("Other"));
    closesessionwindow(doc);

    // A companion that does not fit a text window fails the open whole.
    writefile(path(std::string("Other") + generalmessage(29)), std::string(40000, 'x'));
    EXPECT_EQ(opendocument(f.vref, f.parid, f.name, 0, 1, 0), 104);
    EXPECT_EQ(conncount, n) << "no half-made session is left";
}

TEST_F(TextKeys, APlainTextOpensAsTextWithoutAnythingCreatedBesideIt)
{
    writefile(path("plain"), "just text\n");
    const FileSpec f = spec("plain");
    const std::set<std::string> before = files(dir.path);
    EXPECT_EQ(opendocument(f.vref, f.parid, f.name, 0, 1, 0), 105) << "not a document";
    const int n = conncount;
    ASSERT_EQ(opendocument(f.vref, f.parid, f.name, 1, 1, 0), 0) << "shown as text";
    ASSERT_EQ(conncount, n + 1);
    SessionRecord* doc = emdp;
    EXPECT_EQ(doc->kind, kConnEditOnly);
    EXPECT_EQ(doc->tw.te->text, "just text\r");
    EXPECT_EQ(files(dir.path), before) << "no resource fork was made for it";
    EXPECT_EQ(opendocument(f.vref, f.parid, f.name, 1, 1, 0), 0);
    EXPECT_EQ(conncount, n + 1) << "the open one comes forward";
    closesessionwindow(doc);
}

} // namespace
