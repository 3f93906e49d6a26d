// The scrollback of a 24 x 80 session in its window: the line limit, memory
// and grow failures, viewing back, going to a line, selecting by offsets,
// find, and what the interpreter saves when it erases.
#include "app/windowtest.h"

#include "actions/actions.h"

#include "config/strings.h"
#include "dialogs/dialogs.h"
#include "platform/controls.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "terminal/copy.h"
#include "terminal/match.h"
#include "terminal/vtservices.h"
#include "terminal/scrollback.h"
#include "terminal/selection.h"
#include "terminal/vt.h"
#include "textwin/textwin.h"
#include "terminal/line25.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Scrollback_ : WindowTest {
    Scrollback& sb() { return s->term.scroll; }
    // Row 0 of the live screen, with a text of its own, goes to the scrollback.
    void pushline(const std::string& text)
    {
        getcontext(s);
        uint8_t* row = emrowchars(s->term.screen, 0);
        std::string keep(reinterpret_cast<char*>(row), linelength);
        std::memset(row, ' ', linelength);
        std::memcpy(row, text.data(), std::min<size_t>(text.size(), linelength));
        vtsaveline(row, linelength, 1);
        std::memcpy(row, keep.data(), keep.size()); // the screen itself stays as it was
    }
    void pushlines(int from, int count)
    {
        char t[32];
        for (int i = from; i < from + count; i++) {
            std::snprintf(t, sizeof t, "line %d", i);
            pushline(t);
        }
    }
    // Stored line n without trailing blanks.
    std::string stored(int n)
    {
        const uint8_t* p = sb().chars.handle + sb().chars.usedfrom + int64_t(n) * linelength;
        std::string t(reinterpret_cast<const char*>(p), linelength);
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
    std::string row(int r)
    {
        getcontext(s);
        std::string t(reinterpret_cast<const char*>(emrowchars(s->term.screen, r)), linelength);
        size_t end = t.find_last_not_of(' ');
        return end == std::string::npos ? "" : t.substr(0, end + 1);
    }
    // Fifty stored lines below a live screen, the view one wheel notch
    // (three lines) back from the end.
    // `count` stored lines below a live screen, the session taking the keys.
    void storedbelowlive(int count)
    {
        feed("\x1b[2J\x1b[Hlive row 0");
        getcontext(s);
        ASSERT_EQ(scrollclear(), 1);
        pushlines(0, count);
        paint();
        keydp = s;
    }
    void fiftylinesanotchback()
    {
        ASSERT_NO_FATAL_FAILURE(storedbelowlive(50));
        feedwheel(s->termwindow, 1, 0); // one notch away from the user
        settle();
    }
    // The vertical scroll bar; its thumb's point holds while the view is near the end.
    struct Bar {
        ControlHandle control;
        Rect bounds, window;
        int16_t mid; // across the bar
        Point thumb;
        Point global(int16_t h, int16_t v) const { return Point{int16_t(v + window.top), int16_t(h + window.left)}; }
    };
    Bar scrollbar()
    {
        Bar r;
        r.control = s->term.win.vscroll;
        getcontrolbounds(r.control, &r.bounds);
        getwindowbounds(s->termwindow, &r.window);
        r.mid = int16_t((r.bounds.left + r.bounds.right) / 2);
        r.thumb = Point{int16_t(r.bounds.bottom - 16 - 16 - 2), r.mid};
        return r;
    }
    void TearDown() override
    {
        setfreememoverride(0);
        setgrowlimit(-1);
        WindowTest::TearDown();
    }
};

} // namespace

TEST_F(Scrollback_, TheLineLimitDropsAScreenfulAtATime)
{
    struct Case {
        uint32_t max;    // the limit while the first lines go in
        int first;       // lines pushed then
        uint32_t newmax; // the limit after them
        int more;        // lines pushed after the change
        int32_t lines;   // lines stored at the end
        const char* oldest;
    } cases[] = {
        {100, 100, 100, 1, 77, "line 24"}, // the 101st line drops 24 at once
        {0, 1000, 0, 0, 1000, "line 0"},   // no limit
        {10, 30, 10, 0, 6, "line 24"},     // a limit below the rows counts as the rows
        {0, 100, 50, 3, 31, "line 72"},    // a lowered limit sheds a screenful a line until under it
    };
    for (const Case& c : cases) {
        getcontext(s);
        ASSERT_EQ(scrollclear(), 1);
        s->settings.scrollmax = c.max;
        pushlines(0, c.first);
        s->settings.scrollmax = c.newmax;
        pushlines(c.first, c.more);
        EXPECT_EQ(sb().lines, c.lines) << c.max << " " << c.first;
        EXPECT_EQ(sb().view, sb().lines);
        EXPECT_EQ(sb().chars.used, int64_t(sb().lines) * linelength);
        EXPECT_EQ(sb().attrs.used, sb().chars.used * 2);
        EXPECT_EQ(stored(0), c.oldest) << c.max << " " << c.first;
        EXPECT_FALSE(line25cmp(s, generalmessage(184)));
    }
}

TEST_F(Scrollback_, ShortMemoryAndShortGrowsStoreNothingAndKeepBothStoresInStep)
{
    // No memory to grow with less than a screenful stored: the line is lost, scrollback stays on.
    getcontext(s);
    setfreememoverride(1);
    pushline("lost");
    EXPECT_EQ(sb().lines, 0);
    EXPECT_TRUE(line25cmp(s, generalmessage(184)));
    EXPECT_EQ(s->settings.scrollbackon, 1);
    setfreememoverride(0);

    // A grow that gives less than asked is a failure, never characters without their attributes.
    pr25(0, "");
    ASSERT_EQ(scrollclear(), 1);
    setgrowlimit(100);
    pushline("short");
    EXPECT_EQ(sb().lines, 0);
    EXPECT_EQ(sb().chars.used, 0);
    EXPECT_EQ(sb().attrs.used, 0);
    EXPECT_TRUE(line25cmp(s, generalmessage(184)));
    setgrowlimit(-1);
    pushline("kept");
    EXPECT_EQ(sb().lines, 1);
    EXPECT_EQ(stored(0), "kept");
}

TEST_F(Scrollback_, ViewingBackShowsStoredLinesAndTheEndBringsTheScreenBack)
{
    feed("\x1b[2J\x1b[Hlive row 0\r\nlive row 1");
    ASSERT_EQ(scrollclear(), 1);
    pushlines(0, 50);
    ASSERT_EQ(scrollsavescreen(), 1);
    EXPECT_EQ(s->scrollbackview, 1);
    EXPECT_EQ(sb().chars.used, int64_t(50 + 24) * 80) << "the live screen is kept after the stored lines";
    emgotoline(0);
    EXPECT_EQ(row(0), "line 0");
    EXPECT_EQ(row(23), "line 23");
    emScrollLines(1);
    EXPECT_EQ(row(0), "line 1");
    emScrollLines(-1);
    EXPECT_EQ(row(0), "line 0");
    emgotoline(40);
    EXPECT_EQ(row(0), "line 40");
    EXPECT_EQ(row(10), "live row 0") << "the view runs on into the saved screen";
    emgotoline(scrollbacklines(s));
    EXPECT_EQ(s->scrollbackview, 0);
    EXPECT_EQ(sb().chars.used, int64_t(50) * 80);
    EXPECT_EQ(row(0), "live row 0");
    EXPECT_EQ(row(1), "live row 1");

    // Stepping down to the last line ends viewing by itself.
    ASSERT_EQ(scrollsavescreen(), 1);
    emgotoline(49);
    EXPECT_EQ(sb().view, 49);
    emScrollLines(1);
    EXPECT_EQ(sb().view, 50) << sb().lines;
    EXPECT_EQ(s->scrollbackview, 0);
    EXPECT_EQ(row(0), "live row 0");
}

TEST_F(Scrollback_, ANewScreenSizeEndsViewingFirst)
{
    pushlines(0, 50);
    getcontext(s);
    ASSERT_EQ(scrollsavescreen(), 1);
    emgotoline(5);
    ASSERT_EQ(setvtsize(30, 80), 0);
    getcontext(s);
    EXPECT_EQ(s->scrollbackview, 0);
    EXPECT_EQ(sb().chars.used, int64_t(sb().lines) * 80) << "the saved screen of the old size is gone";
    pushline("after");
    EXPECT_EQ(stored(sb().lines - 1), "after");
}

// What the store and the screen hold read back as a person copies them:
// Select All, then the selection's text with line ends as LF.
static std::string everything(SessionRecord* s)
{
    getcontext(s);
    selset(-int32_t(s->term.scroll.lines), 0, s->term.screen.screenrows, 0);
    char* text = nullptr;
    int32_t n = getselection(&text, 1, 0);
    std::string t(text ? text : "", size_t(std::max(n, 0)));
    delete[] text;
    selreset(s);
    std::replace(t.begin(), t.end(), '\r', '\n');
    return t;
}

// A narrower and then a wider screen, as a resized window asks: the stored
// lines and the screen's lines stay (cut while narrow, whole again once
// wide), the rows above the cursor that no longer fit go to the scrollback,
// and find and copying read the stored lines at the screen's width.
TEST_F(Scrollback_, ANewWindowSizeKeepsTheScrollbackAndTheScreen)
{
    std::string wide = "wide" + std::string(66, '.') + "tail-at-70";
    feed("\x1b[2J\x1b[Hrow one\r\nrow two\r\nrow three\r\n$ ");
    pushlines(0, 30);
    pushline(wide);
    getcontext(s);
    const int32_t before = sb().lines;
    ASSERT_EQ(vtresize(2, 40), 0);
    getcontext(s);
    EXPECT_EQ(s->term.screen.screenrows, 2);
    EXPECT_EQ(linelength, 40);
    // The cursor's row and the one above it stay in view; the two rows above go back.
    EXPECT_EQ(row(0), "row three");
    EXPECT_EQ(row(1), "$");
    EXPECT_EQ(ypos, 1);
    EXPECT_EQ(xpos, 2);
    EXPECT_EQ(sb().lines, before + 2);
    std::string narrow = everything(s);
    EXPECT_NE(narrow.find("line 0\nline 1\n"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("\nwide....."), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("tail-at-70"), std::string::npos) << "a stored line is cut to the screen:\n" << narrow;
    EXPECT_NE(narrow.find("line 29\nwide"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("\nrow one\nrow two\nrow three\n$"), std::string::npos) << narrow;
    // Viewing back shows the stored lines cut to the screen.
    ASSERT_EQ(scrollsavescreen(), 1);
    emgotoline(uint32_t(before - 1));
    EXPECT_EQ(row(0), wide.substr(0, 40));
    emgotoline(scrollbacklines(s));
    EXPECT_EQ(s->scrollbackview, 0);
    EXPECT_EQ(row(1), "$");

    ASSERT_EQ(vtresize(24, 100), 0);
    getcontext(s);
    EXPECT_EQ(linelength, 100);
    EXPECT_EQ(row(0), "row three");
    std::string whole = everything(s);
    EXPECT_NE(whole.find(wide + "\nrow one\nrow two\n"), std::string::npos) << "the cut line is whole again:\n"
                                                                            << whole;
    // Find reaches the part of the line that was out of sight.
    std::strcpy(reinterpret_cast<char*>(fstring), "tail-at-70");
    selreset(s);
    int32_t at = -1;
    ASSERT_EQ(emfindstring(&at, 1), 10);
    EXPECT_EQ(at, int32_t(before - 1) * 100 + 70);
    // New lines go in at the new width.
    pushline(std::string(90, 'n') + "end");
    EXPECT_NE(everything(s).find(std::string(90, 'n') + "end\n"), std::string::npos);
}

// Past the memory the scrollbacks may take, the oldest lines go a
// screenful at a time and the status line says so; the store stays within
// the budget however many lines come.
TEST_F(Scrollback_, AFloodKeepsTheStoreWithinItsMemory)
{
    getcontext(s);
    ASSERT_EQ(scrollclear(), 1);
    const int64_t budget = 3 * 80 * 1000; // a thousand lines of characters and attributes
    setscrollbudget(budget);
    pushlines(0, 5000);
    setscrollbudget(0);
    getcontext(s);
    EXPECT_LE(sb().chars.used + sb().attrs.used, budget);
    EXPECT_GT(sb().lines, 900);
    EXPECT_LE(sb().lines, 1000);
    EXPECT_EQ(stored(sb().lines - 1), "line 4999");
    EXPECT_TRUE(line25cmp(s, generalmessage(184)));
}

TEST_F(Scrollback_, SelectingByOffsetsMovesTheViewOnlyForTextOutOfSight)
{
    pushlines(0, 50);
    getcontext(s);
    // Live row 3 is line 53: in view, nothing moves.
    emsetsel(53 * 80 + 2, 53 * 80 + 6, 0);
    EXPECT_EQ(s->scrollbackview, 0);
    EXPECT_EQ(s->term.sel.selstartrow, 3);
    EXPECT_EQ(s->term.sel.selstartcol, 2);
    EXPECT_EQ(s->term.sel.selendcol, 6);
    // Line 30 is out of sight: it shows half a screen below the top.
    emsetsel(30 * 80, 30 * 80 + 7, 0);
    EXPECT_EQ(s->scrollbackview, 1);
    EXPECT_EQ(sb().view, 18);
    EXPECT_EQ(s->term.sel.selstartrow, 12);
    char* text = nullptr;
    ASSERT_EQ(getselection(&text, 1, 0), 7);
    EXPECT_STREQ(text, "line 30");
    delete[] text;
    emgotoline(scrollbacklines(s));
    EXPECT_EQ(s->scrollbackview, 0);
}

TEST_F(Scrollback_, FindSearchesScrollbackAndScreenAndWraps)
{
    feed("\x1b[2J\x1b[H\r\n\r\nthe NEEDLE on screen"); // line 53 once 51 lines are stored
    ASSERT_EQ(scrollclear(), 1);
    pushlines(0, 40);
    pushline("a needle here"); // line 40
    pushlines(41, 10);
    std::strcpy(reinterpret_cast<char*>(fstring), "needle");
    matchignorecase = 0;
    selreset(s);
    selset(0, 0, 0, 0); // an empty selection at the top of the screen
    int32_t offset = -1;
    // Forward from the screen's top: nothing after it matches case, so it wraps.
    ASSERT_EQ(emfindstring(&offset, 1), 6);
    EXPECT_EQ(offset, 40 * 80 + 2);
    matchignorecase = 1;
    emsetsel(offset, offset + 6, 0);
    ASSERT_EQ(emfindstring(&offset, 1), 6);
    EXPECT_EQ(offset, 53 * 80 + 4) << "from a selection the search starts one past its start";
    emsetsel(offset, offset + 6, 0);
    ASSERT_EQ(emfindstring(&offset, 2), 6);
    EXPECT_EQ(offset, 40 * 80 + 2);
    std::strcpy(reinterpret_cast<char*>(fstring), "absent");
    EXPECT_EQ(emfindstring(&offset, 1), 0);
    matchignorecase = 0;
    emgotoline(scrollbacklines(s));
}

TEST_F(Scrollback_, ErasingSavesRowsAsThePartSays)
{
    struct Case {
        const char* bytes;
        uint16_t logerase;
        int32_t lines;
    } cases[] = {
        {"\x1b[1;1H\x1b[K", 0, 1},   // erase to the end of the line from column 0
        {"\x1b[1;6H\x1b[K", 0, 0},   // from column 5
        {"\x1b[1;6H\x1b[K", 1, 1},   // every erase with logerase
        {"\x1b[1;80H\x1b[1K", 0, 1}, // to the cursor from the last column
        {"\x1b[2J", 0, 24},          // the whole screen
        {"\x1b[20;1H\x1b[J", 0, 5},  // rows from the cursor down
    };
    for (const Case& c : cases) {
        getcontext(s);
        ASSERT_EQ(scrollclear(), 1);
        s->settings.logerase = c.logerase;
        feed(c.bytes);
        EXPECT_EQ(sb().lines, c.lines) << c.bytes;
    }
    s->settings.logerase = 0;
    getcontext(s);
    ASSERT_EQ(scrollclear(), 1);
    s->ibm_keymode = 1;
    feed("\x1b[2J");
    EXPECT_EQ(sb().lines, 0) << "IBM key mode never saves";
    s->ibm_keymode = 0;
}

TEST_F(Scrollback_, AMillionLinesKeepTheLimitAndBoundedMemory)
{
    getcontext(s);
    s->settings.scrollmax = 10000;
    std::string chunk;
    for (int i = 0; i < 1000; i++)
        chunk += "output line of some length, as a build prints it\r\n";
    for (int i = 0; i < 1000; i++)
        feed(chunk);
    EXPECT_LE(sb().lines, 10000);
    EXPECT_GT(sb().lines, 10000 - 24);
    EXPECT_EQ(sb().chars.used, int64_t(sb().lines) * 80);
    // Dropped lines are moved out of the block as it goes: what it holds stays near the limit.
    EXPECT_LE(sb().chars.usedfrom + sb().chars.used, int64_t(10000) * 80 * 5 / 4 + 65536 + 24 * 80);
    EXPECT_LE(sb().attrs.usedfrom + sb().attrs.used, int64_t(10000) * 160 * 5 / 4 + 65536 + 24 * 160);
    EXPECT_EQ(stored(sb().lines - 1), "output line of some length, as a build prints it");
}

// A large store goes round over the lines it dropped instead of moving what
// it keeps: copying reads every kept line in order, with its attributes,
// whether it is read while it goes round or after a larger limit grew it.
TEST_F(Scrollback_, ALargeStoreGoesRoundAndReadsInOrder)
{
    const struct {
        int raised; // the limit once the store went round (0: kept)
        int more;   // lines after that
    } cases[] = {{0, 0}, {200000, 100000}};
    for (const auto& c : cases) {
        getcontext(s);
        ASSERT_EQ(scrollclear(), 1);
        s->settings.scrollmax = 120000;
        feed("\x1b[2J\x1b[H");
        int next = 0;
        const auto lines = [&](int count) {
            for (const int end = next + count; next < end;) {
                std::string chunk;
                for (const int part = std::min(end, next + 10000); next < part; next++) {
                    const char* sgr = next % 3 ? "\x1b[0m" : "\x1b[7m";
                    chunk += sgr + std::string("numbered ") + std::to_string(next) + "\r\n";
                }
                feed(chunk);
            }
        };
        lines(200000);
        getcontext(s);
        const GrowableBuffer& chars = sb().chars;
        ASSERT_TRUE(chars.ring && chars.usedfrom + chars.used > chars.allocated)
            << "the lines kept run on past the end of the block";
        if (c.raised) {
            s->settings.scrollmax = uint32_t(c.raised);
            lines(c.more);
            getcontext(s);
        }
        const int kept = sb().lines;
        ASSERT_GT(kept, (c.raised ? c.raised : 120000) - 24) << c.raised;
        const int64_t block = sb().chars.allocated + sb().attrs.allocated;
        const std::string all = everything(s);
        getcontext(s);
        EXPECT_LE(sb().chars.allocated + sb().attrs.allocated, block) << "laid out in one piece in no larger blocks";
        const int first = next - kept - 23; // the screen holds the last 23 and the cursor's empty row
        size_t at = 0;
        for (int n = 0; n < kept; n++) {
            const size_t end = all.find('\n', at);
            ASSERT_EQ(all.substr(at, end - at), "numbered " + std::to_string(first + n)) << "stored line " << n;
            at = end + 1;
        }
        // Copying laid the store out in one piece: the attribute words follow their lines.
        const uint16_t* attrs = reinterpret_cast<const uint16_t*>(sb().attrs.handle + sb().attrs.usedfrom);
        const uint16_t reversed = attrs[size_t((3 - first % 3) % 3) * linelength];
        const uint16_t plain = attrs[size_t((4 - first % 3) % 3) * linelength];
        ASSERT_NE(reversed, plain);
        for (int n = 0; n < kept; n++)
            ASSERT_EQ(attrs[size_t(n) * linelength], (first + n) % 3 == 0 ? reversed : plain)
                << "the attributes of stored line " << n << " " << c.raised;
    }
    s->settings.scrollmax = 0;
}

// Lines dropped at the front are moved out of the stores now and then: every
// line kept must read as it went in, in order, characters and attributes.
TEST_F(Scrollback_, KeptLinesReadInOrderAfterTheDroppedOnesAreMovedOut)
{
    getcontext(s);
    s->settings.scrollmax = 1000;
    feed("\x1b[2J\x1b[H");
    std::string chunk;
    for (int i = 0; i < 6000; i++)
        chunk += (i % 3 ? "\x1b[0m" : "\x1b[7m") + std::string("numbered ") + std::to_string(i) + "\r\n";
    feed(chunk);
    getcontext(s);
    ASSERT_GT(sb().lines, 1000 - 24);
    ASSERT_LE(sb().lines, 1000);
    const int first = std::stoi(stored(0).substr(9));
    auto attr = [&](int n) {
        uint16_t a;
        std::memcpy(&a, sb().attrs.handle + sb().attrs.usedfrom + int64_t(n) * linelength * 2, 2);
        return a;
    };
    const uint16_t reversed = attr((3 - first % 3) % 3), plain = attr((4 - first % 3) % 3);
    ASSERT_NE(reversed, plain);
    for (int n = 0; n < sb().lines; n++) {
        ASSERT_EQ(stored(n), "numbered " + std::to_string(first + n)) << "stored line " << n;
        ASSERT_EQ(attr(n), (first + n) % 3 == 0 ? reversed : plain) << "the attributes of stored line " << n;
    }
    EXPECT_GT(first, 4000);
}

// A growable buffer grows by its fixed step whatever the append, and an
// append that fits needs no grow.
TEST(GrowableBuffers, GrowByTheirFixedStep)
{
    GrowableBuffer b;
    ASSERT_EQ(NewHandleP(&b, 0), 0);
    EXPECT_EQ(b.allocated, 0);
    const std::string line(80, 'x');
    ASSERT_EQ(PtrAndHandP(line.data(), &b, 80), 0);
    EXPECT_EQ(b.allocated, 32048576);
    EXPECT_EQ(b.used, 80);
    ASSERT_EQ(PtrAndHandP(line.data(), &b, 80), 0);
    EXPECT_EQ(b.allocated, 32048576);
    EXPECT_EQ(b.used, 160);
    EXPECT_EQ(PtrAndHandP(nullptr, &b, 80), -1);
    DisposeHandleP(&b);
    EXPECT_EQ(b.handle, nullptr);
    EXPECT_EQ(b.allocated, 0);
}

// A drag the program comes to late: the button is already up where the
// thumb was let go when the program first looks.  The view still goes
// there; a release where the drag began moves nothing.
TEST_F(Scrollback_, AThumbLetGoBeforeTheProgramSawItMoveStillMovesTheView)
{
    struct Case {
        const char* what;
        int16_t rise; // how far above where it was taken the thumb is let go
        int32_t view;
        const char* top;
    };
    const Case cases[] = {
        {"let go past the bar's top", 400, 0, "line 0"},
        {"let go where it was taken", 0, 47, "line 47"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(fiftylinesanotchback()); // the thumb at the bar's end
        ASSERT_EQ(sb().view, 47);
        const Bar bar = scrollbar();
        ASSERT_EQ(testcontrol(bar.control, bar.thumb), kControlIndicatorPart);
        const int16_t letgo = int16_t(std::max<int>(bar.thumb.v - c.rise, bar.bounds.top - 10));
        std::vector<MouseStep> steps = {{bar.global(bar.mid, letgo), false, 0}};
        setmousescript(steps.data(), steps.size());
        getcontext(s);
        emscrollclick(bar.control, bar.thumb, kControlIndicatorPart);
        EXPECT_EQ(sb().view, c.view);
        EXPECT_EQ(row(0), c.top);
        emgotoline(scrollbacklines(s));
    }
}

TEST_F(Scrollback_, TheWheelAndTheScrollBarMoveTheViewAndALineStepPaintsAsARepaintDoes)
{
    ASSERT_NO_FATAL_FAILURE(fiftylinesanotchback());
    EXPECT_EQ(s->scrollbackview, 1);
    EXPECT_EQ(sb().view, 47);
    EXPECT_EQ(row(0), "line 47");
    EXPECT_EQ(getcontrolvalue(s->term.win.vscroll), 47) << "the thumb follows the view";
    QImage stepped = portimage();
    getcontext(s);
    modflg = 2;
    paint();
    EXPECT_EQ(stepped, portimage()) << "the moved image and a full repaint differ";

    // The bar's thumb dragged to its top shows the first stored line; its down arrow steps on.
    const Bar bar = scrollbar();
    ASSERT_EQ(testcontrol(bar.control, bar.thumb), kControlIndicatorPart);
    std::vector<MouseStep> steps;
    for (int v = bar.thumb.v; v > bar.bounds.top - 10; v -= 20)
        steps.push_back(MouseStep{bar.global(bar.mid, int16_t(v)), true, 0});
    steps.push_back(MouseStep{bar.global(bar.mid, int16_t(bar.bounds.top - 10)), false, 0});
    setmousescript(steps.data(), steps.size());
    getcontext(s);
    emscrollclick(bar.control, bar.thumb, kControlIndicatorPart);
    EXPECT_EQ(sb().view, 0);
    EXPECT_EQ(row(0), "line 0");
    Point down{int16_t(bar.bounds.bottom - 4), bar.mid};
    steps = {{bar.global(bar.mid, down.v), true, 0}, {bar.global(bar.mid, down.v), false, 0}};
    setmousescript(steps.data(), steps.size());
    getcontext(s);
    emscrollclick(bar.control, down, testcontrol(bar.control, down));
    EXPECT_EQ(sb().view, 1);
    EXPECT_EQ(row(0), "line 1");
    emgotoline(scrollbacklines(s));
    EXPECT_EQ(row(0), "live row 0");
}

TEST_F(Scrollback_, PageUpAndPageDownMoveTheViewAScreenfulAndPaintAsARepaintDoes)
{
    ASSERT_NO_FATAL_FAILURE(storedbelowlive(60));
    struct Step {
        uint16_t key;
        int32_t view;
        const char* top;
    };
    // From the live screen: up a screenful at a time to the first line, down again to the end.
    const Step steps[] = {
        {kVKPageUp, 36, "line 36"},      {kVKPageUp, 12, "line 12"},   {kVKPageUp, 0, "line 0"},
        {kVKPageUp, 0, "line 0"},        {kVKPageDown, 24, "line 24"}, {kVKPageDown, 48, "line 48"},
        {kVKPageDown, 60, "live row 0"},
    };
    for (const Step& step : steps) {
        getcontext(s);
        keymap(step.key, step.key == kVKPageUp ? 0x0B : 0x0C, 0, 1);
        settle();
        getcontext(s);
        EXPECT_EQ(sb().view, step.view) << (step.key == kVKPageUp ? "Page Up" : "Page Down");
        EXPECT_EQ(row(0), step.top) << "at view " << sb().view;
        EXPECT_EQ(getcontrolvalue(s->term.win.vscroll), sb().view) << "the thumb follows the view";
        paint();
        QImage stepped = portimage();
        modflg = 2;
        paint();
        EXPECT_EQ(stepped, portimage()) << "the paged image and a full repaint differ at view " << sb().view;
    }
    EXPECT_EQ(s->scrollbackview, 0) << "paging down to the end brings the live screen back";
}
