// Device reports (identity, status, cursor position, terminal parameters)
// and the printer controller with its print spool.
#include "terminal/vtreport.h"

#include "core/mainloop.h"
#include "terminal/passes.h"
#include "terminal/scrollback.h"
#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/session.h"
#include "terminal/chrome.h"
#include "terminal/line25.h"
#include "terminal/printpage.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// 65535 marks that no serial page is open. serialplain then writes the margins before the next
// byte, and vtprintflush puts the mark back after each serial page.
uint16_t printseriallinecount = 65535;

namespace {

// Reply texts of the terminal-type string list, by entry number.
const char kVt100AvoId[] = "?1;2c";               // 16
// The replies hold no introducer: vtsendcsi goes first and picks ESC [ or 0x9B by csi8bit.
const char kVt102Id[] = "?6c";                    // 17
const char kVt220Id[] = "?62;1;2;6;7;8;9c";       // 18
const char kVt220SubId[] = ">1;10;0c";            // 19
const char kImOkStr[] = "0n";                     // 20
// The text starts at a semicolon because vtreport sends the leading digit itself, so CSI x is
// answered with 2;1;1;128;128;1;0x.
const char kReqTparmTail[] = ";1;1;128;128;1;0x"; // 21: no parity, 8 bits, 38400 baud
const char kKeyboardLanguage[] = "?27;1n";        // 22: North American
const char kSerialTab[] = "   ";                  // 33

const char kSpoolShort[] = "Not enough memory to spool the printout";

// These values index termnotoffered and are compared with termtype, so they can't be renumbered
// freely.
enum : uint16_t {
    kTypeVt100 = 0,
    kTypeVt102 = 3,
    kTypeVt220 = 4,
};

VtPrinter& prn()
{
    return emdp->term.printer;
}

// The printing settings of the session, as the Printing settings dialog edits them.
const SessionSettings& prset()
{
    return emdp->settings;
}

// Host-requested printing asks with the print dialog first (once a document).
int16_t printprompt()
{
    return int16_t(prset().vtprintprompt != 0);
}

// Either the global default or the session's own flag selects the serial path. The question is
// asked again for each plain byte and at each page end.
bool serialprinter()
{
    return printserialdefault || emdp->printserial;
}

// A run the spool cannot take is dropped with a message; printing goes on.
void spoolappend(const uint8_t* p, size_t n)
{
    std::vector<uint8_t>& spool = prn().spool;
    // memtest is asked only when the vector would have to grow; its zero means this run is
    // dropped.
    if (spool.capacity() - spool.size() < n) {
        const char* message = generalmessage(312);
        if (memtest(spool.size() + n, *message ? message : kSpoolShort) == 0)
            return;
    }
    // The allocation may still fail after memtest agreed. The spool then keeps what it held, and
    // only the new run is lost.
    try {
        spool.insert(spool.end(), p, p + n);
    } catch (const std::bad_alloc&) {
        prerr25(kSpoolShort);
    }
}

void spoolappend(const char* s)
{
    spoolappend(reinterpret_cast<const uint8_t*>(s), strlen(s));
}

void spoolempty()
{
    // clear keeps the capacity, so a following page of the same size needs no new allocation.
    prn().spool.clear();
}

size_t spoolsize()
{
    return prn().spool.size();
}

void blanks(int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        spoolappend(" ");
}

void serialle()
{
    spoolappend(prset().vtprintaddlf ? "\r\n" : "\r");
}

// The scan of one vtprintchars call: plain bytes gather in run.
struct PrintScan {
    // This is the caller's buffer, which also gathers the bytes of a possible escape sequence.
    // Whatever writes straight to the spool must call flushrun first, or its output would land
    // ahead of earlier text.
    std::vector<uint8_t>& run;
    void flushrun()
    {
        spoolappend(run.data(), run.size());
        run.clear();
    }
    void pmplain(uint8_t c);
    void serialplain(uint8_t c);
    void plainchar(uint8_t c)
    {
        if (serialprinter())
            serialplain(c);
        else
            pmplain(c);
    }
};

void PrintScan::pmplain(uint8_t c)
{
    VtPrinter& pr = prn();
    switch (c) {
    case '\r':
    case '\n':
        // The LF of a CR LF pair adds no second line. printlastbyte lives in the session's printer
        // state, so a pair split over two calls is still recognised.
        if (c == '\n' && pr.printlastbyte == '\r')
            return;
        run.push_back('\r');
        flushrun();
        pr.printcolumn = 0;
        pr.pagelines++;
        // A pagelength of 66 prints the page at the 66th line end, and vtprintflush sets pagelines
        // back to 0. A length of 0 or less turns the automatic page end off.
        if (pr.pagelength > 0 && pr.pagelines >= pr.pagelength) {
            // The page end replaces the line end, when the spool could take it.
            if (!pr.spool.empty() && pr.spool.back() == '\r')
                pr.spool.pop_back();
            vtprintflush();
        }
        return;
    case '\f':
        flushrun();
        vtprintflush();
        return;
    case '\t': {
        flushrun();
        // Stops lie every 8 columns: column 10 gets 6 blanks and moves to 16, and column 16 gets a
        // full 8.
        const int32_t n = 8 - pr.printcolumn % 8;
        blanks(n);
        pr.printcolumn = uint16_t(pr.printcolumn + n);
        return;
    }
    default:
        run.push_back(c);
        pr.printcolumn++;
        return;
    }
}

void PrintScan::serialplain(uint8_t c)
{
    VtPrinter& pr = prn();
    // The margins wait for the first byte of a page, so ending a page does not by itself begin the
    // next one.
    if (printseriallinecount == 65535) {
        flushrun();
        printseriallinecount = 0;
        for (int32_t i = 0; i < int32_t(prset().tprintserialtopmarg); i++)
            serialle();
        blanks(prset().tprintserialleftmarg);
    }
    switch (c) {
    case '\r':
    case '\n':
        if (c == '\n' && pr.printlastbyte == '\r')
            return;
        flushrun();
        serialle();
        pr.printcolumn = 0;
        printseriallinecount++;
        // The count covers text lines, not the top margin. On a full page the left margin is left
        // to the next page's opening; otherwise the new line gets it here.
        if (printseriallinecount >= prset().tprintserialpagelen)
            vtprintflush();
        else
            blanks(prset().tprintserialleftmarg);
        return;
    case '\f':
        flushrun();
        vtprintflush();
        return;
    case '\t':
        flushrun();
        spoolappend(kSerialTab);
        return;
    default:
        run.push_back(c);
        pr.printcolumn++;
        return;
    }
}

void printscreen()
{
    VtPrinter& pr = prn();
    // Rows must be scanned as text from the start. A leftover state would take the first
    // characters of a row for the rest of an escape sequence.
    pr.printstate = 0;
    if (emdp->term.printscreenpage) {
        term_textwin.printasked('P', printprompt(), 0);
        bkrd_service(2);
        return;
    }
    const ScreenBuffer& s = emdp->term.screen;
    // Without printfullscreen only the scrolling region is printed: a region of rows 4 to 19 gives
    // 16 rows, both ends included.
    const int32_t first = emdp->term.printfullscreen ? 0 : s.scrolltop;
    const int32_t last = emdp->term.printfullscreen ? s.lastrow : s.scrollbottom;
    for (int32_t r = first; r <= last; r++)
        vtprintrow(r);
}

void mediacopy(int32_t n)
{
    // Cleared before anything prints, because vtprintflush throws the spool away while this flag
    // is set.
    emdp->term.printcancel = 0;
    switch (n) {
    case 0:
        printscreen();
        break;
    case 4:
        // While printctl is on, vt100str passes the bytes to vtprintchars, which matches CSI 4 i
        // itself. This case serves the sequence when it arrives outside the controller.
        emdp->term.printctl = 0;
        showprintflag(emdp);
        break;
    case 5:
        emdp->term.printctl = 1;
        // Makes the first vtprintflush start a new document, with the page number restarted and,
        // on the page printer, the prompt allowed.
        prn().pagestarted = 1;
        prn().printstate = 0;
        prn().heldcount = 0; // bytes held when a reset ended the last controller
        prn().printcolumn = 0;
        showprintflag(emdp);
        break;
    default:
        break;
    }
}

void reportcursor()
{
    int32_t row = ypos;
    // In origin mode rows count from the top of the region: ypos 9 with scrolltop 4 is reported as
    // row 6.
    if (emdp->term.originmode)
        row -= emdp->term.screen.scrolltop;
    char text[32];
    snprintf(text, sizeof text, "%d;%dR", int(row + 1), int(xpos + 1));
    vtsendcsi();
    vtsendtext(text);
    vtflush();
}

void replycsi(const char* text)
{
    vtsendcsi();
    vtsendtext(text);
    vtflush();
}

bool offered(int16_t t)
{
    // The range test comes first because it guards the index; a type outside 0 to 7 counts as not
    // offered.
    return t >= 0 && t < 8 && !emdp->term.termnotoffered[t];
}

} // namespace

// A row up to its last non-blank, then a CR (a blank row still ends a line).
void vtprintrow(int32_t row)
{
    const uint8_t* p = emrowchars(emdp->term.screen, row);
    size_t n = linelength;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0))
        n--;
    // Going through vtprintchars instead of straight to the spool keeps the column, line count and
    // page end in step with the text.
    if (n)
        vtprintchars(p, n);
    static const uint8_t cr = '\r';
    vtprintchars(&cr, 1);
}

void vtidentify(int32_t n)
{
    if (n != 0) {
        vtflush();
        return;
    }
    vtsendcsi();
    const int16_t t = emdp->term.termtype;
    const char* id = nullptr;
    if (!offered(t)) {
        // The session's own type is not offered, so the first offered one of VT100, VT102 and
        // VT220 answers. If none is, the VT100 reply is used.
        if (offered(kTypeVt100))
            id = kVt100AvoId;
        else if (offered(kTypeVt102))
            id = kVt102Id;
        else if (!offered(kTypeVt220))
            id = kVt100AvoId;
        else
            id = kVt220Id;
    } else if (t == kTypeVt100) {
        id = kVt100AvoId;
    } else if (t == kTypeVt102) {
        id = kVt102Id;
    } else if (t >= 4 && t <= 6) {
        id = kVt220Id;
    }
    if (id)
        vtsendtext(id);
    vtflush();
}

void vtreport(uint8_t final)
{
    // vtparam gives 0 for a missing parameter, so CSI c and CSI 0 c are treated alike.
    const int32_t n = vtparam(0);
    switch (final) {
    case 'c': /* DA: device attributes */
        vtidentify(n);
        break;
    case 'n': /* DSR: device status report */
        if (n == 5)
            replycsi(kImOkStr);
        else if (n == 6)
            reportcursor();
        break;
    case 'x': { /* DECREQTPARM: request terminal parameters */
        vtsendcsi();
        const uint8_t kind = n != 0 ? '3' : '2';
        vtsendstr(&kind, 1);
        vtsendtext(kReqTparmTail);
        vtflush();
        break;
    }
    case 'y': /* DECTST: invoke confidence test */
        // The count is tested because vtparam(1) is also 0 when absent: CSI 2;0y resets, while CSI
        // 2y does not.
        if (emdp->term.vtparamcount == 2 && n == 2 && vtparam(1) == 0)
            vt100reset();
        break;
    case 'i': /* MC: media copy */
        mediacopy(n);
        break;
    default:
        break;
    }
}

void vtreportprivate(uint8_t final)
{
    const int32_t n = vtparam(0);
    if (final == 'n') {
        // The answers are fixed and do not consult the printer or key state.
        if (n == 15)
            replycsi("?10n");
        else if (n == 25)
            replycsi("?20n");
        else if (n == 26)
            replycsi(kKeyboardLanguage);
        return;
    }
    if (final != 'i')
        return;
    emdp->term.printcancel = 0;
    switch (n) {
    case 1:
        if (!emdp->term.printcancel)
            vtprintrow(ypos);
        showprintflag(emdp);
        break;
    case 4:
        emdp->term.autoprint = 0;
        showprintflag(emdp);
        break;
    case 5:
        emdp->term.autoprint = 1;
        showprintflag(emdp);
        break;
    default:
        break;
    }
}

void vtreportsecondary(uint8_t final)
{
    if (final == 'c')
        replycsi(kVt220SubId);
}

// Scans for the end of the controller while spooling the rest. printstate is 0 in text, 1 after
// ESC, 2 after CSI, 3 after CSI 4, and 5 after an ESC that interrupted a sequence. The result is
// the number of bytes used, and the caller interprets what follows.
size_t vtprintchars(const uint8_t* buf, size_t len)
{
    VtPrinter& pr = prn();
    if (pr.pagelength == 0)
        setprpagelen();
    // Local, so that a page printed in the middle (which runs the event loop) cannot disturb it.
    std::vector<uint8_t> runbytes(pr.held, pr.held + pr.heldcount);
    runbytes.reserve(len + sizeof pr.held);
    pr.heldcount = 0;
    PrintScan scan{runbytes};
    for (size_t i = 0; i < len; i++) {
        const uint8_t c = buf[i];
        if (pr.printstate == 5) {
            scan.flushrun();
            pr.printstate = 1;
        }
        switch (pr.printstate) {
        case 0:
            if (c == 0x1B || (c == 0x9B && emdp->term.termtype == kTypeVt220)) {
                // Text before the introducer leaves the run first, so that the run holds just the
                // candidate sequence and can be dropped or held as a whole.
                scan.flushrun();
                runbytes.push_back(c);
                pr.printstate = c == 0x1B ? 1 : 2;
            } else {
                scan.plainchar(c);
            }
            break;
        case 1:
            if (c == 0x1B) {
                runbytes.push_back(c);
                pr.printstate = 5;
            } else if (c == '[') {
                runbytes.push_back(c);
                pr.printstate = 2;
            } else {
                pr.printstate = 0;
                scan.plainchar(c);
            }
            break;
        case 2:
        case 3:
            if (c == 0x1B) {
                runbytes.push_back(c);
                pr.printstate = 5;
            } else if (pr.printstate == 2 && c == '4') {
                runbytes.push_back(c);
                pr.printstate = 3;
            } else if (pr.printstate == 3 && c == 'i') {
                runbytes.clear(); // CSI 4 i ends the controller and never reaches the printer
                // The page in hand is ejected, then the document ends as one job.
                if (prset().vtprinteject && spoolsize())
                    vtprintflush();
                term_textwin.documentended(emdp);
                pr.printstate = 0;
                emdp->term.printctl = 0;
                showprintflag(emdp);
                pr.printlastbyte = c;
                // For abc, ESC [ 4 i and then $, i is 6 here and 7 is returned, so vt100str
                // resumes at the $.
                return i + 1;
            } else {
                // Some other sequence, such as ESC [ 4 m: its earlier bytes are still in the run,
                // so the printer receives it complete.
                pr.printstate = 0;
                scan.plainchar(c);
            }
            break;
        default:
            pr.printstate = 0;
            scan.plainchar(c);
            break;
        }
        pr.printlastbyte = c;
    }
    // An unfinished sequence waits for the next call: it may yet be the end of the controller.
    if (pr.printstate != 0 && runbytes.size() <= sizeof pr.held) {
        // If the buffer ends after ESC [ 4, these three bytes are kept with printstate 3, and an i
        // opening the next call completes the match.
        std::copy(runbytes.begin(), runbytes.end(), pr.held);
        pr.heldcount = uint8_t(runbytes.size());
        runbytes.clear();
    }
    scan.flushrun();
    return len;
}

// The page printer is handed the spool, which is then emptied. The serial path only appends the
// page's ending and leaves the spool filled for the port.
void vtprintflush()
{
    VtPrinter& pr = prn();
    if (emdp->term.printcancel) {
        spoolempty();
        pr.pagelines = 0;
        return;
    }
    if (!serialprinter()) {
        if (pr.pagestarted) {
            pr.pagenumber = 0;
            // A new controller starts a new document, whatever ended the last one.
            term_textwin.documentended(emdp);
            // Only the first page of a document may prompt; later pages pass 0.
            term_textwin.printasked('V', printprompt(), 0);
            pr.pagestarted = 0;
        } else {
            term_textwin.printasked('V', 0, 0);
        }
        bkrd_service(2);
        // Emptied last, because the page's text must stay in the spool while printasked and
        // bkrd_service run.
        spoolempty();
        pr.pagelines = 0;
        return;
    }
    if (pr.pagestarted) {
        pr.pagenumber = 1;
        pr.pagestarted = 0;
    } else {
        pr.pagenumber++;
    }
    // The page number goes on the numbered line, below the page's own lines.
    if (prset().printaddpage) {
        // Without this, adding the top margin to 65535 would wrap round.
        if (printseriallinecount == 65535)
            printseriallinecount = 0;
        printseriallinecount = uint16_t(printseriallinecount + prset().tprintserialtopmarg);
        while (printseriallinecount <= prset().tprintserialnumberline) {
            serialle();
            printseriallinecount++;
        }
        blanks(40);
        char number[16];
        snprintf(number, sizeof number, "%5d", int(pr.pagenumber));
        spoolappend(number);
        for (int i = 0; i < 4; i++)
            serialle();
    }
    if (prset().vtprintserialaddff)
        spoolappend("\f");
    printseriallinecount = 65535;
    pr.pagelines = 0;
    // The serial-line output drains the spool to the port.
}

uint32_t printspoollength(SessionRecord* s)
{
    return s ? uint32_t(s->term.printer.spool.size()) : 0;
}
