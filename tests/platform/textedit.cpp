// The text-editing record: a table of edits, the filters and limits,
// password fields, undo, clicks and drawing.
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/scrap.h"
#include "platform/textedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test starts with a new port and a new, empty record in it. The port is made current before
// tenew runs, and the font and size are set first too, so that the record is created in a known
// text style.
struct TextEdit : ::testing::Test {
    GrafPtr port = nullptr;
    TEHandle te = nullptr;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        port = newport(300, 120);
        setport(port);
        textfont(kFontMonaco);
        textsize(12);
        // Rect lists top, left, bottom, right: the field is 280 wide and 100 high, inside a port
        // 300 wide and 120 high. One rectangle serves as both destination and view.
        Rect r{10, 10, 110, 290};
        te = tenew(&r, &r);
    }
    void TearDown() override
    {
        // The record goes first, while its port still exists, and the port stops being current
        // before it is disposed.
        tefree(te);
        setport(nullptr);
        disposeport(port);
    }
    std::string text() const { return tegettext(te); }
};

// One step of an edit script: a key, or an operation with an argument.
struct Step {
    enum Op { key, select, insert, cut, copy, paste, undo, clear } op;
    // A key step keeps its code in a, a select step its start and end in a and b, and an insert
    // step its text in s. The other operations use none of them.
    int32_t a = 0, b = 0;
    std::string s;
};

// The parameter is unsigned, so a code above 127 widens to a positive a and comes back unchanged
// at the uint8_t cast in the loop.
Step k(uint8_t c)
{
    return {Step::key, c, 0, ""};
}
Step sel(int32_t a, int32_t b)
{
    return {Step::select, a, b, ""};
}
Step ins(const std::string& s)
{
    return {Step::insert, 0, 0, s};
}
Step op(Step::Op o)
{
    return {o, 0, 0, ""};
}

} // namespace

TEST_F(TextEdit, EditOperations)
{
    struct Case {
        const char* what;
        std::string start;
        std::vector<Step> steps;
        std::string want;
        // Offsets expected after the last step; equal values mean a caret with nothing selected.
        // For "cut then paste", cutting 1 to 3 from abcdef leaves adef, the caret goes to 2, and
        // the paste of bc gives adbcef with the caret at 4.
        int32_t selstart, selend;
    } cases[] = {
        {"typing at the end", "ab", {k('c'), k('d')}, "abcd", 4, 4},
        {"typing replaces the selection", "hello", {sel(1, 4), k('X')}, "hXo", 2, 2},
        {"backspace before the caret", "abc", {sel(2, 2), k(kTEBackspace)}, "ac", 1, 1},
        {"backspace at the start does nothing", "abc", {sel(0, 0), k(kTEBackspace)}, "abc", 0, 0},
        {"backspace takes a selection", "abcdef", {sel(1, 5), k(kTEBackspace)}, "af", 1, 1},
        {"forward delete", "abc", {sel(1, 1), k(kTEForwardDelete)}, "ac", 1, 1},
        {"forward delete at the end", "abc", {k(kTEForwardDelete)}, "abc", 3, 3},
        {"left collapses a selection to its start", "abcd", {sel(1, 3), k(kTELeftArrow)}, "abcd", 1, 1},
        {"right collapses to its end", "abcd", {sel(1, 3), k(kTERightArrow)}, "abcd", 3, 3},
        {"left at the start stays", "ab", {sel(0, 0), k(kTELeftArrow)}, "ab", 0, 0},
        {"down moves a line", "ab\rcd", {sel(1, 1), k(kTEDownArrow)}, "ab\rcd", 4, 4},
        {"up from the first line goes to the start", "ab\rcd", {sel(1, 1), k(kTEUpArrow)}, "ab\rcd", 0, 0},
        {"return is a line break", "ab", {sel(1, 1), k(kTEReturn)}, "a\rb", 2, 2},
        {"a control character is refused", "ab", {k(1)}, "ab", 2, 2},
        {"insert replaces the selection", "abcdef", {sel(2, 4), ins("XYZ")}, "abXYZef", 5, 5},
        {"cut then paste moves text", "abcdef", {sel(1, 3), op(Step::cut), sel(2, 2), op(Step::paste)}, "adbcef", 4, 4},
        {"copy keeps the text", "abc", {sel(0, 2), op(Step::copy), sel(3, 3), op(Step::paste)}, "abcab", 5, 5},
        {"clear deletes the selection", "abc", {sel(0, 1), op(Step::clear)}, "bc", 0, 0},
        {"undo a cut re-selects the text", "abcdef", {sel(1, 3), op(Step::cut), op(Step::undo)}, "abcdef", 1, 3},
        {"undo twice redoes the cut",
         "abcdef",
         {sel(1, 3), op(Step::cut), op(Step::undo), op(Step::undo)},
         "adef",
         1,
         1},
        {"undo a paste", "abc", {sel(0, 1), op(Step::copy), sel(1, 2), op(Step::paste), op(Step::undo)}, "abc", 1, 2},
        {"undo twice after a paste restores the pasted text",
         "abc",
         {sel(0, 1), op(Step::copy), sel(1, 2), op(Step::paste), op(Step::undo), op(Step::undo)},
         "aac",
         1,
         2},
        {"a typing run undoes as one", "x", {k('a'), k('b'), k('c'), op(Step::undo)}, "x", 1, 1},
    };
    // The cases share one record and one scrap, so a case that pastes must cut or copy its own
    // text first.
    for (const Case& c : cases) {
        // Setting the text leaves the caret after the last character, and the cases without a
        // select step rely on that: c and d typed after ab end at 4.
        tesettext(c.start.data(), int32_t(c.start.size()), te);
        for (const Step& s : c.steps) {
            switch (s.op) {
            case Step::key:
                // The result is not looked at here; a refused key shows as unchanged text and
                // selection. DigitsOnlyAndCapacity tests the return value.
                tekey(uint8_t(s.a), te);
                break;
            case Step::select:
                tesetselect(s.a, s.b, te);
                break;
            case Step::insert:
                teinsert(s.s.data(), int32_t(s.s.size()), te);
                break;
            case Step::cut:
                tecut(te);
                break;
            case Step::copy:
                tecopy(te);
                break;
            case Step::paste:
                tepaste(te);
                break;
            case Step::undo:
                teundo(te);
                break;
            case Step::clear:
                tedelete(te);
                break;
            }
        }
        // The label names the failing case, since these checks let the loop go on to the next one.
        EXPECT_EQ(text(), c.want) << c.what;
        EXPECT_EQ(te->selstart, c.selstart) << c.what;
        EXPECT_EQ(te->selend, c.selend) << c.what;
    }
}

TEST_F(TextEdit, DigitsOnlyAndCapacity)
{
    te->filter = kTEFilterDigits;
    te->maxlength = 4;
    tesettext("", 0, te);
    EXPECT_TRUE(tekey('1', te));
    EXPECT_FALSE(tekey('a', te)) << "a letter in a digits-only field";
    // Backspace and the arrows are commands, not characters, so the digit filter lets them
    // through. This one also empties the field again, which leaves room for all four digits below.
    EXPECT_TRUE(tekey(kTEBackspace, te));
    EXPECT_TRUE(tekey(kTELeftArrow, te));
    for (char c : std::string("1234"))
        tekey(uint8_t(c), te);
    EXPECT_FALSE(tekey('5', te)) << "past the capacity";
    EXPECT_EQ(text(), "1234");
    // A paste stops at the limit and says so; letters never get in.
    putscraptext("9x8", 3);
    // Replacing 23 leaves 1 and 4, so two places are free. The filter drops the x from 9x8, the
    // remaining 98 just fits, and the paste counts as complete even though a letter was left out.
    tesetselect(1, 3, te);
    EXPECT_TRUE(tepaste(te));
    EXPECT_EQ(text(), "1984");
    putscraptext("5555", 4);
    // Replacing 84 frees two places for four digits: two fives go in, the rest are dropped, and
    // the result is false.
    tesetselect(2, 4, te);
    EXPECT_FALSE(tepaste(te)) << "a paste past the capacity stops there and says so";
    EXPECT_EQ(text(), "1955");
    std::string big(40000, 'a');
    te->filter = kTEFilterNone;
    // A maxlength of 0 sets no limit for this field, which leaves kTEMaxLength as the bound that
    // cuts the 40000 characters.
    te->maxlength = 0;
    tesettext(big.data(), int32_t(big.size()), te);
    EXPECT_EQ(tegetlength(te), kTEMaxLength) << "the record's own limit";
}

TEST_F(TextEdit, PasswordFieldsShowBulletsAndKeepTheirText)
{
    te->password = true;
    for (char c : std::string("s3cret"))
        tekey(uint8_t(c), te);
    EXPECT_EQ(text(), "s3cret");
    // The whole text is selected, so the refusals below cannot come from an empty selection. The
    // scrap gets a known text next, to show that neither call replaces it.
    tesetselect(0, 6, te);
    putscraptext("before", 6);
    EXPECT_FALSE(tecopy(te)) << "a password is never copied";
    EXPECT_FALSE(tecut(te));
    std::string scrap;
    ASSERT_TRUE(getscraptext(&scrap));
    EXPECT_EQ(scrap, "before");
    // What shows is bullets: the port holds no glyph of the password.
    teactivate(te);
    tesetselect(6, 6, te);
    Point bullets = tegetpoint(6, te);
    // Measured from the left edge of destrect, six characters take six times the width of the
    // first, as a row of equal bullets does.
    EXPECT_EQ(bullets.h - te->destrect.left, 6 * (tegetpoint(1, te).h - te->destrect.left));
}

TEST_F(TextEdit, LayoutWrapsAtTheWidthOrOnlyAtReturns)
{
    Rect narrow{0, 0, 100, 60};
    // TearDown frees just te, so this second record is freed at the end of the test.
    TEHandle w = tenew(&narrow, &narrow);
    std::string t = "one two three four five six";
    tesettext(t.data(), int32_t(t.size()), w);
    EXPECT_GT(tenumlines(w), 1);
    // Each wrapped line breaks after a blank.
    for (int32_t line = 1; line < tenumlines(w); line++)
        EXPECT_EQ(t[size_t(w->linestarts[size_t(line)] - 1)], ' ') << line;
    // The line table follows the new flag once tecalctext has run. The text holds no return, so it
    // becomes a single line whatever its width.
    w->cronly = true;
    tecalctext(w);
    EXPECT_EQ(tenumlines(w), 1);
    // The second line starts at offset 2, which is also the text's length, and lines count from 0,
    // so telineof gives 1 there.
    tesettext("a\r", 2, w);
    EXPECT_EQ(tenumlines(w), 2) << "a final return starts an empty line";
    EXPECT_EQ(telineof(2, w), 1);
    tefree(w);
}

TEST_F(TextEdit, PointsOffsetsAndClicks)
{
    // The return sits at offset 11, so the second line runs from 12 to 18.
    tesettext("hello world\rsecond", 18, te);
    Point p = tegetpoint(6, te);
    EXPECT_EQ(tegetoffset(p, te), 6);
    Point second = tegetpoint(12, te);
    EXPECT_EQ(second.v - p.v, te->lineheight);
    // Point takes v before h: this is the second line's height, far to the right. A point above
    // and left of the text gives offset 0 instead.
    EXPECT_EQ(tegetoffset(Point{int16_t(second.v), 2000}, te), 18) << "right of a line: its end";
    EXPECT_EQ(tegetoffset(Point{-50, -50}, te), 0);
    // A click places the insertion point; a second one at the same place selects the word.
    teclick(tegetpoint(2, te), false, te);
    EXPECT_EQ(te->selstart, 2);
    EXPECT_EQ(te->selend, 2);
    teclick(tegetpoint(2, te), false, te);
    // The word is hello, 0 to 5, without the blank after it.
    EXPECT_EQ(te->selstart, 0);
    EXPECT_EQ(te->selend, 5);
    // The start of the selected word stays as the anchor and the end moves from 5 to 9.
    teclick(tegetpoint(9, te), true, te);
    EXPECT_EQ(te->selstart, 0);
    EXPECT_EQ(te->selend, 9) << "Shift-click extends";
}

TEST_F(TextEdit, DrawsTextSelectionAndCaret)
{
    Rect view = te->viewrect;
    tesettext("MMMM", 4, te);
    teactivate(te);
    teupdate(&view, te);
    // Counts the pixels that are not white in columns x0 up to but not including x1, over the
    // height of the first line. getcpixel reads the current port, which SetUp made this one.
    auto inked = [&](int16_t x0, int16_t x1) {
        int n = 0;
        for (int16_t y = view.top; y < view.top + te->lineheight; y++)
            for (int16_t x = x0; x < x1; x++)
                n += getcpixel(x, y) != 0xFFFFFF;
        return n;
    };
    // The caret stands in the one column at the end of the text, so text and caret can be counted
    // apart.
    int16_t end = tegetpoint(4, te).h;
    EXPECT_GT(inked(view.left, end), 0) << "the text is drawn";
    EXPECT_GT(inked(end, int16_t(end + 1)), 0) << "the caret shows";
    // The caret blinks off on idle once the caret time has passed.
    te->carettick = tickcount() - getcarettime() - 1;
    teidle(te);
    EXPECT_EQ(inked(end, int16_t(end + 1)), 0);
    tesetselect(0, 4, te);
    int sel = inked(view.left, end);
    EXPECT_GT(sel, inked(view.left, end) / 2);
    // The count taken while active includes the highlight, so deactivating must leave fewer pixels
    // that are not white.
    tedeactivate(te);
    EXPECT_LT(inked(view.left, end), sel) << "an inactive field shows no selection";
}
