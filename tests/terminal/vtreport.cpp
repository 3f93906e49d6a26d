// Device reports answered to the host, and the printer controller's spool.
#include "config/globalconfig.h"
#include "terminal/vtreport.h"
#include "tests/terminal/termsession.h"

namespace {

// Feeds escape sequences to a VT session and compares the exact bytes that result, either replies
// captured in sent or text collected in the printer spool. Between ESC [5i and ESC [4i the
// controller diverts host text from the screen to the spool, so several tests check both places.
// The fixture sets the serial printer globals to known values before and after a test, because
// they are not part of the session and would carry over into the next one.
struct VtReportTest : TermSessionTest {
    void SetUp() override
    {
        start(false);
        printserialdefault = 0;
        printseriallinecount = 65535;
        // The spool is looked at here: the controller's end keeps the job open.
        s->settings.vtprinteject = 0;
    }
    void TearDown() override
    {
        printserialdefault = 0; // the printer globals outlive the session
        printseriallinecount = 65535;
        TermSessionTest::TearDown();
    }
    std::string spool() const
    {
        const std::vector<uint8_t>& v = s->term.printer.spool;
        return std::string(v.begin(), v.end());
    }
};

TEST_F(VtReportTest, Answers)
{
    struct Case {
        int16_t termtype;
        const char* query;
        const char* reply;
    };
    const Case cases[] = {
        {0, "\x1b[c", "\x1b[?1;2c"},
        {0, "\x1b[0c", "\x1b[?1;2c"},
        {0, "\x1bZ", "\x1b[?1;2c"},
        {3, "\x1b[c", "\x1b[?6c"},
        {4, "\x1b[c", "\x1b[?62;1;2;6;7;8;9c"},
        {6, "\x1b[c", "\x1b[?62;1;2;6;7;8;9c"},
        {2, "\x1b[c", "\x1b["},
        {4, "\x1b[1c", ""},
        {4, "\x1b[>c", "\x1b[>1;10;0c"},
        {0, "\x1b[5n", "\x1b[0n"},
        {0, "\x1b[?15n", "\x1b[?10n"},
        {0, "\x1b[?25n", "\x1b[?20n"},
        {0, "\x1b[?26n", "\x1b[?27;1n"},
        {0, "\x1b[7;12H\x1b[6n", "\x1b[7;12R"},
        {0, "\x1b[x", "\x1b[2;1;1;128;128;1;0x"},
        {0, "\x1b[1x", "\x1b[3;1;1;128;128;1;0x"},
        {0, "\x1b[9n", ""},
    };
    for (const Case& c : cases) {
        s->term.termtype = c.termtype;
        // All rows share one session, so the captured bytes and the flush count must be cleared
        // before each query.
        sent.clear();
        flushes = 0;
        feed(c.query);
        // The + 1 skips the leading ESC, which keeps the failure message printable.
        EXPECT_EQ(sent, c.reply) << "type " << c.termtype << " query " << (c.query + 1);
        if (*c.reply) {
            EXPECT_EQ(flushes, 1) << (c.query + 1);
        }
    }
}

TEST_F(VtReportTest, IdentityFallsBackWhenTheTypeIsNotOffered)
{
    // notoffered is indexed by type. When type 4 is itself not offered, the answer is type 0's if
    // that is offered, then type 3's, and ?1;2c again when none of them is.
    struct Case {
        uint8_t notoffered[8];
        int16_t termtype;
        const char* reply;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 1, 0, 0, 0}, 4, "\x1b[?1;2c"}, {{1, 0, 0, 0, 1, 0, 0, 0}, 4, "\x1b[?6c"},
        {{1, 0, 0, 1, 1, 0, 0, 0}, 4, "\x1b[?1;2c"}, {{1, 0, 0, 1, 0, 0, 0, 0}, 5, "\x1b[?62;1;2;6;7;8;9c"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 3, "\x1b[?6c"},
    };
    for (const Case& c : cases) {
        std::copy(c.notoffered, c.notoffered + 8, s->term.termnotoffered);
        // Type 5 is marked as not offered as well, and the reply is then the one type 4 gives,
        // which this row still offers.
        if (c.termtype == 5)
            s->term.termnotoffered[5] = 1;
        s->term.termtype = c.termtype;
        sent.clear();
        vtidentify(0);
        EXPECT_EQ(sent, c.reply) << "type " << c.termtype;
    }
}

TEST_F(VtReportTest, EightBitRepliesAndOriginRelativeCursorReport)
{
    s->term.csi8bit = 1;
    feed("\x1b[5n");
    // The literal is split because \x9b0 would be read as a single hex escape. 0x9b is the
    // one-byte form of ESC [.
    EXPECT_EQ(sent,
              "\x9b"
              "0n");
    s->term.csi8bit = 0;

    sent.clear();
    // Setting origin mode homes the cursor to the top margin, screen row 5, which is reported as
    // row 1. The later 3;4 is likewise relative, so it stands for screen row 7.
    feed("\x1b[5;10r\x1b[?6h\x1b[6n");
    EXPECT_EQ(sent, "\x1b[1;1R");
    sent.clear();
    feed("\x1b[3;4H\x1b[6n");
    EXPECT_EQ(sent, "\x1b[3;4R");
    sent.clear();
    feed("\x1b[?6l\x1b[6n");
    EXPECT_EQ(sent, "\x1b[1;1R");
}

TEST_F(VtReportTest, SelfTestResetsOnlyWithExactlyTwoAndZero)
{
    // A missing second parameter, a nonzero one or a third parameter leaves the screen alone.
    feed("text\x1b[2y\x1b[2;1y\x1b[2;0;0y");
    EXPECT_EQ(row(0), "text");
    feed("\x1b[2;0y");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(xpos, 0);
    EXPECT_EQ(sent, "");
}

TEST_F(VtReportTest, ControllerModeSpoolsTextAndResumesAfterTheEnd)
{
    // CR LF reaches the spool as a single CR, and cd lands right after ab because the diverted
    // text never moved the screen cursor.
    feed("ab\x1b[5ihello\r\nworld\x1b[4icd");
    EXPECT_EQ(spool(), "hello\rworld");
    EXPECT_EQ(row(0), "abcd");
    EXPECT_EQ(s->term.printctl, 0);

    // The end sequence split over calls; other sequences reach the printer.
    feed("\x1b[5i\x1b[1mx\x1b");
    feed("[");
    feed("4");
    // ESC [4 could still turn into another sequence, so the mode ends only when the i arrives.
    EXPECT_EQ(s->term.printctl, 1);
    feed("iy");
    EXPECT_EQ(s->term.printctl, 0);
    EXPECT_EQ(spool(), "hello\rworld\x1b[1mx");
    EXPECT_EQ(row(0), "abcdy");
}

TEST_F(VtReportTest, LineEndsAndTabsOnThePrinter)
{
    struct Case {
        const char* text;
        const char* spooled;
        int lines;
    };
    // CR LF, a lone LF and a lone CR each count as one line end, which makes 1 + 1 + 2 = 4 in the
    // first row. Tabs fill to the next multiple of 8: abc gets five spaces, and x in column 8 gets
    // seven.
    const Case cases[] = {
        {"a\r\nb\nc\r\rd", "a\rb\rc\r\rd", 4},
        {"abc\tx", "abc     x", 0},
        {"\tx\ty", "        x       y", 0},
    };
    for (const Case& c : cases) {
        s->term.printer = VtPrinter();
        feed(std::string("\x1b[5i") + c.text + "\x1b[4i");
        EXPECT_EQ(spool(), c.spooled) << c.text;
        EXPECT_EQ(s->term.printer.pagelines, c.lines) << c.text;
    }
}

TEST_F(VtReportTest, AFullPageIsPrintedAndTheSpoolEmptied)
{
    s->term.printer.pagelength = 2;
    // The second line end fills the two-line page, which leaves the spool at once. Only the start
    // of the next page remains, with its line count back at 0.
    feed("\x1b[5i"
         "one\r\ntwo\r\nthree");
    EXPECT_EQ(spool(), "three");
    EXPECT_EQ(s->term.printer.pagelines, 0);

    s->term.printcancel = 1;
    vtprintflush();
    EXPECT_EQ(spool(), "");
}

TEST_F(VtReportTest, ARunTheSpoolCannotTakeIsDroppedAndPrintingGoesOn)
{
    // Emptied first, so that a nonzero byte later can only come from the shortage message.
    s->term.line25.line25text[0] = 0;
    feed("\x1b[5i");
    setfreememoverride(1);
    feed("lost\r\n");
    // The override must be lifted before the next feed, which expects the spool to accept text
    // again.
    setfreememoverride(0);
    feed("kept\x1b[4i");
    EXPECT_EQ(spool(), "kept");
    EXPECT_NE(s->term.line25.line25text[0], 0); // the shortage is reported
    EXPECT_EQ(row(0), "");
}

TEST_F(VtReportTest, APageEndWhoseLineTheSpoolCouldNotTakeRemovesNothingElse)
{
    VtPrinter& p = s->term.printer;
    p.pagelength = 1;
    feed("\x1b[5i");
    p.spool.shrink_to_fit(); // no room left: the next run needs memory
    setfreememoverride(1);
    feed("y\r\n"); // the page is full, but its line end never reached the spool
    setfreememoverride(0);
    EXPECT_EQ(p.pagelines, 0);
    EXPECT_EQ(spool(), "");
    // The session is still in controller mode, so z is spooled without a new ESC [5i.
    feed("z\x1b[4i");
    EXPECT_EQ(spool(), "z");
}

TEST_F(VtReportTest, AResetInsideTheControllerLeavesNoHeldBytesForTheNext)
{
    feed("\x1b[5i"
         "a\x1b["); // the ESC [ waits: it may begin the end sequence
    ASSERT_EQ(setvtsize(24, 80), 0);
    EXPECT_EQ(s->term.printctl, 0);
    // Drops the a spooled before the reset. Had the held ESC [ survived, it would show up in front
    // of the b.
    s->term.printer.spool.clear();
    feed("\x1b[5i"
         "b\x1b[4i");
    EXPECT_EQ(spool(), "b");
}

TEST_F(VtReportTest, PrintScreenLineAndAutoPrint)
{
    feed("\x1b[1;1Htop\x1b[2;1H\x1b[3;1Hthird   \x1b[2;3r");
    feed("\x1b[i");
    EXPECT_EQ(spool(), "\rthird\r"); // the scroll region, rows 2 and 3
    s->term.printer.spool.clear();

    // Private mode 19 widens the print from the scroll region to the full screen: three rows plus
    // 21 empty ones make 24, each ending in CR with its trailing blanks removed.
    feed("\x1b[?19h\x1b[0i");
    EXPECT_EQ(spool(), "top\r\rthird\r" + std::string(21, '\r'));
    s->term.printer.spool.clear();

    feed("\x1b[3;2H\x1b[?1i");
    EXPECT_EQ(spool(), "third\r");
    s->term.printer.spool.clear();

    // ESC [r first lifts the region left from above. In auto print mode the line feed is what
    // sends the line being left to the spool.
    feed("\x1b[r\x1b[?5i\x1b[10;1Hauto\n");
    EXPECT_EQ(s->term.autoprint, 1);
    EXPECT_EQ(spool(), "auto\r");
    feed("\x1b[?4i");
    EXPECT_EQ(s->term.autoprint, 0);
}

TEST_F(VtReportTest, SerialPrinterMarginsAndFooter)
{
    printserialdefault = 1;
    SessionSettings& c = s->settings;
    c.tprintserialtopmarg = 1;
    c.tprintserialleftmarg = 2;
    c.tprintserialpagelen = 4;
    c.tprintserialnumberline = 4;
    c.printaddpage = 1;
    c.vtprintaddlf = 1;
    c.vtprintserialaddff = 1;
    feed("\x1b[5i"
         "a\tb\r\nc\x1b[4i");
    // The top margin gives the first CR LF and the left margin two spaces per line. The tab puts b
    // four columns to the right of a.
    EXPECT_EQ(spool(), "\r\n  a   b\r\n  c");
    vtprintflush();
    // The flush ends the line holding c, adds two more line ends to complete four lines, then
    // writes the page number right-aligned in five columns after 40 spaces. The form feed comes
    // last.
    EXPECT_EQ(spool(), "\r\n  a   b\r\n  c\r\n\r\n\r\n" + std::string(40, ' ') + "    1\r\n\r\n\r\n\r\n\f");
    EXPECT_EQ(printseriallinecount, 65535);
}

TEST_F(VtReportTest, TheControllersEndEjectsThePageWhenTheSessionAsks)
{
    printserialdefault = 1;
    SessionSettings& c = s->settings;
    c.tprintserialtopmarg = c.tprintserialleftmarg = 0;
    c.printaddpage = 0;
    c.vtprintserialaddff = 1;
    for (uint16_t eject : {0, 1}) {
        s->settings.vtprinteject = eject;
        s->term.printer.spool.clear();
        // The count is global and outlives a pass, so it is reset to let both passes start alike.
        // With no margins or page number, a form feed is the only difference eject can make.
        printseriallinecount = 65535;
        feed("\x1b[5i"
             "page\x1b[4i");
        EXPECT_EQ(spool(), eject ? "page\f" : "page") << "eject " << eject;
    }
}

} // namespace
