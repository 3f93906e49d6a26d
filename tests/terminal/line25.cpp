// The 25th line (storing at a column, hiding, clearing) and the teletype writer.
#include "terminal/line25.h"
#include "tests/terminal/termsession.h"

#include <cstring>

namespace {

// Checks the 25th line by its stored text and its clear timer, and the teletype writer by screen
// cells and cursor position. The fixture lends its own timer to the session, so arming and
// disarming can be read from the timer's serial. Tests that depend on a window or connection call
// givewindow first; the others run without a window.
struct WindowStandIn {
    int unused;
} windowstandin;

struct Line25Test : TermSessionTest {
    TimerRecord timer;

    void SetUp() override
    {
        start(false);
        s->term.line25.line25timer = &timer;
    }
    void TearDown() override
    {
        // The timer is a member of the fixture, so it is disarmed before the fixture goes away.
        tm_clear(&timer);
        TermSessionTest::TearDown();
    }
    void givewindow(bool connected)
    {
        // Only a non-null pointer is wanted here; there is no real window behind it to draw in.
        s->termwindow = reinterpret_cast<WindowPtr>(&windowstandin);
        s->connected = connected;
    }
    std::string line() const { return s->term.line25.line25text; }
};

TEST_F(Line25Test, WritingAtAColumnKeepsTheLeftAndDropsTheRight)
{
    struct Case {
        const char* before[2];
        uint32_t col;
        const char* text;
        const char* after;
    };
    // In the third case "hi" ends at byte 2 but leaves "lo world" behind it. Storing at column 10
    // turns that terminator into a blank, so the old bytes show again.
    const Case cases[] = {
        {{"hello", nullptr}, 10, "abc", "hello     abc"},
        {{"hello world", nullptr}, 10, "abc", "hello worlabc"},
        {{"hello world", "hi"}, 10, "abc", "hi lo worlabc"},
        {{"hello", nullptr}, 0, "x", "x"},
    };
    for (const Case& c : cases) {
        // The whole buffer is zeroed, not just its first byte, because bytes left past a
        // terminator can reappear in the next case.
        memset(s->term.line25.line25text, 0, kLine25Size);
        for (const char* b : c.before)
            if (b)
                pr25(0, b);
        EXPECT_EQ(pr25(c.col, c.text), 0);
        EXPECT_EQ(line(), c.after) << c.before[0] << " then " << c.text;
    }
}

TEST_F(Line25Test, TheLineNeverRunsPastItsBytes)
{
    pr25(0, "hello");
    EXPECT_EQ(pr25(256, "x"), -1);
    EXPECT_EQ(line(), "hello");

    const std::string longtext(300, 'y');
    EXPECT_EQ(pr25(0, longtext.c_str()), 0);
    EXPECT_EQ(line().size(), 255u);

    // Columns 250 to 254 take five of the ten characters; byte 255 is kept for the terminator.
    EXPECT_EQ(pr25(250, "abcdefghij"), 0);
    EXPECT_EQ(line().size(), 255u);
    EXPECT_EQ(line().substr(250), "abcde");

    // Column 255 is still accepted, unlike 256, but has no room for text, so the line stays as it
    // was.
    EXPECT_EQ(pr25(255, "abc"), 0);
    EXPECT_EQ(line().size(), 255u);
    EXPECT_EQ(s->term.line25.line25text[255], 0);
}

TEST_F(Line25Test, EditStoreBlanksEverythingLeftOfTheColumn)
{
    pr25(0, "hello world");
    // Columns 0 to 2 become blanks and the line ends after the x, where pr25 would have kept
    // "hel".
    EXPECT_EQ(pr25edit(3, "x"), 0);
    EXPECT_EQ(line(), "   x");
    EXPECT_EQ(pr25edit(256, "x"), -1);
}

TEST_F(Line25Test, HiddenStripKeepsTheLineButErrorsAreStillStored)
{
    s->term.drawtopzone = 0;
    givewindow(true);
    EXPECT_EQ(pr25(0, "quiet"), 0);
    EXPECT_EQ(line(), "");
    prerr25("failed");
    EXPECT_EQ(line(), "failed");
    EXPECT_NE(timer.serial, 0u);
}

TEST_F(Line25Test, ErrorsArmTheClearTimerAndPlainMessagesDisarmIt)
{
    givewindow(true);
    prerr25("connection refused");
    EXPECT_EQ(line(), "connection refused");
    EXPECT_NE(timer.serial, 0u);
    EXPECT_EQ(timer.callback, reset25);

    // With the timer cleared by hand, a non-zero serial can only come from the second call, even
    // though the text is unchanged.
    tm_clear(&timer);
    prerr25("connection refused"); // the same text: only re-armed
    EXPECT_NE(timer.serial, 0u);

    pr25(0, "connected");
    EXPECT_EQ(timer.serial, 0u);
    EXPECT_EQ(line25on(s.get()), 1);
    EXPECT_EQ(line25cmp(s.get(), "connected"), 1);
    // The comparison is of the whole line; a prefix does not match.
    EXPECT_EQ(line25cmp(s.get(), "connect"), 0);
}

TEST_F(Line25Test, ClearingNeedsAWindowAndAConnection)
{
    pr25(0, "message");
    restore25();
    EXPECT_EQ(line(), "message"); // no window

    givewindow(false);
    restore25();
    EXPECT_EQ(line(), "message"); // a closed session keeps its last message

    givewindow(true);
    pr25timed("message", 3);
    EXPECT_NE(timer.serial, 0u);
    // Calls the timer's callback directly, with the session as its argument, instead of waiting
    // for it to expire.
    reset25(reinterpret_cast<intptr_t>(s.get()));
    EXPECT_EQ(line(), "");
    EXPECT_EQ(timer.serial, 0u);
    EXPECT_EQ(line25on(s.get()), 0);
}

TEST_F(Line25Test, TeletypeWrapsAtTheLastColumnAndScrollsOnTheLastRow)
{
    const uint16_t colour = 0x0300;
    for (int i = 0; i < s->term.screen.screencells; i++)
        s->term.screen.screenattrs[i] = colour;
    emsetcursor(79, 5);
    ttystr(reinterpret_cast<const uint8_t*>("ab"), 2);
    EXPECT_EQ(row(5).back(), 'a');
    EXPECT_EQ(row(6), "b");
    EXPECT_EQ(xpos, 1);
    EXPECT_EQ(ypos, 6);
    EXPECT_EQ(emrowattrs(s->term.screen, 5)[79], colour); // attributes untouched

    emsetcursor(79, 23);
    // The c lands at the end of row 23; wrapping scrolls it up to row 22, and d starts the new row
    // 23.
    ttystr(reinterpret_cast<const uint8_t*>("cd"), 2);
    EXPECT_EQ(row(22).back(), 'c');
    EXPECT_EQ(row(23), "d");
    EXPECT_EQ(ypos, 23);
}

TEST_F(Line25Test, TeletypeControls)
{
    emsetcursor(0, 0);
    // The tab goes from column 1 to column 8, and the closing BEL takes no cell, so xpos stays 1
    // after the c.
    ttystr(reinterpret_cast<const uint8_t*>("a\tb\r\nc\x07"), 7);
    EXPECT_EQ(row(0), "a       b");
    EXPECT_EQ(row(1), "c");
    EXPECT_EQ(xpos, 1);

    emsetcursor(75, 2);
    tty('\t'); // no full tab stop left: one column
    EXPECT_EQ(xpos, 76);
    emsetcursor(79, 2);
    tty('\t');
    EXPECT_EQ(xpos, 79);

    emsetcursor(3, 23);
    // Marks the top row so that its disappearance proves the scroll; the line feed alone keeps
    // column 3.
    emrowchars(s->term.screen, 0)[0] = 'T';
    tty('\n');
    EXPECT_EQ(ypos, 23);
    EXPECT_EQ(xpos, 3);
    EXPECT_NE(emrowchars(s->term.screen, 0)[0], 'T'); // scrolled
}

} // namespace
