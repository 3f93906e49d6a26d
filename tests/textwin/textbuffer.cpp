// The text window's buffer: inserts and appends at the length limit with the
// trimming of logging windows, loads with each kind of line end, keys and
// pastes at the limit, find with case folding and wrapping, wrap and unwrap.
#include "app/textwinfixture.h"

#include "dialogs/dialogs.h"
#include "platform/controls.h"
#include "terminal/clipboard.h"
#include "terminal/match.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <cstdio>

namespace {

// One row of the insert table. Rows with append set are judged by message and holds alone, since
// result is compared just for inserts; holds gets the text before and after, so a row can state a
// relation instead of spelling out 32,000 characters.
struct InsertCase {
    const char* name;
    std::string before;
    int32_t selstart, selend;
    bool append;
    std::string input;
    bool logging;
    int32_t result;
    int16_t message;                                                   // 0: none
    std::function<bool(const std::string&, const std::string&)> holds; // (before, after)
};

} // namespace

TEST_F(TextWinTest, InsertsAndAppendsFollowTheLimitAndTrimLoggingWindows)
{
    // 32700 characters leave 67 free below the limit of 32767, so the 100 characters appended
    // below cannot fit: a logging window has to make room at the front, another refuses with
    // message 46.
    const std::string full = lines(32700);
    const std::string twenty(20 * 1600, 'y'); // 20 long lines in line-per-CR mode
    // In the second row the selection 1 to 2 of "abcd" covers "b". The X goes in at offset 2 and
    // "b" survives, so an insert does not replace the selection as a typed key does. The last row
    // fills the buffer exactly: 32760 + 7 = 32767, which is still accepted.
    const std::vector<InsertCase> cases = {
        {"append to empty", "", 0, 0, true, "abc", false, 0, 0,
         [](const std::string&, const std::string& a) { return a == "abc"; }},
        {"insert collapses to the selection's end", "abcd", 1, 2, false, "X", false, 0, 0,
         [](const std::string&, const std::string& a) { return a == "abXcd"; }},
        {"append keeps the text before", "one\r", 0, 0, true, "two", false, 0, 0,
         [](const std::string&, const std::string& a) { return a == "one\rtwo"; }},
        {"full logging window drops whole screenfuls", full, 0, 0, true, std::string(100, 'n'), true, 0, 0,
         [](const std::string& b, const std::string& a) {
             // 24 lines of 11 characters leave the front; the new text is at the end.
             return a.size() == b.size() - 24 * 11 + 100 && a.substr(0, a.size() - 100) == b.substr(24 * 11) &&
                 a.substr(a.size() - 100) == std::string(100, 'n');
         }},
        {"full window without logging refuses", full, 0, 0, true, std::string(100, 'n'), false, -1, 46,
         [](const std::string& b, const std::string& a) { return a == b; }},
        {"text exactly at the limit", std::string(32760, 'z'), 0, 0, true, "1234567", false, 0, 0,
         [](const std::string&, const std::string& a) { return a.size() == 32767; }},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        settext(c.before, c.selstart, c.selend);
        s->tw.sessionlogging = c.logging;
        // The last message is a global that outlives a case, so it is cleared here; otherwise a
        // row expecting 0 would see the refusal of the row before.
        textwlastmessage = 0;
        int32_t r = 0;
        if (c.append)
            textwappend(c.input.data(), c.input.size(), 0);
        else
            r = textwinsert(c.input.data(), c.input.size(), 0);
        if (!c.append) {
            EXPECT_EQ(r, c.result);
        }
        EXPECT_EQ(textwlastmessage, c.message);
        EXPECT_TRUE(c.holds(c.before, text()));
        // Holds for every row, whether the text was inserted, trimmed or refused.
        EXPECT_LE(tegetlength(te), kTEMaxLength);
    }
    s->tw.sessionlogging = 0;
}

TEST_F(TextWinTest, ALoggingWindowWithTooFewLinesCannotDropAny)
{
    // With a line ending only at a CR, the long runs below stay one line each and the line count
    // does not depend on the window's width.
    te->cronly = true;
    std::string t;
    // 20 lines of 1637 + 1 characters make 32760, and the 14 inserted below would give 32774, over
    // 32767. The empty line after the last CR is the 21st, still fewer than the 24 lines that a
    // full logging window drops in the test above.
    for (int i = 0; i < 20; i++)
        t += std::string(1637, 'y') + "\r";
    settext(t);
    ASSERT_EQ(tenumlines(te), 21);
    s->tw.sessionlogging = 1;
    EXPECT_EQ(textwinsert("more than fits", 14, 0), -1);
    // The message differs from the 46 of a window that is not logging, so the two refusals can be
    // told apart.
    EXPECT_EQ(textwlastmessage, 273);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 32760 characters.
    EXPECT_TRUE(text() == t) << "unchanged";
}

TEST_F(TextWinTest, AMarkedZeroWidthCharacterReachesTheRecordAsAKey)
{
    settext("");
    // The table is indexed by character code, and 8 is backspace. Once marked, it acts as the key
    // within the appended text: it removes the "b" before "c" arrives, which leaves "ac".
    s->term.win.zerowidth[8] = 1;
    // The literal is split because a hex escape takes every hex digit that follows: "\x08c" would
    // be the single character 0x8C. The length 4 counts a, b, the backspace and c.
    textwappend("ab\x08"
                "c",
                4, 0);
    s->term.win.zerowidth[8] = 0;
    EXPECT_EQ(text(), "ac");
}

TEST_F(TextWinTest, LoadsTakeEachKindOfLineEndAndTheLimit)
{
    struct Case {
        const char* name;
        std::string file;
        int32_t result;
        std::string shown;
        uint32_t lffile;
        uint16_t crlffile;
        int16_t message;
    };
    // A CR LF file sets both flags, a plain LF file just lffile. The mixed file sets neither and
    // keeps its LF in the text. One character over the limit loads nothing: the result is -2 and
    // the window stays empty.
    const std::vector<Case> cases = {
        {"CR line ends", "one\rtwo\r", 0, "one\rtwo\r", 0, 0, 0},
        {"LF line ends", "one\ntwo\n", 0, "one\rtwo\r", 1, 0, 0},
        {"CR LF line ends", "one\r\ntwo\r\n", 0, "one\rtwo\r", 1, 1, 0},
        {"mixed keeps the bytes", "one\rtwo\n", 0, "one\rtwo\n", 0, 0, 0},
        {"32767 characters", std::string(32767, 'a'), 0, std::string(32767, 'a'), 0, 0, 0},
        {"32768 characters", std::string(32768, 'a'), -2, "", 0, 0, 279},
        {"empty file", "", 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext("");
        // Both flags are cleared first so that a value of 1 after the load can only come from this
        // file.
        s->tw.lffile = 0;
        s->tw.crlffile = 0;
        textwlastmessage = 0;
        writefile(path("load.txt"), c.file);
        // Binary mode, so that the C library hands over the line ends untouched.
        FILE* f = std::fopen(path("load.txt").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(textwload(f, nullptr), c.result);
        std::fclose(f);
        EXPECT_TRUE(text() == c.shown) << text().substr(0, 40);
        EXPECT_EQ(s->tw.lffile, c.lffile);
        EXPECT_EQ(s->tw.crlffile, c.crlffile);
        EXPECT_EQ(textwlastmessage, c.message);
    }
    // Into a handle: the bytes as they are.
    writefile(path("load.txt"), "a\nb\r\n");
    // The handle starts empty and its size after the load tells how many bytes came in; the bytes
    // carry no terminator, hence the explicit length below.
    Handle h = newhandle(0);
    FILE* f = std::fopen(path("load.txt").c_str(), "rb");
    EXPECT_EQ(textwload(f, h), 0);
    std::fclose(f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hptr(h)), size_t(gethandlesize(h))), "a\nb\r\n");
    disposehandle(h);
    EXPECT_EQ(textwload(nullptr, nullptr), -1);
}

TEST_F(TextWinTest, KeysAndPastesAtTheLimit)
{
    settext(std::string(kTEMaxLength, 'k'));
    s->tw.editrefused = 0;
    textwkey('x');
    EXPECT_EQ(tegetlength(te), kTEMaxLength) << "typing into a full window is refused";
    EXPECT_EQ(s->tw.editrefused, 1);
    EXPECT_EQ(textwlastmessage, 46);
    // Code 8 is backspace. It brings the text to one below the limit, which gives the next key
    // exactly one free place.
    textwkey(8);
    EXPECT_EQ(tegetlength(te), kTEMaxLength - 1) << "backspace still works";
    textwkeyinsert('y');
    EXPECT_EQ(text().back(), 'y');

    // Ten characters over a ten-character selection of a full window.
    settext(std::string(kTEMaxLength, 'k'), 100, 110);
    ASSERT_EQ(puttextscrap("0123456789", 10), 0);
    textwpaste(s);
    EXPECT_EQ(tegetlength(te), kTEMaxLength);
    EXPECT_EQ(text().substr(100, 10), "0123456789");
    // One more than fits is refused whole.
    settext(std::string(kTEMaxLength, 'k'), 100, 109);
    s->tw.editrefused = 0;
    textwpaste(s);
    EXPECT_EQ(s->tw.editrefused, 1);
    EXPECT_TRUE(text() == std::string(kTEMaxLength, 'k')) << "unchanged";

    // A backspace over a selection removes it; a key replaces it.
    settext("hello world", 5, 11);
    textwkey(8);
    EXPECT_EQ(text(), "hello");
    settext("hello world", 0, 5);
    textwkey('J');
    EXPECT_EQ(text(), "J world");
    EXPECT_EQ(s->tw.edited, 1);
}

TEST_F(TextWinTest, FindWrapsRoundAndFoldsCase)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t selstart, selend;
        int16_t direction;
        const char* pattern;
        uint16_t ignorecase;
        int32_t found; // -1 not found
    };
    // Direction 1 is forward, 0 backward. A forward search starts at the selection's end: with 0
    // to 2 selected in "ab ab" it finds 3, not 0. Backward from 5 in "ab ab ab", the match at 3
    // ends right at the insertion point and counts.
    const std::vector<Case> cases = {
        {"forward wraps round", "xxab", 3, 3, 1, "ab", 0, 2},
        {"forward from the insertion point", "ab ab ab", 1, 1, 1, "ab", 0, 3},
        {"forward skips the selected occurrence", "ab ab", 0, 2, 1, "ab", 0, 3},
        {"backward takes the nearest before", "ab ab ab", 5, 5, 0, "ab", 0, 3},
        {"backward without one before takes the last after", "xx ab ab", 1, 1, 0, "ab", 0, 6},
        {"case differs", "Hello", 0, 0, 1, "hello", 0, -1},
        {"case folded", "Hello", 0, 0, 1, "hello", 1, 0},
        {"pattern longer than the text", "ab", 1, 1, 1, "abc", 0, -1},
        {"insertion point at the end", "ab", 2, 2, 1, "ab", 0, 0},
        {"empty text", "", 0, 0, 1, "a", 0, -1},
        {"backward on a short text", "a", 1, 1, 0, "abc", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext(c.text, c.selstart, c.selend);
        matchignorecase = c.ignorecase;
        // -7 is no offset in a text, so a match at 0 proves that the call wrote the position.
        int32_t at = -7;
        // The return value is the length of the match, with 0 for none; the offset comes back
        // through the pointer.
        const int32_t n = TEfindstring(te, &at, c.direction, reinterpret_cast<const uint8_t*>(c.pattern));
        if (c.found < 0)
            EXPECT_EQ(n, 0);
        else {
            EXPECT_EQ(n, int32_t(std::strlen(c.pattern)));
            EXPECT_EQ(at, c.found);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(fstring)), c.pattern) << "the find text follows";
        }
    }
    // The flag is a global, so it is put back for the tests that run later.
    matchignorecase = 0;
}

TEST_F(TextWinTest, WrapUnwrapAndLinePerCr)
{
    // Only the CR between "one" and "two" becomes a blank. The double CR separates paragraphs, and
    // the last CR stands before a line that starts with blanks.
    settext("one\rtwo\r\rthree\r  indented");
    textwunwrap(s);
    EXPECT_EQ(text(), "one two\r\rthree\r  indented") << "paragraphs and indented lines stay";

    // A long paragraph wraps softly; hard wrap turns each soft break into CR.
    std::string para;
    for (int i = 0; i < 60; i++)
        para += "word" + std::to_string(i) + " ";
    settext(para);
    const int32_t soft = tenumlines(te);
    // More than two lines are needed, because linestarts[2] is read further down.
    ASSERT_GT(soft, 2);
    textwwrap(s);
    std::string t = text();
    // Lines are separated by one break fewer than there are lines, and the paragraph had no CR of
    // its own.
    EXPECT_EQ(int32_t(std::count(t.begin(), t.end(), '\r')), soft - 1);
    EXPECT_EQ(s->tw.edited, 1);

    // With a selection only the breaks inside it change.
    settext(para);
    // The start of the third line. A selection ending one character before it spans the first two
    // lines but stops short of the break after the second, so a single break lies inside.
    const int32_t second = te->linestarts[2];
    tesetselect(0, second - 1, te);
    textwwrap(s);
    t = text();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\r'), 1);

    settext(para, 0, 0);
    // The call toggles the mode: the second one below returns to word wrap, where the horizontal
    // bar has no range.
    textwcronly();
    EXPECT_TRUE(te->cronly);
    EXPECT_EQ(tenumlines(te), 1) << "one line per CR";
    EXPECT_EQ(getcontrolmaximum(s->tw.hscroll), 10000);
    textwcronly();
    EXPECT_FALSE(te->cronly);
    EXPECT_EQ(getcontrolmaximum(s->tw.hscroll), 0);
    EXPECT_EQ(s->tw.topline, 0);
}

TEST_F(TextWinTest, ScrollingStaysInRangeOnShortAndLongTexts)
{
    settext("short");
    EXPECT_EQ(ScrollMax(s), 0) << "never negative";
    RepAction_proc(s->tw.vscroll, kControlDownButtonPart);
    EXPECT_EQ(s->tw.topline, 0);
    RepAction_proc(s->tw.vscroll, kControlUpButtonPart);
    EXPECT_EQ(s->tw.topline, 0);

    // 3300 characters in lines of 11 give 300 lines, plus the empty one after the last CR.
    settext(lines(300 * 11));
    ASSERT_EQ(tenumlines(te), 301);
    const int32_t max = ScrollMax(s);
    EXPECT_EQ(max, tenumlines(te) - s->tw.visible + 1);
    // More clicks than the text has lines, so the top line must run into its maximum.
    for (int i = 0; i < 400; i++)
        RepAction_proc(s->tw.vscroll, kControlDownButtonPart);
    EXPECT_EQ(s->tw.topline, max) << "the down arrow stops at the last page";
    // The selection on line 100 of a 20-line view: the top line becomes 90.
    const int16_t visible = s->tw.visible;
    s->tw.visible = 20;
    ScrollToLine(s, 0, 0);
    tesetselect(te->linestarts[100], te->linestarts[100], te);
    SelView(s);
    EXPECT_EQ(s->tw.topline, 90);
    s->tw.visible = visible;
    // Word wrap: the horizontal bar does nothing.
    hRepAction_proc(s->tw.hscroll, kControlDownButtonPart);
    EXPECT_EQ(getcontrolvalue(s->tw.hscroll), 0);
}
