// Selection and copying in a 24 x 80 window: Shift-click and drag steps on
// the model, the highlight drawn and taken off by inversion, a drag with the
// mouse, rows that follow the scrollback, and the copy rules.
#include "app/startup.h"
#include "app/windowtest.h"

#include "actions/actions.h"
#include "actions/actionsint.h"
#include "platform/events.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "terminal/copy.h"
#include "terminal/vtservices.h"
#include "terminal/scrollback.h"
#include "terminal/selection.h"
#include "terminal/vt.h"
#include "app/clicks.h"
#include "terminal/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Test fixture: a terminal window with five known text rows at 0 to 4, an empty scrollback and no
// selection. Rows and columns count from 0, and a selection's end column is the first one not
// taken, so 0,6 to 0,9 is "row". The expected strings, columns and pixels in the tests depend on
// these rows.
struct Selection : WindowTest {
    // A point inside a cell, in screen coordinates.
    Point at(int row, int col)
    {
        Rect wb;
        getwindowbounds(s->termwindow, &wb);
        // The offset of 2 down and 1 right moves the point off the cell's corner. Adding the
        // window's top left turns the window position into the screen position that mouse events
        // carry.
        Point c = cell(row, col);
        return Point{int16_t(c.v + 2 + wb.top), int16_t(c.h + 1 + wb.left)};
    }
    void SetUp() override
    {
        WindowTest::SetUp();
        // The blanks after "second row" and the five inside "ab     c" are there on purpose: the
        // copy tests check that trailing blanks are cut and that an inner run may become a TAB.
        feed("\x1b[2J\x1b[H"
             "first row of text\r\n"
             "second row   \r\n"
             "ab     c\r\n"
             "0123456789abcdefghij\r\n"
             "last one");
        paint();
        getcontext(s);
        // With no stored lines, row 0 is the first row a selection can start on. Negative rows
        // appear only once a test has scrolled or saved lines.
        scrollclear();
        selreset(s);
    }
    TerminalSelection& sel() { return s->term.sel; }
    // Returns what getselection yields for the current session, or an empty string when the count
    // is zero or less. getselection takes no session, so getcontext(s) has to come first. The
    // buffer belongs to the caller and is released with delete[], which accepts a null pointer
    // too.
    std::string copy(int16_t crlines, int16_t rectangle)
    {
        getcontext(s);
        char* t = nullptr;
        int32_t n = getselection(&t, crlines, rectangle);
        std::string r = n > 0 ? std::string(t, size_t(n)) : std::string();
        delete[] t;
        return r;
    }
    // Sets a selection and highlights it. The old one is reset before the ends change: the
    // highlight is an inversion, so it must come off exactly the cells it was put on, and
    // selinvert then draws it over the new ones.
    void select(int r0, int c0, int r1, int c1)
    {
        getcontext(s);
        selreset(s);
        selset(r0, c0, r1, c1);
        selinvert(s);
    }
};

} // namespace

// Each case sets a selection, applies its steps and checks both the ends in the model and the
// pixels in the window.
TEST_F(Selection, ShiftClicksAndDragStepsMoveTheRightEnd)
{
    struct Step {
        char op; // 'a' seladd, 'm' selmove
        int32_t row, col;
    };
    struct Case {
        const char* name;
        int32_t r0, c0, r1, c1; // the selection before
        // Only the 'm' steps depend on the anchor; the 'a' cases leave it at 0,0.
        int32_t ar, ac;         // the anchor before (drag steps)
        std::vector<Step> steps;
        int32_t sr, sc, er, ec; // after
    } cases[] = {
        {"shift before the start", 2, 4, 3, 6, 0, 0, {{'a', 1, 2}}, 1, 2, 3, 6},
        {"shift after the end", 2, 4, 3, 6, 0, 0, {{'a', 5, 1}}, 2, 4, 5, 1},
        {"shift on the start cell of several rows", 2, 4, 3, 6, 0, 0, {{'a', 2, 4}}, 2, 4, 3, 6},
        {"shift right of the start shrinks from the end", 2, 4, 3, 6, 0, 0, {{'a', 2, 7}}, 2, 4, 2, 7},
        {"shift on a one-row start empties it", 2, 4, 2, 9, 0, 0, {{'a', 2, 4}}, 2, 4, 2, 4},
        {"shift on a middle row", 1, 4, 4, 6, 0, 0, {{'a', 2, 1}}, 1, 4, 2, 1},
        {"drag forward", 1, 3, 1, 3, 1, 3, {{'m', 2, 5}, {'m', 3, 1}}, 1, 3, 3, 1},
        {"drag back across the anchor", 2, 3, 2, 8, 2, 3, {{'m', 1, 1}}, 1, 1, 2, 3},
        {"an anchor off both ends does nothing", 2, 3, 2, 8, 0, 0, {{'m', 4, 4}}, 2, 3, 2, 8},
    };
    for (const Case& c : cases) {
        select(c.r0, c.c0, c.r1, c.c1);
        // selmove holds the end that equals the anchor and moves the other, swapping them when the
        // pointer crosses. With 2,3 to 2,8 anchored at 2,3, a move to 1,1 gives 1,1 to 2,3. An
        // anchor of 0,0 matches neither end there, so the move changes nothing.
        sel().selanchorrow = c.ar;
        sel().selanchorcol = c.ac;
        for (const Step& st : c.steps) {
            if (st.op == 'a')
                seladd(st.row, st.col);
            else
                selmove(st.row, st.col);
        }
        EXPECT_EQ(sel().selstartrow, c.sr) << c.name;
        EXPECT_EQ(sel().selstartcol, c.sc) << c.name;
        EXPECT_EQ(sel().selendrow, c.er) << c.name;
        EXPECT_EQ(sel().selendcol, c.ec) << c.name;
        // Only changed cells were inverted: the window equals a fresh highlight of the result.
        QImage stepwise = portimage();
        // The stepwise picture has to be taken before this reset. A cell inverted once too often
        // during the steps would show up as a difference from the highlight drawn in one go below.
        selreset(s);
        QImage plain = portimage();
        select(c.sr, c.sc, c.er, c.ec);
        EXPECT_EQ(stepwise, portimage()) << c.name;
        selreset(s);
        EXPECT_EQ(plain, portimage()) << c.name << ": taking the highlight off leaves the text as it was";
    }
}

// In word mode the selection never shrinks below the word, here columns 4 to 9 of row 3. The test
// sets the word's bounds and the anchor by hand, standing in for the double click that would set
// them.
TEST_F(Selection, ADoubleClickedWordStaysWholeWhileDraggingEitherWay)
{
    select(3, 4, 3, 9);
    sel().selwordmode = 1;
    sel().wordstartrow = 3, sel().wordstartcol = 4, sel().wordendrow = 3, sel().wordendcol = 9;
    sel().selanchorrow = 3, sel().selanchorcol = 9;
    // Back past the word's start: the end stays at the word's end.
    sel().selanchorrow = 3, sel().selanchorcol = 9;
    // The anchor is the word's end, so the free end goes to column 1 and the selection becomes 1
    // to 9.
    selmove(3, 1);
    EXPECT_EQ(sel().selstartcol, 1);
    EXPECT_EQ(sel().selendcol, 9);
    // Forward past its end, by way of the word: the start comes back to the word's start.
    sel().selanchorrow = 3, sel().selanchorcol = 9;
    selmove(3, 4);
    // With the anchor now at the word's start, the move to column 15 extends the right end and
    // gives 4 to 15.
    sel().selanchorrow = 3, sel().selanchorcol = 4;
    selmove(3, 15);
    EXPECT_EQ(sel().selstartcol, 4);
    EXPECT_EQ(sel().selendcol, 15);
}

TEST_F(Selection, TheMouseDragsASelectionAndItGoesToThePrimarySelection)
{
    getcontext(s);
    Point a = cell(0, 6), b = cell(1, 6);
    Rect wb;
    getwindowbounds(s->termwindow, &wb);
    // Turns a point in the window into a screen point, 2 down and dx to the right, so that it lies
    // inside the cell and not on its edge.
    auto global = [&](Point p, int dx) { return Point{int16_t(p.v + 2 + wb.top), int16_t(p.h + dx + wb.left)}; };
    std::vector<MouseStep> steps;
    // Five steps with the button down go from row 0 to row 1 in quarters of a row, always at
    // column 6. The release follows as a step of its own.
    for (int i = 0; i <= 4; i++)
        steps.push_back(MouseStep{global(Point{int16_t(a.v + (b.v - a.v) * i / 4), a.h}, 1), true, 0});
    steps.push_back(MouseStep{global(b, 1), false, 0});
    setmousescript(steps.data(), 1);
    myEvent.what = mouseDown;
    myEvent.where = steps[0].where;
    myEvent.modifiers = 0;
    keydp = s;
    setmousescript(steps.data(), steps.size());
    // h19curset takes no arguments: the press comes from myEvent, the session from keydp and the
    // later moves from the mouse script. All three must be in place before the call.
    h19curset();
    EXPECT_EQ(sel().selstartrow, 0);
    EXPECT_EQ(sel().selstartcol, 6);
    EXPECT_EQ(sel().selendrow, 1);
    EXPECT_EQ(sel().selendcol, 6);
    // Row 0 is taken from column 6 to its last character and row 1 up to column 6. The blanks that
    // fill row 0 out to 80 columns are not copied.
    EXPECT_EQ(copy(1, 0), "row of text\rsecond");
    EXPECT_EQ(copy(0, 0), "row of text second") << "without line ends a cut line is joined by a blank";
}

// A loaded machine may come to the mouse-down only once the pointer has
// moved on, or after the button has come up, or see the last move and the
// release together: the drag still starts where the button went down and
// ends where the pointer was let go.
TEST_F(Selection, ADragTheProgramComesToLateStartsWhereTheButtonWentDown)
{
    getcontext(s);
    keydp = s;
    struct Case {
        // This flag adds a step at the end cell with the button still down. With neither flag set,
        // the script holds nothing but the release, so the drag has to be worked out from the
        // press in myEvent and that one step.
        bool stilldown; // the button is still down when the program looks
        int endrow, endcol;
        bool atclick = false; // still at the click then; moved and let go together
    } cases[] = {
        {false, 0, 9}, {true, 0, 9}, {false, 1, 6}, {false, 0, 9, true}, {false, 1, 6, true},
    };
    for (const Case& c : cases) {
        // One number names the case in a failure: row times 100 plus column, plus 1000 for
        // stilldown and 10000 for atclick. So 1009 is the case that ends at 0,9 with the button
        // still down.
        SCOPED_TRACE(c.endrow * 100 + c.endcol + (c.stilldown ? 1000 : 0) + (c.atclick ? 10000 : 0));
        selreset(s);
        std::vector<MouseStep> steps;
        if (c.atclick)
            steps.push_back({at(0, 2), true, 0});
        if (c.stilldown)
            steps.push_back({at(c.endrow, c.endcol), true, 0});
        steps.push_back({at(c.endrow, c.endcol), false, 0});
        myEvent.what = mouseDown;
        myEvent.where = at(0, 2);
        myEvent.modifiers = 0;
        setmousescript(steps.data(), steps.size());
        h19curset();
        EXPECT_EQ(sel().selpresent, 1);
        // The start must be 0,2, the cell in myEvent.where, even when no step of the script was at
        // that cell.
        EXPECT_EQ(std::vector<int32_t>({sel().selstartrow, sel().selstartcol, sel().selendrow, sel().selendcol}),
                  std::vector<int32_t>({0, 2, c.endrow, c.endcol}));
    }
}

TEST_F(Selection, RowsFollowTheTextIntoTheScrollback)
{
    select(3, 0, 3, 4);
    EXPECT_EQ(copy(1, 0), "0123");
    // The cursor is put on the bottom row first, because only there does a line feed scroll the
    // screen. Five of them move the selected row 3 to 3 - 5 = -2, the second row above the screen.
    feed("\x1b[24;1H\n\n\n\n\n"); // five lines scroll off the top
    EXPECT_EQ(sel().selstartrow, -2);
    EXPECT_EQ(sel().selendrow, -2);
    EXPECT_EQ(copy(1, 0), "0123") << "the text is copied from the scrollback";
    // A selection from the scrollback onto the screen.
    getcontext(s);
    selreset(s);
    // After the scroll, row -2 holds the digits and letters, row -1 "last one", and row 0 is
    // blank. The copy therefore crosses from stored lines to the screen.
    selset(-2, 10, 0, 4);
    EXPECT_EQ(copy(1, 0), "abcdefghij\rlast one\r\r") << "the blank last row gives only its line end";
    // The stored rows -2 and -1 go away here. The start must move to row 0, or it would point at
    // lines that no longer exist.
    scrollclear();
    EXPECT_EQ(sel().selstartrow, 0) << "clearing pulls the selection onto the screen";
}

TEST_F(Selection, CopiesFollowTheLineEndAndRectangleRules)
{
    struct Case {
        const char* name;
        int32_t r0, c0, r1, c1;
        int16_t crlines, rectangle;
        // The shortest run of blanks that a rectangle copy turns into a TAB; 0 turns this off. The
        // five blanks in "ab     c" become a TAB at 4 and stay blanks at 6.
        uint16_t tabs;
        const char* text;
    } cases[] = {
        {"stream, cut row joined by a blank", 1, 0, 2, 8, 0, 0, 0, "second row ab     c"},
        {"stream with CR", 1, 0, 2, 8, 1, 0, 0, "second row\rab     c"},
        {"a start at a row's end begins with its CR", 0, 80, 1, 6, 1, 0, 0, "\rsecond"},
        {"rectangle of columns 4 to 10", 0, 4, 3, 10, 1, 1, 0, "t row\rnd row\r   c\r456789"},
        {"rectangle with blanks as TABs", 2, 0, 2, 8, 0, 1, 4, "ab\tc"},
        {"rectangle keeps a short run", 2, 0, 2, 8, 0, 1, 6, "ab     c"},
        {"an empty selection copies the screen", 4, 3, 4, 3, 1, 0, 0,
         "first row of text\rsecond row\rab     c\r0123456789abcdefghij\rlast one\r"
         "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"},
    };
    for (const Case& c : cases) {
        s->settings.tabthreshold = c.tabs;
        select(c.r0, c.c0, c.r1, c.c1);
        std::string text = copy(c.crlines, c.rectangle);
        EXPECT_EQ(text, c.text) << c.name;
        // On the system clipboard the line ends are line feeds.
        ASSERT_EQ(puttextscrap(text.data(), int32_t(text.size())), 0);
        // The copy itself uses CR between lines, so the expected text is converted before it is
        // compared with what Qt's clipboard holds.
        std::string lf = c.text;
        std::replace(lf.begin(), lf.end(), '\r', '\n');
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), lf) << c.name;
    }
    // Back to no TABs, for the copies below and for whatever uses the session afterwards.
    s->settings.tabthreshold = 0;
    // A row filled to its last column joins the next without a separator.
    feed("\x1b[10;1H");
    // Exactly 80 characters fill row 9 without a trailing blank. The next text is placed by its
    // own cursor move, so the test does not rest on how the terminal wraps.
    feed(std::string(80, 'x'));
    feed("\x1b[11;1Hnext");
    select(9, 0, 10, 4);
    EXPECT_EQ(copy(0, 0), std::string(80, 'x') + "next");
    char* whole = nullptr;
    getcontext(s);
    // getscreen hands over a buffer as getselection does, and the test releases it with delete[].
    ASSERT_GT(getscreen(&whole), 0);
    EXPECT_EQ(std::strncmp(whole, "first row of text\r", 18), 0);
    delete[] whole;
}

// Uses a screen of 256 rows by 125 columns, 32000 cells, to check that a copy of everything loses
// nothing and that ends far outside are brought back in.
TEST_F(Selection, ABigScreenCopiesWholeAndOffsetsStayInRange)
{
    getcontext(s);
    ASSERT_EQ(setvtsize(256, 125), 0);
    getcontext(s);
    std::string fill;
    // Every row is addressed by its own cursor move and filled to the last column with one letter,
    // so no row has trailing blanks that a copy would cut.
    for (int r = 0; r < 256; r++)
        fill += "\x1b[" + std::to_string(r + 1) + ";1H" + std::string(125, char('a' + r % 26));
    feed(fill);
    selreset(s);
    // Row 256, column 0 is the position just past the last cell, so this takes the whole of rows 0
    // to 255.
    selset(0, 0, 256, 0);
    std::string all = copy(0, 0);
    EXPECT_EQ(all.size(), size_t(256 * 125)) << "every cell, full rows joined";
    // Ends from outside are kept to the scrollback and the screen.
    selset(-100000, 7, 100000, 999);
    // With nothing in the scrollback, the lowest row allowed is 0. The far end becomes 256,0, the
    // same position just past the last cell as above.
    EXPECT_EQ(sel().selstartrow, 0);
    EXPECT_EQ(sel().selendrow, 256);
    EXPECT_EQ(sel().selendcol, 0);
    std::string rect = copy(1, 1);
    // As a rectangle with line ends, the 256 rows still give all 125 columns each, with a CR
    // between rows but none after the last: 32000 + 255 characters.
    EXPECT_EQ(rect.size(), size_t(256 * 125 + 255));
}

TEST_F(Selection, AHighlightedSelectionLooksAsTheFixtureShows)
{
    // This range covers a row highlighted from its middle, two whole rows and a row highlighted up
    // to column 5, so one picture shows each shape of highlight.
    select(0, 6, 3, 5);
    expectsame(portimage(), testpeers::sourcedir() + "/tests/fixtures/terminal/paint/selection.png");
}

namespace {
// The bytes sent to the host so far. It is a global because the transport's putbyte is a plain
// function that receives only the byte and has no place for a test's own data.
std::string hostgot;
int32_t tohost(uint8_t c)
{
    hostgot += char(c);
    return 0;
}
int32_t noflush()
{
    return 0;
}
// The session as connected to a host that keeps what it is sent, while the object lives.
struct HostLink {
    SessionRecord* s;
    explicit HostLink(SessionRecord* r) : s(r)
    {
        // The constructor swaps in the two transport functions and marks the session connected and
        // started. It also empties hostgot, so a test sees only what was sent during this link.
        getcontext(s);
        s->transport.putbyte = tohost;
        s->transport.flush = noflush;
        s->connected = 1; // as a session whose host answered
        s->sessionstarted = 1;
        hostgot.clear();
    }
    // As a local of the test body, the link goes before the fixture's TearDown runs, so the
    // session is closed without these functions and as one that is not connected.
    ~HostLink()
    {
        s->transport.putbyte = nullptr;
        s->transport.flush = nullptr;
        s->connected = 0;
        s->sessionstarted = 0;
    }
};
} // namespace

// A copy of an empty selection takes the whole screen, as the copy rules above show. This action
// must not send that, so without a selection it has to pick the word under the pointer first.
TEST_F(Selection, AControlClickSendsTheSelectionAndNeverTheWholeScreen)
{
    HostLink host(s);
    selreset(s);
    keydp = s;
    Point over = windowtoglobal(s->termwindow, cell(0, 7));
    // The script holds one step with the button up, so the pointer rests on column 7, the "o" of
    // "row", and nothing is dragged.
    std::vector<MouseStep> rest = {{Point{int16_t(over.v + 2), int16_t(over.h + 1)}, false, 0}};
    setmousescript(rest.data(), rest.size());
    // putaction only queues the action; token_service carries it out. Without the second call
    // nothing would reach the host.
    putaction('A', 'S');
    token_service();
    EXPECT_EQ(hostgot, "row") << "without a selection the word under the mouse goes";
    hostgot.clear();
    select(3, 2, 3, 6);
    putaction('A', 'S');
    token_service();
    EXPECT_EQ(hostgot, "2345");
    // Sending the selection also takes it off.
    EXPECT_EQ(sel().selpresent, 0);
}

TEST_F(Selection, ADoubleClickSelectsTheWordOrLineAndASingleClickMovesTheCursor)
{
    getcontext(s);
    keydp = s;
    // The second click of a double click, on the cell the first one took.
    auto second = [&](int row, int col, uint16_t mods) {
        std::vector<MouseStep> steps = {{at(row, col), true, mods}, {at(row, col), false, mods}};
        setmousescript(steps.data(), 1);
        myEvent.what = mouseDown;
        myEvent.where = steps[0].where;
        myEvent.modifiers = mods;
        // The click counts as the second of a pair only with the earlier click's cell on record
        // and doubleclick set. The flag is cleared after the call, so the single click further
        // down is not taken for a double one.
        sel().lastclickrow = int16_t(row);
        sel().lastclickcol = int16_t(col);
        doubleclick = 1;
        setmousescript(steps.data(), steps.size());
        h19curset();
        doubleclick = 0;
    };
    // The clicked cell and modifiers, then the selection expected. The Option case ends at column
    // 80, past the last cell of the row, although the text on that row is shorter.
    struct Case {
        int row, col;
        uint16_t mods;
        int32_t sr, sc, er, ec;
    } cases[] = {
        {0, 7, 0, 0, 6, 0, 9},          // "row"
        {3, 4, 0, 3, 0, 3, 20},         // a word that fills to its end
        {1, 2, optionKey, 1, 0, 1, 80}, // with Option the whole line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row * 100 + c.col);
        selreset(s);
        second(c.row, c.col, c.mods);
        EXPECT_EQ(std::vector<int32_t>({sel().selstartrow, sel().selstartcol, sel().selendrow, sel().selendcol}),
                  std::vector<int32_t>({c.sr, c.sc, c.er, c.ec}));
        EXPECT_EQ(sel().selwordmode, 1);
        EXPECT_EQ(sel().seldrawn, 1);
    }

    // A single click with click-to-position on: once the double-click time
    // has passed, the host gets the cursor keys that take its cursor there.
    HostLink host(s);
    // The setting is global and outlives this test's session, so its old value is kept and put
    // back at the end.
    const uint16_t was = globalsettings.clickposition;
    globalsettings.clickposition = 1;
    // The escape sequence counts from 1, so 5;9 is row 4, column 8 in the terms used here.
    feed("\x1b[5;9H");
    std::vector<MouseStep> click = {{at(2, 5), true, 0}, {at(2, 5), false, 0}};
    myEvent.where = click[0].where;
    myEvent.modifiers = 0;
    setmousescript(click.data(), click.size());
    h19curset();
    EXPECT_EQ(sel().selpresent, 0);
    EXPECT_EQ(s->busy, 1) << "the session waits for a second click";
    // The keys are sent only from a later pass, so the test runs passes until the session is no
    // longer busy. The limit of 5 * 60 ticks, five seconds, keeps a failure from hanging the test.
    for (uint64_t end = tickcount64() + 5 * 60; s->busy && tickcount64() < end;)
        runpass();
    EXPECT_EQ(s->busy, 0);
    int dx = 0, dy = 0;
    // Each cursor key is three bytes: ESC, "[" and a letter. Only the net movement is added up, so
    // the order of the keys does not matter; the size check below catches an incomplete key at the
    // end.
    for (size_t i = 0; i + 2 < hostgot.size(); i += 3) {
        ASSERT_EQ(hostgot.substr(i, 2), "\x1b[") << hostgot;
        const char k = hostgot[i + 2];
        dy += k == 'B' ? 1 : k == 'A' ? -1 : 0;
        dx += k == 'C' ? 1 : k == 'D' ? -1 : 0;
    }
    EXPECT_EQ(hostgot.size() % 3, 0u) << hostgot;
    EXPECT_EQ(dy, -2) << "from row 4 to the clicked row 2";
    EXPECT_EQ(dx, -3) << "from column 8 to the clicked column 5";
    globalsettings.clickposition = was;
}

// Runs the edit actions through the action queue in one sequence. The steps build on each other:
// the clipboard, the selection and the two global settings carry over from one to the next.
TEST_F(Selection, EditActionsCopyPasteSelectAllAndStoreTheSelection)
{
    HostLink host(s);
    const uint16_t wasreset = globalsettings.edresetselect, wasscreen = globalsettings.copyscreen;
    globalsettings.edresetselect = 0;
    // Reads the clipboard back with CR line ends; a null pointer counts as an empty text.
    auto scrap = [] {
        char* t = nullptr;
        uint32_t n = gettextscrap(&t);
        return std::string(t ? t : "", n);
    };
    // Queues one edit action, runs it and makes the session current again for the calls that
    // follow, such as copy and select.
    auto run = [&](uint8_t value) {
        putaction('E', value);
        token_service();
        getcontext(s);
    };
    struct Case {
        int r0, c0, r1, c1;
        uint8_t value;
        std::string clip;
    } cases[] = {
        {0, 6, 0, 9, 'C', "row"},
        {0, 13, 1, 6, 'C', "text\rsecond"},     // a CR between lines
        {0, 13, 1, 6, 'c', "text second"},      // joined (Shift)
        {0, 0, 3, 3, 't', "fir\rsec\rab\r012"}, // a rectangle, trailing blanks cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        select(c.r0, c.c0, c.r1, c.c1);
        run(c.value);
        EXPECT_EQ(scrap(), c.clip);
        EXPECT_EQ(sel().selpresent, 1) << "kept while edresetselect is off";
    }
    // Paste sends the clipboard to the host; a stored selection becomes a variable.
    hostgot.clear();
    select(3, 2, 3, 6);
    run('C');
    run('V');
    EXPECT_EQ(hostgot, "2345");
    // Stores the selection in variable 9. It is still there after the copy and paste because
    // edresetselect is off at this point.
    putaction('g', 9);
    token_service();
    getcontext(s);
    ASSERT_NE(VARdatah[9], nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(hptr(VARdatah[9])), "2345");
    // Nothing selected: the clipboard empties, or takes the screen with copyscreen.
    globalsettings.edresetselect = 1;
    // This first copy still finds "2345" selected and drops the selection afterwards; the second
    // one is the copy with nothing selected.
    run('C');
    EXPECT_EQ(sel().selpresent, 0) << "edresetselect takes the selection after a copy";
    run('C');
    EXPECT_EQ(scrap(), "");
    globalsettings.copyscreen = 1;
    run('C');
    EXPECT_EQ(scrap().substr(0, 18), "first row of text\r");
    // Unlike 'C', this action leaves the clipboard empty even though copyscreen is on and nothing
    // is selected.
    run('x');
    EXPECT_EQ(scrap(), "");
    hostgot.clear();
    run('V');
    EXPECT_EQ(hostgot, "") << "an emptied clipboard pastes nothing";
    // Select all reaches the stored lines above the view; 'a' only the screen.
    for (int i = 0; i < 3; i++) {
        // Writes the text straight into the cells of row 0 and saves that row as a scrollback
        // line. The row is blanked first so that nothing of the old text stays behind a shorter
        // one.
        std::string t = "stored " + std::to_string(i);
        std::memcpy(emrowchars(s->term.screen, 0), std::string(80, ' ').data(), 80);
        std::memcpy(emrowchars(s->term.screen, 0), t.data(), t.size());
        vtsaveline(emrowchars(s->term.screen, 0), 80, 1);
    }
    // Row 0 served as a scratch row for the saved lines, so its own text is written again and the
    // rest of the row erased.
    feed("\x1b[1;1Hfirst row of text\x1b[K");
    run('A');
    EXPECT_EQ(copy(1, 0).substr(0, 9), "stored 0\r");
    EXPECT_NE(copy(1, 0).find("last one"), std::string::npos);
    run('a');
    EXPECT_EQ(copy(1, 0).substr(0, 18), "first row of text\r");
    globalsettings.edresetselect = wasreset;
    globalsettings.copyscreen = wasscreen;
}

namespace {
std::vector<std::string> menuitems;
// Answers a pop-up menu in place of a person: it notes the text of each item and chooses the
// first. Items count from 1, and the text arrives with its length in the first byte.
int32_t choosecopy(MenuHandle m, int16_t, void*)
{
    menuitems.clear();
    for (int16_t i = 1; i <= countmenuitems(m); i++) {
        uint8_t t[256];
        getmenuitemtext(m, i, t);
        menuitems.emplace_back(reinterpret_cast<const char*>(t + 1), t[0]);
    }
    // The answer packs the menu's ID into the high 16 bits and the chosen item, 1, into the low
    // ones.
    return getmenuid(m) << 16 | 1;
}
} // namespace

TEST_F(Selection, AHeldControlClickOffersTheSelectionInTheContextualMenu)
{
    menuitems.clear();
    select(0, 0, 0, 5);
    keydp = s;
    setpopupmenuscript(choosecopy, nullptr);
    Rect wb;
    getwindowbounds(s->termwindow, &wb);
    Point g{int16_t(wb.top + 40), int16_t(wb.left + 40)};
    myEvent.where = g;
    myEvent.modifiers = controlKey;
    // Released at once: a plain Control-click, no menu.
    std::vector<MouseStep> quick = {{g, true, controlKey}, {g, false, controlKey}};
    setmousescript(quick.data(), quick.size());
    // The quick click must also leave the selection alone, since the held click below still has to
    // copy it.
    EXPECT_EQ(testCMMclick(1), 0u);
    EXPECT_TRUE(menuitems.empty());
    // Fifteen steps with the button down at the same point make the press long enough to count as
    // held; the release comes after them.
    std::vector<MouseStep> held(15, MouseStep{g, true, controlKey});
    held.push_back(MouseStep{g, false, controlKey});
    setmousescript(held.data(), held.size());
    EXPECT_EQ(testCMMclick(1), 1u);
    ASSERT_EQ(menuitems.size(), 2u);
    EXPECT_EQ(menuitems[0], "Copy");
    EXPECT_EQ(sel().selpresent, 0) << "the menu takes the selection";
    char* t = nullptr;
    uint32_t n = gettextscrap(&t);
    EXPECT_EQ(std::string(t ? t : "", n), "first");
    // Takes the scripted answer away, so that it does not reply to a menu opened later.
    setpopupmenuscript(nullptr, nullptr);
    myEvent.modifiers = 0;
}

TEST_F(Selection, DraggingAboveTheTextScrollsBackAndKeepsTheAnchorOnItsText)
{
    getcontext(s);
    for (int i = 0; i < 30; i++) {
        std::string t = "stored " + std::to_string(i);
        std::memcpy(emrowchars(s->term.screen, 0), std::string(80, ' ').data(), 80);
        std::memcpy(emrowchars(s->term.screen, 0), t.data(), t.size());
        vtsaveline(emrowchars(s->term.screen, 0), 80, 1);
    }
    feed("\x1b[1;1Hfirst row of text\x1b[K");
    Rect wb;
    getwindowbounds(s->termwindow, &wb);
    // The drag starts on row 2, column 3, which becomes the anchor.
    Point a = cell(2, 3);
    auto global = [&](int16_t h, int16_t v) { return Point{int16_t(v + wb.top), int16_t(h + wb.left)}; };
    std::vector<MouseStep> steps;
    // The press is held at the anchor for a few ticks, so a busy machine's
    // click delay cannot use up the steps before the drag starts.
    for (int i = 0; i < 6; i++)
        steps.push_back(MouseStep{global(int16_t(a.h + 1), int16_t(a.v + 2)), true, 0});
    // The pointer stays 5 pixels above the top of the text with the button down, and each pass
    // there can move the view further back.
    for (int i = 0; i < 12; i++)
        steps.push_back(MouseStep{global(int16_t(a.h + 1), int16_t(s->term.win.texttop - 5)), true, 0});
    steps.push_back(MouseStep{global(int16_t(a.h + 1), int16_t(s->term.win.texttop - 5)), false, 0});
    keydp = s;
    myEvent.where = steps[0].where;
    myEvent.modifiers = 0;
    setmousescript(steps.data(), steps.size());
    h19curset();
    // The view stands at 30, the number of stored lines, while the live screen shows. How far it
    // moves depends on timing, so the checks below are written relative to this distance.
    const int32_t back = 30 - s->term.scroll.view;
    EXPECT_GT(back, 0) << "the view did not move back";
    EXPECT_EQ(s->scrollbackview, 1);
    EXPECT_EQ(sel().selstartrow, 0);
    // Selection rows count from the top of the view. If the view goes back by 4, the text anchored
    // on row 2 is now on row 6, and the end must follow it.
    EXPECT_EQ(sel().selendrow, 2 + back) << "the anchor stays on the text it was set on";
    std::string text = copy(1, 0);
    // The top row of the view is one of the "stored N" lines, and from column 3 on it reads "red
    // N".
    EXPECT_EQ(text.substr(0, 4), "red ") << "the free end keeps the mouse's column while the view moves";
    EXPECT_NE(text.find("first row of text"), std::string::npos);
    // Returns the view from the scrollback to the live screen.
    emgotoline(scrollbacklines(s));
}

TEST_F(Selection, TheWindowPopUpButtonListsTheSessions)
{
    keydp = s;
    Rect b;
    getcontrolbounds(s->term.win.popup, &b);
    // The middle of the button, in window coordinates. emmouseclick gets this point, while myEvent
    // and the mouse script need the same spot on the screen.
    Point p{int16_t((b.top + b.bottom) / 2), int16_t((b.left + b.right) / 2)};
    Point g = windowtoglobal(s->termwindow, p);
    std::vector<MouseStep> click = {{g, true, 0}, {g, false, 0}};
    setmousescript(click.data(), click.size());
    menuitems.clear();
    setpopupmenuscript(choosecopy, nullptr);
    myEvent.where = g;
    myEvent.modifiers = 0;
    emmouseclick(&p);
    setpopupmenuscript(nullptr, nullptr);
    char title[256];
    getwtitle(s->termwindow, title, sizeof title);
    // The test has a single session open, so the menu holds one item, named after that session's
    // window.
    ASSERT_EQ(menuitems.size(), 1u);
    EXPECT_EQ(menuitems[0], title);
}
