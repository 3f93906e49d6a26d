// The Edit and Cursor menus over the text window of an edit-only session,
// headless: undo and redo of cuts, pastes and typing over a selection, the
// paste forms (translated, replace next, replace all, over the limit), go to
// line, find again, paging, cursor motion by characters, words, lines and
// sentences, deleting forward, shifting lines, bracket matching, the undo
// range after other edits, and the Actions of help and macros.
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "terminal/clipboard.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/answerhook.h"
#include "platform/memory.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "support/peers.h"
#include "terminal/match.h"
#include "textwin/edit.h"
#include "textwin/textwin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the real program without a screen: SetUp starts it and opens one edit-only session, and the
// tests then call the menu functions and read the results from the text record. The program's
// state is global, so the helpers load the session's context before they act, and both SetUp and
// TearDown put the globals back.
struct EditText : ::testing::Test {
    // HOME and the configuration directory both point below this directory, so startup does not
    // pick up the settings of the user who runs the tests.
    testpeers::TempDir dir;
    // Stays null when SetUp stops at an early ASSERT; TearDown still runs then and tests for it.
    SessionRecord* s = nullptr;
    TEHandle te = nullptr;
    // What the go-to-line question answers.
    static inline std::string answer;
    // The answer, the result and the count are static because the hook is a plain function without
    // access to the fixture object. They outlive a test, which is why SetUp resets them.
    static inline int32_t answerresult = 0;
    static inline int asked = 0;

    // Stands in for the user at a dialog. A question other than "querytext" gets 1 and is not
    // counted; for "querytext" the answer is copied, cut to the caller's buffer, and answerresult
    // is returned, where 0 accepts and 1 cancels.
    static int32_t hook(const char* name, const char*, char* text, size_t cap)
    {
        if (std::strcmp(name, "querytext") != 0)
            return 1;
        asked++;
        // The text is filled in even when the result is a cancel, so the cancel case also proves
        // that the caller goes by the result and not by the buffer.
        if (text && cap)
            std::snprintf(text, cap, "%s", answer.c_str());
        return answerresult;
    }

    void SetUp() override
    {
        // The environment has to be set before quorvel_startup, or the startup would run with the
        // caller's own directories.
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        // Static storage keeps the argument vector valid after SetUp returns, for as long as the
        // program might refer to it.
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        ASSERT_EQ(newconn("Notes", "", kConnEditOnly), 0);
        // The new session is picked up from the global emdp directly after newconn, before
        // anything else can change which session is current.
        s = emdp;
        ASSERT_NE(s->textwindow, nullptr);
        getcontext(s);
        te = s->tw.te;
        ASSERT_NE(te, nullptr);
        // Installed after startup and the opening of the session, so the hook answers only what
        // the tests themselves bring up.
        dialoganswerhook = hook;
        answer.clear();
        answerresult = 0;
        asked = 0;
        myEvent.modifiers = 0;
    }
    void TearDown() override
    {
        // These globals outlive the fixture. A memory override left behind by a test that ended
        // early would make edits in the tests after it be refused.
        dialoganswerhook = nullptr;
        setfreememoverride(0);
        myEvent.modifiers = 0;
        fstring[0] = 0;
        // A test may have ended with the session already gone, so the record is checked before its
        // context is loaded.
        if (s && !invalidconn(s)) {
            getcontext(s);
            // Clears the mark of unsaved changes first, so the window closes as an unchanged one.
            s->tw.edited = 0;
            closesessionwindow(s);
        }
    }
    // A fresh text and selection, with nothing to undo.
    void settext(const std::string& t, int32_t a = 0, int32_t b = -1)
    {
        getcontext(s);
        tesettext(t.data(), int32_t(t.size()), te);
        // With b left out the selection becomes an insertion point at a.
        tesetselect(a, b < 0 ? a : b, te);
        // The undo state is cleared after the text is set, and so are the anchor and the column
        // that cursor moves carry from one to the next. Without this a row of a table would depend
        // on the row before it.
        s->tw.undokind = 0;
        s->tw.undotext.clear();
        s->tw.selanchor = -1;
        s->tw.goalat = -1;
        s->tw.topline = 0;
        ScrollToLine(s, 0, 0);
    }
    std::string text() const { return te->text; }
    // Start and end offsets into the text; the two are equal for an insertion point.
    std::pair<int32_t, int32_t> sel() const { return {te->selstart, te->selend}; }
    // Chooses an item of the Edit menu. The menu code reads the modifier keys from the global
    // event, so they are set just before the call and cleared after it, which keeps them out of
    // the next step. The result matters for find again: 0 for found, -1 for not found.
    int32_t edit(int16_t item, uint16_t mods = 0)
    {
        getcontext(s);
        myEvent.modifiers = mods;
        const int32_t r = menuedit(item);
        myEvent.modifiers = 0;
        return r;
    }
    // The same for the Cursor menu, whose item numbers are its own: 5 is paste in the Edit menu
    // but shift right here.
    void cursor(int16_t item, uint16_t mods = 0)
    {
        getcontext(s);
        myEvent.modifiers = mods;
        menucursor(item);
        myEvent.modifiers = 0;
    }
    static void clip(const std::string& t) { puttextscrap(t.data(), int32_t(t.size())); }
    // Builds the string from the returned length and not from a closing zero; a null pointer
    // counts as an empty clipboard.
    static std::string clipped()
    {
        char* p = nullptr;
        const uint32_t n = gettextscrap(&p);
        return p ? std::string(p, n) : std::string();
    }
    // Sets the global find string that find again and the Option pastes search for; text longer
    // than the buffer is cut off.
    static void find(const char* t) { std::snprintf(reinterpret_cast<char*>(fstring), sizeof fstring, "%s", t); }
};

// One step of an editing case and the text and selection after it.
struct Step {
    char op;       // 'P' paste, 'X' cut, 'U' undo, 'K' key typed, 'S' select, 'D' delete forward, 'C' clear
    uint16_t mods; // for the menu steps
    int32_t a, b;  // 'S': the selection; 'K': the key in a
    std::string text;
    std::pair<int32_t, int32_t> selection; // {-1, -1}: not checked
    bool failed = false;                   // the session's failed flag after the step
};

// A starting text, selection and clipboard with the steps to run on them. The steps of a case
// share one text and one undo state, so their order matters.
struct EditCase {
    const char* name;
    std::string text;
    int32_t a, b;
    std::string clipboard;
    std::vector<Step> steps;
};

} // namespace

TEST_F(EditText, UndoReversesTheLastCutOrPasteAndAnUndoOfItPutsItBack)
{
    // An undo swaps the replaced text with the present one and selects what it put in. Pasting
    // "there" over 6 to 11 leaves the insertion point at 11; the undo brings "world" back
    // selected, 6 to 11, and a second undo brings "there" back selected. An undone paste at an
    // insertion point has nothing to select, so "ac" ends with 1, 1. Keys 8 and 127 are backspace
    // and forward delete.
    const std::vector<EditCase> cases = {
        {"undo twice after a paste restores the paste",
         "hello world",
         6,
         11,
         "there",
         {{'P', 0, 0, 0, "hello there", {11, 11}},
          {'U', 0, 0, 0, "hello world", {6, 11}},
          {'U', 0, 0, 0, "hello there", {6, 11}}}},
        {"paste at an insertion point and its undo",
         "ac",
         1,
         1,
         "b",
         {{'P', 0, 0, 0, "abc", {2, 2}}, {'U', 0, 0, 0, "ac", {1, 1}}, {'U', 0, 0, 0, "abc", {1, 2}}}},
        {"cut, undo, undo",
         "abcdef",
         1,
         3,
         "",
         {{'X', 0, 0, 0, "adef", {1, 1}}, {'U', 0, 0, 0, "abcdef", {1, 3}}, {'U', 0, 0, 0, "adef", {1, 1}}}},
        {"nothing to undo beeps and fails", "abc", 1, 1, "", {{'U', 0, 0, 0, "abc", {1, 1}, true}}},
        {"typing over a selection is undone as one change",
         "abcdef",
         1,
         3,
         "keep",
         {{'K', 0, 'x', 0, "axdef", {2, 2}},
          {'K', 0, 'y', 0, "axydef", {3, 3}},
          {'U', 0, 0, 0, "abcdef", {1, 3}},
          {'U', 0, 0, 0, "axydef", {1, 3}}}},
        {"backspace over a selection is undone",
         "abcdef",
         2,
         4,
         "",
         {{'K', 0, 8, 0, "abef", {2, 2}}, {'U', 0, 0, 0, "abcdef", {2, 4}}}},
        {"forward delete over a selection takes only the selection",
         "abcdef",
         2,
         4,
         "",
         {{'K', 0, 127, 0, "abef", {2, 2}}, {'U', 0, 0, 0, "abcdef", {2, 4}}}},
        {"typing before a paste keeps its undo right",
         "0123",
         4,
         4,
         "XY",
         {{'P', 0, 0, 0, "0123XY", {6, 6}},
          {'S', 0, 0, 0, "0123XY", {0, 0}},
          {'K', 0, 'a', 0, "a0123XY", {1, 1}},
          {'U', 0, 0, 0, "a0123", {5, 5}}}},
        {"a clear inside a pasted text trims the undo range",
         "ab",
         1,
         1,
         "1234",
         {{'P', 0, 0, 0, "a1234b", {5, 5}},
          {'S', 0, 2, 4, "a1234b", {2, 4}},
          {'C', 0, 0, 0, "a14b", {2, 2}},
          {'U', 0, 0, 0, "ab", {1, 1}}}},
        {"delete forward one character and its undo",
         "abc def",
         0,
         0,
         "",
         {{'D', 0, 0, 0, "bc def", {0, 0}}, {'U', 0, 0, 0, "abc def", {0, 1}}}},
        {"Option delete forward to the end of the word and its blanks",
         "abc  def",
         1,
         1,
         "",
         {{'D', optionKey, 0, 0, "adef", {1, 1}}, {'U', 0, 0, 0, "abc  def", {1, 5}}}},
        {"delete forward of a selection takes one more", "abcdef", 1, 3, "", {{'D', 0, 0, 0, "aef", {1, 1}}}},
        {"delete forward at the end does nothing", "ab", 2, 2, "", {{'D', 0, 0, 0, "ab", {2, 2}}}},
    };
    // Two cases depend on the undo range following other edits. "XY" pasted at 4 to 6 moves to 5
    // to 7 when "a" is typed at 0, so the undo leaves "a0123". "1234" at 1 to 5 shrinks to 1 to 3
    // when 2 to 4 is cleared, so the undo removes "14" and leaves "ab".
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        settext(c.text, c.a, c.b);
        // Set for each case, even to an empty string, so no text is left over from the case
        // before.
        clip(c.clipboard);
        for (size_t k = 0; k < c.steps.size(); k++) {
            const Step& st = c.steps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            // The count runs on through the whole test, so a beep shows only as a rise over the
            // value taken before the step.
            const int32_t beeps = beepcount();
            switch (st.op) {
            case 'P':
                edit(5, st.mods);
                break;
            case 'X':
                edit(3, st.mods);
                break;
            case 'U':
                edit(1, st.mods);
                break;
            case 'C':
                edit(6, st.mods);
                break;
            case 'D':
                cursor(3, st.mods);
                break;
            case 'S':
                // Set directly on the text record, because settext would also throw away the undo
                // state that the later steps need.
                tesetsel(st.a, st.b, te, 0);
                break;
            case 'K':
                getcontext(s);
                // A key goes straight to the window's key handler and not through the menu, so the
                // flag is cleared by hand; otherwise the check below could see a failure from an
                // earlier step.
                s->editfailed = 0;
                textwkey(uint8_t(st.a));
                break;
            default:
                FAIL() << "unknown step";
            }
            EXPECT_EQ(text(), st.text);
            if (st.selection.first >= 0) {
                EXPECT_EQ(sel(), st.selection);
            }
            EXPECT_EQ(s->editfailed != 0, st.failed);
            if (st.failed) {
                EXPECT_GT(beepcount(), beeps);
            }
        }
        // Tied to the case by its name: renaming that case drops this check without an error. The
        // clipboard held "keep" before the typing, and the replaced "bc" must not have taken its
        // place.
        if (std::string(c.name).find("typing over") != std::string::npos) {
            EXPECT_EQ(clipped(), "keep") << "typing over a selection leaves the clipboard alone";
        }
    }
}

TEST_F(EditText, CutAndCopyGoThroughTheClipboardAndARefusedCutChangesNothing)
{
    settext("one two", 4, 7);
    clip("old");
    // Copy comes first and leaves the text as it was, so the cut that follows works on the same
    // selection, 4 to 7.
    edit(4);
    EXPECT_EQ(clipped(), "two");
    EXPECT_EQ(text(), "one two");
    edit(3);
    EXPECT_EQ(text(), "one ");
    EXPECT_EQ(clipped(), "two");
    settext("one two", 0, 3);
    // Makes the program believe that almost no memory is free, so the cut is refused. The
    // clipboard must still hold "two" from before and not the selected "one".
    setfreememoverride(1);
    edit(3);
    setfreememoverride(0);
    EXPECT_EQ(text(), "one two");
    EXPECT_EQ(s->editfailed, 1);
    EXPECT_EQ(clipped(), "two");
    // settext had cleared the undo state, so an undo that changed the text here would mean the
    // refused cut had recorded itself.
    edit(1);
    EXPECT_EQ(text(), "one two") << "a refused cut leaves nothing to undo";
}

TEST_F(EditText, PasteFormsTranslateReplaceNextReplaceAllAndKeepTheLimit)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t a;
        std::string clipboard, find;
        uint16_t mods;
        std::string after;
        bool beeps, failed;
    };
    // The search starts at the insertion point. In "a-b-c" from 2 the next "-" is the one at 3,
    // giving "a-b+c". In "x1x2x3" from 3 the "x" at 4 is replaced first, then the search wraps to
    // those at 0 and 2 and stops. Replacing "a" by "aa" in "aba" gives "aabaa", since the search
    // goes on behind the inserted text.
    const std::vector<Case> cases = {
        {"Option replaces the next occurrence", "a-b-c", 2, "+", "-", optionKey, "a-b+c", false, false},
        {"Option when the find string does not occur beeps and changes nothing", "abc abc", 0, "X", "zzz", optionKey,
         "abc abc", true, true},
        {"Option-Shift replaces every occurrence", "a-b-c-d", 0, "+", "-", optionKey | shiftKey, "a+b+c+d", false,
         false},
        {"Option-Shift wraps round to the start and stops where it began", "x1x2x3", 3, "yy", "x", optionKey | shiftKey,
         "yy1yy2yy3", false, false},
        {"a replacement holding the find string is not found again", "aba", 0, "aa", "a", optionKey | shiftKey, "aabaa",
         false, false},
        {"an empty clipboard deletes every occurrence", "a,b,c", 0, "", ",", optionKey | shiftKey, "abc", false, false},
        {"Option-Shift with no occurrence beeps", "abc", 0, "X", "q", optionKey | shiftKey, "abc", true, true},
        {"Shift translates the pasted text", "[]", 1, "abc", "", shiftKey, "[Abc]", false, false},
    };
    // Maps each byte to itself except "a", which becomes "A", so a translated paste differs from a
    // plain one in exactly that letter.
    uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(i);
    table['a'] = 'A';
    // The pointer is global; it is put back before the checks so that the next case does not run
    // with the test's table.
    uint8_t* const own = translateinput;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext(c.text, c.a);
        clip(c.clipboard);
        find(c.find.c_str());
        const int32_t beeps = beepcount();
        // The session's input table, set after its context is loaded.
        translateinput = table;
        // Calls menuedit itself instead of the edit helper, which would load the session's context
        // again after the table was set.
        myEvent.modifiers = c.mods;
        menuedit(5);
        myEvent.modifiers = 0;
        translateinput = own;
        EXPECT_EQ(text(), c.after);
        // Compared both ways, so a beep where none is expected fails as well.
        EXPECT_EQ(beepcount() > beeps, c.beeps);
        EXPECT_EQ(s->editfailed != 0, c.failed);
        EXPECT_EQ(clipped(), c.clipboard) << "the clipboard itself is never translated";
    }
    // The undo of a replace-next puts the found text back.
    settext("a-b", 0);
    clip("+");
    find("-");
    edit(5, optionKey);
    ASSERT_EQ(text(), "a+b");
    edit(1);
    EXPECT_EQ(text(), "a-b");
}

TEST_F(EditText, APasteOverTheLimitIsRefusedWithTheStatusMessage)
{
    struct Case {
        const char* name;
        int32_t length, sela, selb;
        std::string clipboard;
        bool pasted;
    };
    // The limit applies to the length after the paste. Five characters on top of the limit less 2
    // would be 3 too many, on top of the limit less 5 they fit exactly, and in a full window ten
    // characters replace the ten selected at 10 to 20.
    const std::vector<Case> cases = {
        {"over the limit", kTEMaxLength - 2, 0, 0, "12345", false},
        {"exactly to the limit", kTEMaxLength - 5, 0, 0, "12345", true},
        {"over a selection of the same length in a full window", kTEMaxLength, 10, 20, "0123456789", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before(size_t(c.length), 'z');
        settext(before, c.sela, c.selb);
        // Emptied first, so the message found afterwards must come from this paste.
        s->term.line25.line25text[0] = 0;
        clip(c.clipboard);
        edit(5);
        if (c.pasted) {
            // What remains after the selection is taken out, plus the pasted text; in the full
            // window this comes to the limit again.
            EXPECT_EQ(tegetlength(te), c.length - (c.selb - c.sela) + int32_t(c.clipboard.size()));
            EXPECT_EQ(s->editfailed, 0);
        } else {
            EXPECT_EQ(text(), before);
            EXPECT_EQ(s->editfailed, 1);
            EXPECT_STREQ(s->term.line25.line25text, generalmessage(48));
        }
    }
    settext("abc", 1);
    clip("xyz");
    // A paste this short is far below the limit, so the refusal here comes from the memory check
    // alone.
    setfreememoverride(1);
    edit(5);
    setfreememoverride(0);
    EXPECT_EQ(text(), "abc") << "a paste without memory changes nothing";
    EXPECT_EQ(s->editfailed, 1);
}

TEST_F(EditText, GoToLineFindAgainAndPaging)
{
    struct Line {
        const char* name;
        std::string answer;
        int32_t result;
        uint16_t mods;
        std::pair<int32_t, int32_t> selection;
    };
    // The lines of "l1, l2, l3" start at 0, 3 and 6 and the text is 8 long. The selection begins
    // as 4 to 5, a place no line starts at, so a row that expects 4 to 5 proves that nothing
    // moved.
    const std::vector<Line> lines = {
        {"line 2", "2", 0, 0, {3, 3}},
        {"line 1", "1", 0, 0, {0, 0}},
        {"beyond the last line: the last line", "99", 0, 0, {6, 6}},
        {"0 does nothing", "0", 0, 0, {4, 5}},
        {"not a number does nothing", "two", 0, 0, {4, 5}},
        {"cancel does nothing", "2", 1, 0, {4, 5}},
        {"Shift: the end of the text, without asking", "", 0, shiftKey, {8, 8}},
    };
    for (const Line& c : lines) {
        SCOPED_TRACE(c.name);
        settext("l1\rl2\rl3", 4, 5);
        answer = c.answer;
        answerresult = c.result;
        asked = 0;
        edit(15, c.mods);
        EXPECT_EQ(sel(), c.selection);
        // Exactly one question per choice, and none with Shift, which goes to the end directly.
        EXPECT_EQ(asked, (c.mods & shiftKey) ? 0 : 1);
    }
    // The text is 4 long and its last CR opens a third, empty line that starts at 4.
    settext("a\rb\r", 0);
    answer = "3";
    edit(15);
    EXPECT_EQ(sel(), std::make_pair(4, 4)) << "the empty line after a last CR is a line";

    struct Find {
        const char* name;
        std::string find;
        int32_t a, b;
        uint16_t mods;
        int32_t result;
        std::pair<int32_t, int32_t> selection;
    };
    // "two" stands at 4 to 7 and at 12 to 15. A search forward starts behind the selection and one
    // backward before it, so a found text is not found again at once, and both wrap round. When
    // nothing is found the selection shrinks to its start, 4 to 7 becoming 4, 4.
    const std::vector<Find> finds = {
        {"forward from the start", "two", 0, 0, 0, 0, {4, 7}},
        {"forward past a found one", "two", 4, 7, 0, 0, {12, 15}},
        {"forward wraps round", "two", 12, 15, 0, 0, {4, 7}},
        {"backward finds the one before", "two", 12, 15, shiftKey, 0, {4, 7}},
        {"backward wraps to the last", "two", 4, 7, shiftKey, 0, {12, 15}},
        {"not found collapses the selection", "zzz", 4, 7, 0, -1, {4, 4}},
        {"an empty find string finds nothing", "", 2, 3, 0, -1, {2, 2}},
    };
    for (const Find& c : finds) {
        SCOPED_TRACE(c.name);
        settext("one two one two", c.a, c.b);
        find(c.find.c_str());
        const int32_t beeps = beepcount();
        EXPECT_EQ(edit(17, c.mods), c.result);
        EXPECT_EQ(sel(), c.selection);
        // A beep must go together with a result other than 0, and silence with 0.
        EXPECT_EQ(beepcount() > beeps, c.result != 0);
    }

    std::string many;
    for (int i = 0; i < 200; i++)
        many += "line " + std::to_string(i) + "\r";
    settext(many, 0);
    // The number of lines in view is taken from the window, so the test does not depend on its
    // size; one page moves the top line by that number.
    const int32_t page = s->tw.visible;
    ASSERT_GT(page, 0);
    edit(14);
    EXPECT_EQ(s->tw.topline, page);
    edit(14);
    EXPECT_EQ(s->tw.topline, 2 * page);
    edit(13);
    EXPECT_EQ(s->tw.topline, page);
    edit(13);
    edit(13);
    EXPECT_EQ(s->tw.topline, 0) << "paging stops at the top";
    // More pages than the 200 lines can fill, so the last calls are made with the view already at
    // its end.
    for (int i = 0; i < 200 / std::max(page, 1) + 3; i++)
        edit(14);
    EXPECT_EQ(s->tw.topline, ScrollMax(s)) << "and at the end";
    // Select All, and unwrapping by item 19 and by Option with item 18.
    for (auto [item, mods] : {std::pair<int16_t, uint16_t>{19, 0}, {18, optionKey}}) {
        // Fourteen characters, all selected by item 7. A single CR between two lines turns into a
        // blank, while the pair of CRs that parts two paragraphs stays.
        settext("one\rtwo\r\rthree", 0);
        edit(7);
        EXPECT_EQ(sel(), std::make_pair(0, 14));
        edit(item, mods);
        EXPECT_EQ(text(), "one two\r\rthree");
    }
    // Shift or Option turn the paging items into Shift Left and Shift Right.
    settext(" a\rb", 0, 4);
    // Shift passes through to the shift as well, so a tab is put in and not a blank. The shift
    // left after it takes one character from each line, which restores the text.
    edit(14, shiftKey);
    EXPECT_EQ(text(), "\t a\r\tb");
    edit(13, optionKey);
    EXPECT_EQ(text(), " a\rb");
}

TEST_F(EditText, CursorMotionByCharactersWordsAndSentences)
{
    // Offsets: "Hello"0-4 " "5 "world"6-10 "."11 "  "12-13 "Next"14-17 " "18 "one"19-21 "!"22 CR23
    // "Third"24-28 " "29 "line"30-33 " "34 "here"35-38.
    const std::string t = "Hello world.  Next one!\rThird line here";
    struct Move {
        int16_t item;
        uint16_t mods;
    };
    struct Case {
        const char* name;
        int32_t a, b;
        std::vector<Move> moves;
        std::pair<int32_t, int32_t> selection;
    };
    // The text is 39 long. With Shift the place where the first move began stays fixed: from 6,
    // two moves right reach 8 and three left come back to 5, which selects 5 to 6, now before the
    // anchor. Without Shift a selection collapses to the side of the move and goes no further.
    const std::vector<Case> cases = {
        {"left", 6, 6, {{7, 0}}, {5, 5}},
        {"left stops at the start", 0, 0, {{7, 0}}, {0, 0}},
        {"left collapses a selection to its start", 6, 11, {{7, 0}}, {6, 6}},
        {"right collapses a selection to its end", 6, 11, {{13, 0}}, {11, 11}},
        {"right stops at the end", 39, 39, {{13, 0}}, {39, 39}},
        {"Option-left is a word left", 9, 9, {{7, optionKey}}, {6, 6}},
        {"word left skips the marks and blanks", 14, 14, {{8, 0}}, {6, 6}},
        {"word left from a word's middle", 2, 2, {{8, 0}}, {0, 0}},
        {"word left across a line end", 24, 24, {{8, 0}}, {19, 19}},
        {"Shift-right twice", 0, 0, {{13, shiftKey}, {13, shiftKey}}, {0, 2}},
        {"Option-right is a word right", 0, 0, {{13, optionKey}}, {6, 6}},
        {"word right past the word and what follows it", 6, 6, {{14, 0}}, {14, 14}},
        {"word right to the end", 35, 35, {{14, 0}}, {39, 39}},
        {"Shift word right extends", 6, 6, {{14, shiftKey}}, {6, 14}},
        {"Shift extends from the anchor and back",
         6,
         6,
         {{13, shiftKey}, {13, shiftKey}, {7, shiftKey}, {7, shiftKey}, {7, shiftKey}},
         {5, 6}},
        {"next sentence after a full stop and blanks", 0, 0, {{10, 0}}, {14, 14}},
        {"next sentence after a mark before a CR", 14, 14, {{10, 0}}, {24, 24}},
        {"next sentence from the blanks between", 12, 12, {{10, 0}}, {14, 14}},
        {"next sentence at the end", 30, 30, {{10, 0}}, {39, 39}},
        {"Option-down is the next sentence", 0, 0, {{9, optionKey}}, {14, 14}},
        {"start of the sentence", 20, 20, {{12, 0}}, {14, 14}},
        {"start of the sentence from its start goes to the one before", 14, 14, {{12, 0}}, {0, 0}},
        {"start of the sentence after a CR", 30, 30, {{12, 0}}, {24, 24}},
        {"Option-up is the start of the sentence", 20, 20, {{11, optionKey}}, {14, 14}},
        {"Shift start of the sentence extends", 20, 20, {{12, shiftKey}}, {14, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set once per case, so the anchor carries over between the moves that follow.
        settext(t, c.a, c.b);
        for (const Move& m : c.moves)
            cursor(m.item, m.mods);
        EXPECT_EQ(sel(), c.selection);
        EXPECT_EQ(text(), t);
    }
    // A full stop without a blank after it ends no sentence.
    settext("3.14 is pi. Yes", 0);
    cursor(10);
    EXPECT_EQ(sel(), std::make_pair(12, 12));
}

TEST_F(EditText, UpAndDownKeepTheColumnAcrossShortLines)
{
    // "abcdefgh"0-7 CR8, "xy"9-10 CR11, "ABCDEFGH"12-19 CR20, "" 21.
    const std::string t = "abcdefgh\rxy\rABCDEFGH\r";
    struct Case {
        const char* name;
        int32_t at;
        std::vector<std::pair<int16_t, uint16_t>> moves;
        std::pair<int32_t, int32_t> selection;
    };
    // From 6 the column is 6. The line "xy" has only 2 characters, so the first move down stops at
    // its end, 11, but the column is kept and the second lands at 12 + 6 = 18. A move left in
    // between goes to 10, which is column 1, and the next move down then reaches 13.
    const std::vector<Case> cases = {
        {"down to a short line stops at its end", 6, {{9, 0}}, {11, 11}},
        {"and on to a long line takes the column back", 6, {{9, 0}, {9, 0}}, {18, 18}},
        {"up the same way", 18, {{11, 0}, {11, 0}}, {6, 6}},
        {"down from the last line goes to the end", 21, {{9, 0}}, {21, 21}},
        {"up from the first line goes to the start", 3, {{11, 0}}, {0, 0}},
        {"down to the empty last line", 15, {{9, 0}}, {21, 21}},
        {"Shift-down extends", 6, {{9, shiftKey}}, {6, 11}},
        {"a move sideways forgets the column", 6, {{9, 0}, {7, 0}, {9, 0}}, {13, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext(t, c.at);
        for (auto [item, mods] : c.moves)
            cursor(item, mods);
        EXPECT_EQ(sel(), c.selection);
    }
    // Middle of view: the start of the line halfway down the view.
    std::string many;
    // Four characters to a line with its CR, so line n, counted from 0, starts at 4n.
    for (int i = 0; i < 100; i++)
        many += "row\r";
    settext(many, 0);
    // With one line in view the halfway line would be the first one, and the check below would
    // pass without any movement.
    ASSERT_GT(s->tw.visible, 1);
    cursor(1);
    EXPECT_EQ(sel(), std::make_pair(4 * (s->tw.visible / 2), 4 * (s->tw.visible / 2)));
    // Show Selection collapses it to its start.
    settext("abcdef", 2, 5);
    cursor(2);
    EXPECT_EQ(sel(), std::make_pair(2, 2));
}

TEST_F(EditText, ShiftLeftAndRightWorkOnTheSelectedLines)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t a, b;
        int16_t item;
        uint16_t mods;
        std::string after;
        std::pair<int32_t, int32_t> selection;
    };
    // The ends of the selection move with the characters put in or taken out before them. In the
    // first row the selection touches three lines; two get a blank, the "#" line gets none, and
    // the end goes from 7 to 9. In the row with tabs, 1 to 4 becomes 2 to 6, since one tab lies
    // before the start and two before the end.
    const std::vector<Case> cases = {
        {"right puts a blank before each line but those starting with #",
         "ab\rcd\r#e\rf",
         0,
         7,
         5,
         0,
         " ab\r cd\r#e\rf",
         {0, 9}},
        {"Shift-right puts a tab", "ab\rcd", 1, 4, 5, shiftKey, "\tab\r\tcd", {2, 6}},
        {"Option-Shift-right puts a quote mark", "ab\rcd", 0, 5, 5, optionKey | shiftKey, ">ab\r>cd", {0, 7}},
        {"an insertion point shifts its own line", "ab\rcd", 4, 4, 5, 0, "ab\r cd", {5, 5}},
        {"a selection ending at a line's start leaves that line", "ab\rcd", 0, 3, 5, 0, " ab\rcd", {0, 4}},
        {"only # lines: nothing changes", "#a\r#b", 0, 5, 5, 0, "#a\r#b", {0, 5}},
        {"left takes one leading blank or tab", "  a\r\tb\rc", 0, 8, 4, 0, " a\rb\rc", {0, 6}},
        {"Option-Shift-left takes every leading blank and tab",
         " \t a\r\tb\rc",
         0,
         9,
         4,
         optionKey | shiftKey,
         "a\rb\rc",
         {0, 5}},
        {"Shift alone takes one", "  a", 3, 3, 4, shiftKey, " a", {2, 2}},
        {"left of a line without blanks does nothing", "#  x", 0, 0, 4, 0, "#  x", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext(c.text, c.a, c.b);
        cursor(c.item, c.mods);
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(sel(), c.selection);
    }
    // A paste's undo range follows the shift of its line.
    settext("x", 0);
    // The paste covers 0 to 2. The blank goes in at 0, the start of that range, and pushes it to 1
    // to 3, so the undo removes "ab" and keeps the blank.
    clip("ab");
    edit(5);
    ASSERT_EQ(text(), "abx");
    cursor(5);
    ASSERT_EQ(text(), " abx");
    edit(1);
    EXPECT_EQ(text(), " x");
    // A full window refuses a shift right.
    settext(std::string(size_t(kTEMaxLength), 'q'), 0);
    const int32_t beeps = beepcount();
    cursor(5);
    EXPECT_EQ(tegetlength(te), kTEMaxLength);
    EXPECT_GT(beepcount(), beeps);
}

TEST_F(EditText, MatchBracketsNestedBackwardsAndWithoutPartner)
{
    // "f"0 "("1 "a"2 "["3 "b"4 "]"5 "{"6 "c"7 "("8 "d"9 ")"10 "}"11 ")"12 "x"13.
    const std::string t = "f(a[b]{c(d)})x";
    struct Case {
        const char* name;
        std::string text;
        int32_t at;
        uint16_t mods;
        std::pair<int32_t, int32_t> selection;
    };
    // The first bracket met in the direction of the move decides, and the selection takes in both
    // brackets. From 4 that is the "]" at 5, whose partner at 3 gives 3 to 6. Backward from 12 it
    // is the "}" at 11; only "{" and "}" count towards its nesting, so the round pair inside is
    // ignored and the result is 6 to 12.
    const std::vector<Case> cases = {
        {"forward to an opening and its nested partner", t, 0, 0, {1, 13}},
        {"forward to a closing walks back", t, 4, 0, {3, 6}},
        {"backward to an opening", t, 9, shiftKey, {8, 11}},
        {"backward to a closing, nesting counted by its own pair", t, 12, shiftKey, {6, 12}},
        {"backward from the end", t, 14, shiftKey, {1, 13}},
        {"no partner moves one character", "a(b", 0, 0, {1, 1}},
        {"no bracket forward moves one character", "abc", 1, 0, {2, 2}},
        {"no bracket backward moves one character back", "abc", 1, shiftKey, {0, 0}},
        {"at the end nothing to move to", "ab", 2, 0, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext(c.text, c.at);
        cursor(6, c.mods);
        EXPECT_EQ(sel(), c.selection);
    }
    settext(t, 14);
    // The place to start comes from the argument and not from the selection: the insertion point
    // is at 14, yet starting at 4 selects 3 to 6. The result is 0 for a match and -1 without one.
    EXPECT_EQ(matchbrack(te, 4, 1), 0);
    EXPECT_EQ(sel(), std::make_pair(3, 6));
    settext("a(b", 0);
    EXPECT_EQ(matchbrack(te, 0, 0), -1);
    // The session's own pairs take the place of the settings file's.
    const uint8_t angles[] = {2, '<', '>'};
    // The old handle is released before its place is taken by the new one, which the session then
    // holds.
    disposehandle(s->settings.brackettable);
    s->settings.brackettable = newhandle(sizeof angles);
    std::memcpy(hptr(s->settings.brackettable), angles, sizeof angles);
    settext("(a<b>)", 0);
    // The search starts at 0, on a round bracket that is not in the session's list; it is passed
    // over and the angle pair at 2 to 5 is selected.
    cursor(6);
    EXPECT_EQ(sel(), std::make_pair(2, 5));
    // A damaged list (its length past its end) falls back.
    hptr(s->settings.brackettable)[0] = 200;
    settext("(a<b>)", 0);
    cursor(6);
    EXPECT_EQ(sel(), std::make_pair(0, 6));
    disposehandle(s->settings.brackettable);
    // Cleared so that closing the session in TearDown does not meet a released handle.
    s->settings.brackettable = nullptr;
}

TEST_F(EditText, TheUndoRangeFollowsOtherEdits)
{
    struct Case {
        const char* name;
        uint16_t kind;
        int32_t a, b;
        int16_t insert;
        int32_t position, length;
        int32_t wanta, wantb;
    };
    // Kinds 5, 3 and 50 are a paste, a cut and typing over a selection; insert is 1 for an
    // insertion and 0 for a deletion. Deleting 4 characters at 2 from the range 4 to 8 takes its
    // first two and moves the rest to 2 to 4. An insertion at an empty range pushes a cut's range
    // along but widens that of typing, because the new character belongs to the same change.
    const std::vector<Case> cases = {
        {"insert before moves", 5, 4, 8, 1, 2, 3, 7, 11},
        {"insert at the start moves", 5, 4, 8, 1, 4, 3, 7, 11},
        {"insert inside widens", 5, 4, 8, 1, 6, 3, 4, 11},
        {"insert at the end leaves it", 5, 4, 8, 1, 8, 3, 4, 8},
        {"insert after leaves it", 5, 4, 8, 1, 9, 3, 4, 8},
        {"insert where a cut was moves it", 3, 4, 4, 1, 4, 2, 6, 6},
        {"typing where a selection was typed over widens", 50, 4, 4, 1, 4, 1, 4, 5},
        {"and typing on at its end widens again", 50, 4, 5, 1, 5, 1, 4, 6},
        {"delete before moves back", 5, 4, 8, 0, 0, 2, 2, 6},
        {"delete over the start trims", 5, 4, 8, 0, 2, 4, 2, 4},
        {"delete inside narrows", 5, 4, 8, 0, 5, 2, 4, 6},
        {"delete over the end trims", 5, 4, 8, 0, 6, 5, 4, 6},
        {"delete after leaves it", 5, 4, 8, 0, 8, 3, 4, 8},
        {"delete of all of it leaves an empty range", 5, 4, 8, 0, 3, 7, 3, 3},
        {"nothing to undo: nothing moves", 0, 4, 8, 1, 0, 3, 4, 8},
        {"a negative length does nothing", 5, 4, 8, 1, 0, -3, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The range is written directly, without a real edit, so the rows test the arithmetic of
        // tagadjust alone and need no matching text.
        s->tw.undokind = c.kind;
        s->tw.undostart = c.a;
        s->tw.undoend = c.b;
        tagadjust(s, c.insert, c.position, c.length);
        EXPECT_EQ(s->tw.undostart, c.wanta);
        EXPECT_EQ(s->tw.undoend, c.wantb);
    }
    // A call without a session has to return without touching anything.
    tagadjust(nullptr, 1, 0, 1);
    // An undo range left outside the text (a window emptied by other means) is refused, not used.
    settext("abc", 0);
    s->tw.undokind = 5;
    // The kind and the window are set to valid values, so the range 10 to 20 in a text of 3
    // characters is the one thing left to refuse.
    s->tw.undowindow = s->textwindow;
    s->tw.undostart = 10;
    s->tw.undoend = 20;
    edit(1);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(s->editfailed, 1);
}

TEST_F(EditText, HelpAndMacroActionsMoveAndFindInATextWindow)
{
    const std::string help = "Intro\r\"Cut\": removes the selection\r\"Paste\": puts it back\r";
    settext(help, 0);
    find("\"Paste\":");
    // The offset of the quoted item at the start of its line; the find string is 8 characters
    // long, quotes and colon included.
    const int32_t item = int32_t(help.find("\"Paste\":"));
    // These calls put the Actions in the queue; they are carried out by token_service in the loop
    // below.
    putaction(13, 1);
    putaction(2, 145);
    // The number of passes is limited, so an Action that never leaves the queue ends in a failed
    // check and not in an endless loop.
    for (int pass = 0; pass < 20 && s->queue.actionavail > 0; pass++)
        token_service();
    // Serving the queue may leave another context loaded, so the session's own is loaded again
    // before the selection is read.
    getcontext(s);
    EXPECT_EQ(sel(), std::make_pair(item, item + 8)) << "the help text's item is found and selected";
    settext("abc\rdef", 1);
    // The moves are plain, whatever modifiers the menu Action left behind.
    myEvent.modifiers = optionKey | shiftKey;
    // From 1, two moves right reach 3, the end of the first line. Down keeps column 3 and lands at
    // 7, left goes to 6, and up takes column 2 back to 2.
    for (uint8_t d : {'R', 'R', 'D', 'L', 'U'})
        putaction('M', d);
    for (int pass = 0; pass < 20 && s->queue.actionavail > 0; pass++)
        token_service();
    getcontext(s);
    EXPECT_EQ(sel(), std::make_pair(2, 2)) << "right, right, down, left, up";
    myEvent.modifiers = 0;
}
