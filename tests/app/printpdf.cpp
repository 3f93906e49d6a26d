// Printing to a PDF file in each print mode, read back with pdfinfo and
// pdftotext: the page count, the page numbers and the text of each page.
#include "app/documents.h"
#include "textwin/printfixture.h"

#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "terminal/line25.h"
#include "terminal/scrollback.h"
#include "platform/resources.h"
#include "platform/scrap.h"
#include "terminal/clipboard.h"
#include "terminal/printpage.h"
#include "terminal/terminal.h"

#include <QComboBox>
#include <QDialog>
#include <QPageSize>

#include <fstream>
#include <functional>

#include <unistd.h>

using namespace printfixture;

TEST_F(PrintTest, TextWindowPagesWithNumbersAndEachLineOnce)
{
    settext(numbered(150));
    QDprinttext('p', 1, 1);
    EXPECT_EQ(dialogsshown, 2) << "page set-up (no format yet) and the print dialog";
    const int lpp = s->tw.linesperpage;
    ASSERT_GT(lpp, 10);
    const int expect = (150 + lpp - 1) / lpp;
    ASSERT_EQ(pages(), expect);
    for (int p = 1; p <= expect; p++) {
        SCOPED_TRACE(p);
        const std::string t = page(p);
        EXPECT_EQ(footnumber(t), p);
        const int firstline = (p - 1) * lpp + 1;
        const int lastline = std::min(150, p * lpp);
        EXPECT_NE(t.find("line" + std::to_string(firstline) + "\n"), std::string::npos);
        EXPECT_NE(t.find("line" + std::to_string(lastline) + "\n"), std::string::npos);
        if (lastline < 150) {
            EXPECT_EQ(t.find("line" + std::to_string(lastline + 1) + "\n"), std::string::npos);
        }
    }
    EXPECT_EQ(inprint, 0);
}

TEST_F(PrintTest, APageRangeDrawsOnlyThosePagesWithTheirNumbers)
{
    settext(numbered(400));
    scripted.first = 3;
    scripted.last = 4;
    QDprinttext('p', 1, 1);
    const int lpp = s->tw.linesperpage;
    ASSERT_EQ(pages(), 2);
    EXPECT_EQ(footnumber(page(1)), 3);
    EXPECT_EQ(footnumber(page(2)), 4);
    EXPECT_NE(page(1).find("line" + std::to_string(2 * lpp + 1) + "\n"), std::string::npos);
    // A last page above 9999 is taken as 9999.
    scripted.first = 1;
    scripted.last = 20000;
    QDprinttext('p', 1, 1);
    EXPECT_EQ(pages(), (400 + lpp - 1) / lpp);
}

TEST_F(PrintTest, EachTextSourceAndFormFeeds)
{
    struct Case {
        const char* name;
        uint8_t mode;
        std::function<void()> setup;
        int pages;
        std::vector<std::vector<std::string>> text; // expected on each page
    };
    const std::vector<Case> cases = {
        {"selection of a text window", 'q', [&] { settext("alpha\rbeta\rgamma\r", 6, 11); }, 1, {{"beta"}}},
        {"whole window without a selection", 'q', [&] { settext("alpha\rbeta\r", 0, 0); }, 1, {{"alpha", "beta"}}},
        {"clipboard",
         'Q',
         [&] { puttextscrap("from the clipboard\rsecond", 25); },
         1,
         {{"from the clipboard", "second"}}},
        {"form feed ends a page", 'p', [&] { settext("first\fsecond"); }, 2, {{"first"}, {"second"}}},
        {"form feed first gives an empty page", 'p', [&] { settext("\fonly"); }, 2, {{}, {"only"}}},
        {"spool",
         'V',
         [&] {
             const std::string spool = "spooled one\rspooled two\r";
             s->term.printer.spool.assign(spool.begin(), spool.end());
         },
         1,
         {{"spooled one", "spooled two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pdf.c_str());
        c.setup();
        QDprinttext(c.mode, 0, 0);
        PMSessionEndDocumentNoDialog(s); // the spool's document stays open until it is ended
        ASSERT_EQ(pages(), c.pages);
        for (int p = 0; p < c.pages; p++)
            for (const std::string& want : c.text[size_t(p)])
                EXPECT_NE(page(p + 1).find(want), std::string::npos) << want;
    }
    s->term.printer.spool.clear();
    // Nothing to print: no job, no file.
    std::remove(pdf.c_str());
    settext("", 0, 0);
    QDprinttext('q', 0, 0);
    EXPECT_NE(access(pdf.c_str(), F_OK), 0);
}

TEST_F(PrintTest, MarginsThatLeaveNoRoomStillPrintALineAPage)
{
    s->settings.tprintQDtopmarg = 500;
    s->settings.tprintQDbottommarg = 500;
    s->settings.printaddpage = 0;
    settext(numbered(3, "row"));
    QDprinttext('p', 0, 0);
    ASSERT_EQ(pages(), 3);
    for (int p = 1; p <= 3; p++)
        EXPECT_NE(page(p).find("row" + std::to_string(p)), std::string::npos);
}

TEST_F(PrintTest, ACancelledPrintDialogPrintsNothingAndAZeroSerialPageLengthIsRefused)
{
    settext("text");
    cancelprint = true;
    QDprinttext('p', 1, 1);
    EXPECT_NE(access(pdf.c_str(), F_OK), 0);
    EXPECT_TRUE(messages.empty()) << "a cancel is silent";
    cancelprint = false;

    s->printserial = 1;
    s->settings.tprintserialpagelen = 0;
    QDprinttext('p', 1, 1);
    EXPECT_EQ(textwlastmessage, 206);
    s->printserial = 0;
}

TEST_F(PrintTest, TheScreenPrintsAsAPicture)
{
    getcontext(s);
    s->term.input.str(reinterpret_cast<const uint8_t*>("\x1b[7m Quorvel \x1b[0m printed screen"), 33);
    QDprinttext('P', 0, 0);
    ASSERT_EQ(pages(), 1);
    EXPECT_EQ(footnumber(page(1)), 1);
    // One look at the page as a person sees it.
    run("pdftoppm -png -r 60 -f 1 -l 1 '" + pdf + "' '" + path("screenpage") + "'");
    const std::string png = path("screenpage-1.png");
    ASSERT_EQ(access(png.c_str(), F_OK), 0);
    if (const char* keep = std::getenv("QUORVEL_KEEP_PRINT"))
        run("cp '" + png + "' '" + keep + "'");
}

namespace {

// A page rendered in grey: the rows of ink above its page number (bands of
// pixel rows with any dark pixel, split by blank ones) and whether one pixel
// row holds a dark run as wide as several cells (a reverse cell's block).
struct Ink {
    int bands = 0;
    bool block = false;
};

Ink inkof(const std::string& pgm, int blockwidth)
{
    Ink ink;
    ink.bands = -1; // the page number at the foot is a band of its own
    std::ifstream in(pgm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P5" || w <= 0 || h <= 0 || max != 255) {
        ADD_FAILURE() << pgm << " is not a grey page";
        return ink;
    }
    std::vector<unsigned char> px(size_t(w) * size_t(h));
    in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
    bool inband = false;
    for (int y = 0; y < h; y++) {
        bool any = false;
        int run = 0;
        for (int x = 0; x < w; x++) {
            const bool dark = px[size_t(y) * size_t(w) + size_t(x)] < 100;
            any = any || dark;
            run = dark ? run + 1 : 0;
            ink.block = ink.block || run >= blockwidth;
        }
        if (any && !inband)
            ink.bands++;
        inband = any;
    }
    return ink;
}

} // namespace

// A terminal selection prints its rows as the screen paints them, with their
// attributes: a reverse cell is a filled block; rows outside it stay off the
// page; rows from the scrollback come along, page after page.
TEST_F(PrintTest, TheSelectedRowsPrintAsPicturesWithTheirAttributes)
{
    getcontext(s);
    ASSERT_EQ(scrollinit(), 0);
    std::string out = "\x1b[2J\x1b[H";
    for (int i = 1; i <= 130; i++)
        out += "ROW " + std::to_string(i) + (i == 120 ? " \x1b[7m REVERSED CELLS \x1b[0m" : "") + "\r\n";
    out += "LAST";
    s->term.input.str(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    ASSERT_GT(s->term.scroll.lines, 100) << "the first rows went to the scrollback";
    // Rows as the window counts them: "LAST" on the bottom row, "ROW 130"
    // above it, the rows of the scrollback above the top one (negative).
    const int rows = s->term.screen.screenrows;
    auto rowof = [&](int k) { return rows - 2 - (130 - k); }; // the row of "ROW k"
    struct Case {
        const char* name;
        int startline, startcol, endline, endcol;
        int rows;      // rows on the pages, 0: nothing printed
        bool reversed; // the reverse row is among them
    };
    const std::vector<Case> cases = {
        {"two screen rows, the end row not entered", 119, 0, 121, 0, 2, true},
        {"the end row entered counts", 121, 0, 122, 3, 2, false},
        {"one row, end right of start", 120, 2, 120, 6, 1, true},
        {"one row, end not right of start", 120, 6, 120, 6, 0, false},
        {"from the scrollback to the screen", 20, 4, 125, 1, 106, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pdf.c_str());
        TerminalSelection& sel = s->term.sel;
        sel.selpresent = 1;
        sel.selstartrow = rowof(c.startline);
        sel.selstartcol = c.startcol;
        sel.selendrow = rowof(c.endline);
        sel.selendcol = c.endcol;
        QDprinttext('r', 0, 0);
        if (c.rows == 0) {
            EXPECT_NE(access(pdf.c_str(), F_OK), 0) << "nothing to print, no job";
            continue;
        }
        const int n = pages();
        ASSERT_GE(n, 1);
        EXPECT_EQ(n > 1, c.rows > 60) << "long selections go on over pages";
        int printed = 0;
        bool reversed = false;
        for (int p = 1; p <= n; p++) {
            const std::string base = path("rows" + std::to_string(p));
            run("pdftoppm -gray -r 150 -f " + std::to_string(p) + " -l " + std::to_string(p) + " -singlefile '" + pdf +
                "' '" + base + "'");
            const Ink ink = inkof(base + ".pgm", 90);
            EXPECT_GT(ink.bands, 0) << "page " << p << " is empty";
            printed += ink.bands;
            reversed = reversed || ink.block;
            if (p == 1)
                if (const char* keep = std::getenv("QUORVEL_KEEP_PRINT"))
                    run("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdf + "' '" + keep + "-" +
                        std::to_string(&c - cases.data()) + "' && cp '" + pdf + "' '" + keep + "-" +
                        std::to_string(&c - cases.data()) + ".pdf'");
        }
        EXPECT_EQ(printed, c.rows);
        EXPECT_EQ(reversed, c.reversed) << "a reverse cell prints as a block";
        EXPECT_EQ(footnumber(page(n)), n);
    }
    EXPECT_EQ(inprint, 0);
    // File > Print (Shift: no dialog) with a selection in the terminal prints
    // the rows as pictures: the page holds no text but its number.
    std::remove(pdf.c_str());
    s->textwindowmode = 0;
    s->term.sel.selstartrow = rowof(119);
    s->term.sel.selstartcol = 0;
    s->term.sel.selendrow = rowof(121);
    s->term.sel.selendcol = 0;
    myEvent.modifiers = shiftKey;
    menufile(18);
    myEvent.modifiers = 0;
    ASSERT_EQ(pages(), 1);
    EXPECT_EQ(page(1).find("ROW"), std::string::npos) << page(1);
    EXPECT_EQ(footnumber(page(1)), 1);
}

// The File menu: Page Setup shows the page set-up dialog; Print shows the
// print dialog, and Shift-Print prints at once without it.
TEST_F(PrintTest, FileMenuPageSetupAndPrint)
{
    settext(numbered(20));
    s->textwindowmode = 1;
    myEvent.modifiers = 0;
    menufile(17);
    EXPECT_EQ(dialogsshown, 1) << "the page set-up dialog";
    EXPECT_GT(s->tw.linesperpage, 0) << "the page length follows the format";
    menufile(18);
    EXPECT_EQ(dialogsshown, 2) << "the print dialog";
    EXPECT_EQ(pages(), 1);
    EXPECT_TRUE(line25cmp(s, "Printing...")) << "the status line says so";
    unlink(pdf.c_str());
    myEvent.modifiers = shiftKey;
    menufile(18);
    myEvent.modifiers = 0;
    EXPECT_EQ(dialogsshown, 2) << "Shift prints without a dialog";
    EXPECT_EQ(pages(), 1);
    EXPECT_NE(page(1).find("line20"), std::string::npos);
}

namespace {

// The page set-up dialog answered as a person does: Legal paper, landscape.
void legallandscape(void* dialog, int16_t isprint, PrintDialogAnswer*, void*)
{
    auto* dlg = static_cast<QDialog*>(dialog);
    if (!isprint) {
        auto* paper = dlg->findChild<QComboBox*>("paper");
        auto* orientation = dlg->findChild<QComboBox*>("orientation");
        if (!paper || !orientation) {
            ADD_FAILURE() << "the page set-up dialog has no paper or orientation";
            prdialogreject(dialog);
            return;
        }
        paper->setCurrentIndex(paper->findData(int(QPageSize::Legal)));
        orientation->setCurrentIndex(1);
    }
    prdialogaccept(dialog);
}

std::string str(const Rect& r)
{
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
        std::to_string(r.right);
}

// The paper of the page format a document holds as 'PREK' 0; empty when none.
std::string storedpaper(const std::string& path)
{
    Rect paper{0, 0, 0, 0};
    FileSpec spec;
    fsspecfrompath(path, &spec);
    const int16_t ref = fspopenresfile(spec, fsRdPerm);
    if (ref == -1)
        return str(paper);
    const int16_t was = curresfile();
    useresfile(ref);
    if (Handle h = get1resource(fourcc("PREK"), 0)) {
        prformatpaper(std::string(reinterpret_cast<const char*>(hptr(h)), size_t(gethandlesize(h))), &paper);
        releaseresource(h);
    }
    useresfile(was);
    closeresfile(ref);
    return str(paper);
}

std::string sessionpaper()
{
    Handle h = nullptr;
    Rect paper{0, 0, 0, 0};
    if (LoadAndUnflattenPageFormat(&h) == 0 && h)
        prformatpaper(std::string(reinterpret_cast<const char*>(hptr(h)), size_t(gethandlesize(h))), &paper);
    return str(paper);
}

} // namespace

// Page Setup's choice goes into the session's document as 'PREK' 0: it is
// there after the session closes, comes back when the document reopens, and
// Save Settings As carries it into the new document.
TEST_F(PrintTest, ThePageFormatSurvivesASaveAndReopen)
{
    setprintscript(legallandscape, nullptr);
    menufile(17);
    const std::string legal = "0,0,612,1008";
    EXPECT_EQ(sessionpaper(), legal) << "the session prints on it now";
    choose = "Copy";
    ASSERT_EQ(saveconfig(s, fourcc("3278"), 1), 0);
    EXPECT_EQ(storedpaper(path("Copy")), legal) << "the new document has it";
    closesessionwindow(s);
    s = nullptr;
    EXPECT_EQ(storedpaper(path("Text")), legal) << "the first document kept it";
    ASSERT_EQ(opendocumentpath(path("Text").c_str(), 0), 0);
    s = emdp;
    EXPECT_EQ(sessionpaper(), legal) << "reopened, the session prints on it again";
    setprpagelen();
    EXPECT_EQ(s->tw.printableheight, 612 - s->settings.tprintQDtopmarg - s->settings.tprintQDbottommarg);
}

// A document of an older version has only a print record ('PREC' 0): its
// paper rectangle, in dots of its resolution, becomes the page format.
TEST_F(PrintTest, AnOldPrintRecordGivesThePageFormat)
{
    struct Case {
        const char* what;
        int16_t vres, hres, top, left, bottom, right;
        Rect paper;
    } cases[] = {
        {"Letter at 72 dpi", 72, 72, -18, -18, 774, 594, {0, 0, 792, 612}},
        {"Letter landscape at 300 dpi", 300, 300, -75, -75, 2475, 3225, {0, 0, 612, 792}},
        {"a record without resolutions", 0, 0, 0, 0, 792, 612, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t rec[120] = {0};
        auto put = [&](int at, int16_t v) {
            rec[at] = uint8_t(uint16_t(v) >> 8);
            rec[at + 1] = uint8_t(v);
        };
        put(4, c.vres);
        put(6, c.hres);
        put(16, c.top);
        put(18, c.left);
        put(20, c.bottom);
        put(22, c.right);
        disposehandle(s->settings.pageformat);
        s->settings.pageformat = nullptr;
        disposehandle(s->settings.printrecord);
        s->settings.printrecord = newhandlefrom(rec, sizeof rec);
        EXPECT_EQ(sessionpaper(), str(c.paper));
    }
}
