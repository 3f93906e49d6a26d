// Selection, edit and click actions: words and lines, selection by
// coordinates and by steps, the word counts of cursor movement, and what
// single and double clicks turn into.
#include "macrosession.h"

#include "terminal/selection.h"
#include "terminal/terminal.h"

namespace {

struct Select : MacroSession {
    WindowPtr window = nullptr;
    void SetUp() override
    {
        MacroSession::SetUp();
        Rect r = {100, 100, 400, 600};
        window = newwindow(&r, "t", kTerminalWindowKind, false, false, s);
        s->termwindow = window;
        s->term.win.cellheight = 10;
        s->term.win.texttop = 0;
        s->term.win.textleft = 0;
        s->term.win.textright = 480;
        s->term.win.textbottom = 240;
        s->fontwidth = fontwidth = 6;
        s->term.win.lastvisiblerow = 23;
        feed("say \"hello world\" then\r\nnext-line words here");
    }
    void TearDown() override
    {
        s->termwindow = nullptr;
        disposewindow(window);
        MacroSession::TearDown();
    }
    // The mouse over a cell, held or not, with the modifiers given.
    void mouseat(int row, int col, uint16_t mods = 0)
    {
        Point global{int16_t(100 + row * 10 + 5), int16_t(100 + col * 6 + 3)};
        pumpinput(); // what the window system has queued would move it again
        setinputstate(uint16_t(mods | btnState), global, false);
    }
    std::string selection() const
    {
        const TerminalSelection& w = s->term.sel;
        return std::to_string(w.selstartrow) + "," + std::to_string(w.selstartcol) + "-" + std::to_string(w.selendrow) +
            "," + std::to_string(w.selendcol);
    }
    void cursorat(int row, int col) { feed("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"); }
};

} // namespace

TEST_F(Select, WordsAndLines)
{
    struct Case {
        int row, col;
        int16_t value, across;
        std::string selected; // "" when nothing is
    } cases[] = {
        {0, 1, 'w', 0, "0,0-0,3"},    // say
        {0, 7, 'w', 0, "0,5-0,10"},   // hello, without its double quote
        {0, 4, 'w', 0, ""},           // on a blank
        {0, 21, 'w', 0, "0,18-0,22"}, // then
        {1, 2, 'w', 0, "1,0-1,9"},    // next-line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        cursorat(c.row, c.col);
        EXPECT_EQ(wordselect(c.value, c.across), c.selected.empty() ? 0 : 1);
        if (!c.selected.empty()) {
            EXPECT_EQ(selection(), c.selected);
        }
    }
    cursorat(1, 3);
    EXPECT_EQ(lineselect('l'), 1);
    EXPECT_EQ(selection(), "1,0-1,80");
    EXPECT_EQ(s->term.sel.selwordmode, 1u);
}

TEST_F(Select, AWordMayRunOntoTheNextLine)
{
    feed("\x1b[2J\x1b[1;79Hab\x1b[2;1Hcd");
    cursorat(0, 79);
    EXPECT_EQ(wordselect('w', 0), 1);
    EXPECT_EQ(selection(), "0,78-0,80");
    EXPECT_EQ(wordselect('y', 1), 1);
    EXPECT_EQ(selection(), "0,78-1,2");
}

TEST_F(Select, ByCoordinatesAndBySteps)
{
    queue({{'S', 2}, {'T', 5}, {'U', 2}, {'V', 10}});
    token_service();
    EXPECT_EQ(selection(), "2,5-2,10");
    EXPECT_EQ(s->macros.selactrow + s->macros.selactcol + s->macros.selactendrow, 0u);
    queue({{'>', 3}});
    token_service();
    EXPECT_EQ(selection(), "2,8-2,13");
    queue({{'<', 10}});
    token_service();
    EXPECT_EQ(selection(), "1,78-2,3");
    queue({{'#', 4}});
    token_service();
    EXPECT_EQ(selection(), "1,78-2,2");
    queue({{'E', 'a'}});
    token_service();
    EXPECT_EQ(selection(), "0,0-24,0");
    EXPECT_EQ(s->term.sel.seldrawn, 1u);
    queue({{'E', 'R'}});
    token_service();
    EXPECT_EQ(s->term.sel.seldrawn, 0u);
    EXPECT_EQ(s->term.sel.selpresent, 0u);
}

TEST_F(Select, WordStepsForTheCursor)
{
    feed("\x1b[2J\x1b[H"
         "foo  bar baz");
    struct Case {
        int col;
        int32_t back, end;
    } cases[] = {
        {0, 0, 5}, {1, 1, 4}, {5, 5, 4}, {7, 2, 2}, {9, 4, 3}, {11, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        cursorat(0, c.col);
        EXPECT_EQ(wordoffset(1), c.back);
        EXPECT_EQ(wordend(), c.end);
        EXPECT_EQ(wordoffset(0), c.end);
    }
}

TEST_F(Select, SingleAndDoubleClicks)
{
    // A single click in a connected session moves the cursor to the clicked cell.
    selset(3, 7, 3, 7);
    s->busy = 1;
    dosingleclick(intptr_t(s));
    EXPECT_EQ(s->busy, 0u);
    EXPECT_EQ(commands(), std::string("!Y") + char(3) + "!X" + char(7));
    struct Off {
        uint16_t* flag;
    } offs[] = {{&s->macros.mousetrackoff}, {&s->scrollbackview}};
    for (const Off& o : offs) {
        seen.clear();
        *o.flag = 1;
        dosingleclick(intptr_t(s));
        EXPECT_EQ(commands(), "");
        *o.flag = 0;
    }
    // A double click selects the word under the mouse; with Option its line.
    seen.clear();
    mouseat(0, 8);
    EXPECT_EQ(dodoubleclick(s), 0);
    EXPECT_EQ(selection(), "0,5-0,10");
    mouseat(1, 3, optionKey);
    dodoubleclick(s);
    EXPECT_EQ(selection(), "1,0-1,80");
    // With a double-click macro the macro runs instead.
    const uint8_t m[] = {0, 0, 0, 0, ' ', 'd'};
    s->dblclickmacro = newhandlefrom(m, sizeof m);
    mouseat(0, 8);
    take();
    dodoubleclick(s);
    EXPECT_EQ(take(), "d");
    SessionRecord* gone = reinterpret_cast<SessionRecord*>(intptr_t(1));
    EXPECT_EQ(dodoubleclick(gone), -1);
    dosingleclick(intptr_t(gone)); // a session gone before its timer fired: nothing happens
}
