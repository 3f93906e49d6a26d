// The VT printer's print document: a host's printer-controller output,
// flushed page by page, makes one PDF that stays open between pages until
// the controller, the End Print Job command, the action or the session's
// close ends it; a failure stops the spool until the user clears it.
#include "app/documents.h"
#include "textwin/printfixture.h"

#include "menus/menus.h"
#include "terminal/keyout.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "terminal/printpage.h"
#include "terminal/vtreport.h"

#include <functional>

#include <unistd.h>

using namespace printfixture;

namespace {

struct VtPrintJob : PrintTest {
    int16_t lpp = 0; // lines the VT printer puts on a page

    void SetUp() override
    {
        PrintTest::SetUp();
        getcontext(s);
        s->settings.vtprintprompt = 0;
        s->settings.vtprinteject = 1;
        // A page format first, so that the spool's pages are the job's pages.
        ASSERT_EQ(DoPageSetupDialog(), 0);
        setprpagelen();
        lpp = s->term.printer.pagelength;
        ASSERT_GT(lpp, 10);
        dialogsshown = 0;
    }
    void feed(const std::string& bytes)
    {
        getcontext(s);
        s->term.input.str(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Lines "<prefix>from" to "<prefix>to", each ended by CR LF as a host sends them.
    static std::string hostlines(int from, int to, const char* prefix = "line")
    {
        std::string t;
        for (int i = from; i <= to; i++)
            t += std::string(prefix) + std::to_string(i) + "\r\n";
        return t;
    }
    // The next jobs go to this file of the test's folder.
    void printto(const std::string& name)
    {
        pdf = path(name);
        setprintoutputfile(pdf);
    }
    void expectfile(const std::string& name, int n, const char* prefix)
    {
        pdf = path(name);
        expectpages(n, prefix);
    }
    bool has(int p, const std::string& line) { return page(p).find(line + "\n") != std::string::npos; }
    // Each page of the file holds its share of lines 1 to n, numbered from 1.
    void expectpages(int n, const char* prefix = "line")
    {
        const int want = (n + lpp - 1) / lpp;
        ASSERT_EQ(pages(), want);
        for (int p = 1; p <= want; p++) {
            SCOPED_TRACE("page " + std::to_string(p));
            const std::string t = page(p);
            EXPECT_EQ(footnumber(t), p);
            const int first = (p - 1) * lpp + 1, last = std::min(n, p * lpp);
            EXPECT_TRUE(has(p, prefix + std::to_string(first)));
            EXPECT_TRUE(has(p, prefix + std::to_string(last)));
            if (last < n) {
                EXPECT_FALSE(has(p, prefix + std::to_string(last + 1)));
            }
        }
    }
};

} // namespace

TEST_F(VtPrintJob, AControllerJobIsOneDocumentOfNumberedPages)
{
    struct Case {
        const char* name;
        uint16_t prompt;
        int lines;
        int dialogs;
    };
    const Case cases[] = {
        {"without the print dialog", 0, 0, 0},
        {"with the print dialog: once, for the first page", 1, 0, 1},
        {"pages exactly full", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.lines < 0 ? 3 * lpp : 2 * lpp + lpp / 2;
        std::remove(pdf.c_str());
        dialogsshown = 0;
        s->settings.vtprintprompt = c.prompt;
        feed("before\x1b[5i" + hostlines(1, n));
        EXPECT_EQ(s->term.printer.pmdocopen, 1) << "the document stays open between pages";
        feed("\x1b[4iafter");
        EXPECT_EQ(s->term.printer.pmdocopen, 0);
        EXPECT_EQ(s->term.printctl, 0);
        EXPECT_EQ(dialogsshown, c.dialogs);
        EXPECT_EQ(s->tw.linesperpage, lpp) << "the spool's pages are the printed pages";
        expectpages(n);
        EXPECT_TRUE(messages.empty());
    }
    EXPECT_EQ(inprint, 0);
}

TEST_F(VtPrintJob, AControllerJobAfterTheEndStartsANewDocument)
{
    feed("\x1b[5i" + hostlines(1, lpp + 2, "first") + "\x1b[4i");
    printto("second.pdf");
    feed("\x1b[5i" + hostlines(1, 3, "second") + "\x1b[4i");
    expectfile("second.pdf", 3, "second");
    expectfile("out.pdf", lpp + 2, "first");

    // A controller ended by a reset left its document open: the next one still starts anew.
    printto("third.pdf");
    feed("\x1b[5i" + hostlines(1, lpp, "third"));
    ASSERT_EQ(s->term.printer.pmdocopen, 1);
    ASSERT_EQ(setvtsize(24, 80), 0);
    printto("fourth.pdf");
    feed("\x1b[5i" + hostlines(1, 2, "fourth") + "\x1b[4i");
    expectfile("fourth.pdf", 2, "fourth");
    expectfile("third.pdf", lpp, "third");
}

TEST_F(VtPrintJob, EachWayOfEndingAnOpenDocumentFinishesItsFile)
{
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"the host ends the controller", [&] { feed("\x1b[4i"); }},
        {"End Print Job",
         [&] {
             myEvent.modifiers = 0;
             menufile(20);
         }},
        {"the action that ends the printer output",
         [&] {
             s->queue.macroerror = 0;
             proc_token(Action{'F', 'd'});
             EXPECT_EQ(s->queue.macroerror, 0);
         }},
        {"the session closes",
         [&] {
             closesessionwindow(s);
             s = nullptr;
         }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printto("end" + std::to_string(k++) + ".pdf");
        if (s->term.printctl)
            feed("\x1b[4i");
        // A page printed, three lines still in the spool.
        feed("\x1b[5i" + hostlines(1, lpp + 3));
        ASSERT_EQ(s->term.printer.pmdocopen, 1);
        ASSERT_TRUE(prjobrunning());
        c.end();
        EXPECT_FALSE(prjobrunning());
        if (s) {
            EXPECT_EQ(s->term.printer.pmdocopen, 0);
            EXPECT_TRUE(s->term.printer.spool.empty());
        }
        expectpages(lpp + 3);
    }
}

TEST_F(VtPrintJob, AnotherSessionsJobEndsTheOpenDocumentFirst)
{
    std::string doc = path("Other");
    ASSERT_TRUE(writeshelldocument(doc));
    ASSERT_EQ(opendocumentpath(doc.c_str(), 0), 0);
    SessionRecord* other = conns[conncount - 1];
    ASSERT_NE(other, s);
    SessionRecord* mine = s;
    feed("\x1b[5i" + hostlines(1, lpp + 1));
    ASSERT_EQ(s->term.printer.pmdocopen, 1);

    printto("other.pdf");
    s = other;
    s->settings.vtprintprompt = 0;
    s->settings.vtprinteject = 1;
    getcontext(s);
    setprpagelen();
    feed("\x1b[5i" + hostlines(1, 2, "other") + "\x1b[4i");
    EXPECT_EQ(mine->term.printer.pmdocopen, 0);
    EXPECT_FALSE(prjobrunning());
    ASSERT_EQ(pages(), 1);
    EXPECT_TRUE(has(1, "other1"));
    EXPECT_TRUE(has(1, "other2"));
    closesessionwindow(other);
    s = mine;

    // The first session's page stands whole in its own file, its tail still spooled.
    expectfile("out.pdf", lpp, "line");
    EXPECT_FALSE(s->term.printer.spool.empty());
}

TEST_F(VtPrintJob, AFailedJobStopsTheSpoolUntilTheUserClearsIt)
{
    setprintoutputfile(path("missing/folder/out.pdf"));
    feed("\x1b[5i" + hostlines(1, lpp + 1));
    EXPECT_EQ(textwlastmessage, 208);
    EXPECT_EQ(s->menustate.stopretry, 1);
    EXPECT_EQ(s->term.printer.pmdocopen, 0);
    ASSERT_EQ(messages.size(), 1u) << "one message for the job";
    // Later chunks are dropped, quietly.
    feed(hostlines(lpp + 2, 2 * lpp + 1) + "\x1b[4i");
    feed("\x1b[5i" + hostlines(1, 2) + "\x1b[4i");
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(s->term.printer.spool.empty());

    // End Print Job clears the stop; the next job prints only what came after.
    myEvent.modifiers = 0;
    menufile(20);
    EXPECT_EQ(s->menustate.stopretry, 0);
    setprintoutputfile(pdf);
    feed("\x1b[5i" + hostlines(1, 2, "again") + "\x1b[4i");
    expectpages(2, "again");
    EXPECT_EQ(page(1).find("line"), std::string::npos);
}
