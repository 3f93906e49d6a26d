// Printing: the terminal screen, selections, the VT print spool, text windows
// and the clipboard, laid out in lines and pages with margins and page
// numbers, through the platform's printing layer or to the serial printer.
#include "textwin/textwinint.h"

#include "config/globalconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "terminal/clipboard.h"
#include "core/session.h"
#include "platform/printing.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "terminal/line25.h"
#include "terminal/printpage.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/vtreport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

PrintTextProc QDprocs = nullptr;
RGBColor printsavedcolor = {0, 0, 0};

namespace {

constexpr int16_t kMaxPage = 9999;

uint16_t printtranslate = 0;

// The chosen page format stays with the session and goes into its document.
void setformat(SessionRecord* s, const std::string& flat)
{
    Handle& h = s->settings.pageformat;
    if (!h)
        h = newhandle(0);
    if (!h || sethandlesize(h, int32_t(flat.size())) != 0)
        return;
    std::memcpy(hptr(h), flat.data(), flat.size());
    storepageformat(s);
}

struct Line {
    std::string text;
    bool formfeed = false; // the line ended at a form feed: the page ends with it
};

// Lines end at CR and at form feed.
std::vector<Line> splitlines(const std::string& text)
{
    std::vector<Line> out;
    std::string cur;
    for (char c : text) {
        if (c == '\r' || c == '\f') {
            out.push_back({cur, c == '\f'});
            cur.clear();
        } else if (c != '\n')
            cur.push_back(c);
    }
    if (!cur.empty())
        out.push_back({cur, false});
    return out;
}

// A text window's lines as the window breaks them, and at form feeds.
std::vector<Line> windowlines(TEHandle te, int32_t from, int32_t to)
{
    std::vector<Line> out;
    const std::string& t = te->text;
    const int32_t n = tenumlines(te);
    for (int32_t k = 0; k < n; k++) {
        const int32_t a = std::max(te->linestarts[size_t(k)], from);
        const int32_t b = std::min(te->linestarts[size_t(k + 1)], to);
        if (a >= b)
            continue;
        std::string piece = t.substr(size_t(a), size_t(b - a));
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        size_t at;
        while ((at = piece.find('\f')) != std::string::npos) {
            out.push_back({piece.substr(0, at), true});
            piece.erase(0, at + 1);
        }
        out.push_back({piece, false});
    }
    return out;
}

void translateline(const SessionRecord* s, std::string& text)
{
    if (!printtranslate || !s->settings.tablehandle || gethandlesize(s->settings.tablehandle) < 256)
        return;
    const auto* map = reinterpret_cast<const uint8_t*>(hptr(s->settings.tablehandle));
    for (char& c : text)
        c = char(map[uint8_t(c)]);
}

} // namespace

void drawline(const uint8_t* text, int32_t length, int16_t positioned, int16_t h, int16_t v)
{
    SessionRecord* s = emdp;
    if (!s || !text || length <= 0)
        return;
    std::string t(reinterpret_cast<const char*>(text), size_t(length));
    translateline(s, t);
    const auto* p = reinterpret_cast<const uint8_t*>(t.data());
    if (!positioned || docourierprint) {
        prdrawtext(h, v, p, length);
        return;
    }
    // Each word at its column, never over the end of the one before.
    const uint8_t* zw = s->term.win.zerowidth;
    const int16_t cw = s->tw.printcharwidth;
    int32_t col = 0, lastend = h - cw;
    int32_t i = 0;
    while (i < length) {
        if (p[i] == ' ') {
            col++;
            i++;
            continue;
        }
        int32_t j = i, cols = 0;
        while (j < length && p[j] != ' ') {
            if (!zw[p[j]])
                cols++;
            j++;
        }
        const int32_t x = std::max<int32_t>(h + col * cw, lastend + cw);
        prdrawtext(int16_t(x), v, p + i, j - i);
        lastend = x + prtextwidth(p + i, j - i);
        col += cols;
        i = j;
    }
}

int32_t DoPageSetupDialog()
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    std::string flat = formatof(s);
    if (!prformatvalid(flat))
        flat = prdefaultformat();
    const int32_t r = prpagesetupdialog(&flat);
    if (r == 0) {
        setformat(s, flat);
        s->term.printer.pagelength = 0; // the VT printer measures the new paper at its next bytes
    }
    return r;
}

int32_t LoadAndUnflattenPageFormat(Handle* pageformat)
{
    SessionRecord* s = emdp;
    if (!pageformat)
        return -1;
    *pageformat = nullptr;
    if (!s)
        return 0;
    const std::string flat = formatof(s);
    if (flat.empty())
        return 0;
    if (!s->settings.pageformat || gethandlesize(s->settings.pageformat) != flat.size() ||
        std::memcmp(hptr(s->settings.pageformat), flat.data(), flat.size()) != 0) {
        // An older document's print record becomes the session's page format.
        disposehandle(s->settings.pageformat);
        s->settings.pageformat = newhandlefrom(flat.data(), flat.size());
    }
    *pageformat = s->settings.pageformat;
    return 0;
}

void storepageformat(SessionRecord* s)
{
    const Handle h = s ? s->settings.pageformat : nullptr;
    if (!h || gethandlesize(h) == 0)
        return;
    // A session never saved has no document of its own: its next save writes it.
    if (s->unsaved || reopenconfig(s, 3, 0, 0) != 0)
        return;
    const int16_t ref = int16_t(s->docresfile[0]);
    if (ref != appresfid && ref != setresfid) {
        const int16_t was = curresfile();
        useresfile(ref);
        if (Handle copy = newhandlefrom(hptr(h), size_t(gethandlesize(h)))) {
            updateresource(copy, fourcc("PREK"), 0, generalmessage(233));
            disposehandle(copy);
        }
        useresfile(was);
    }
    closeconfig(s, 0);
}

namespace {

// The text of a mode's source; false when there is none.
bool sourcetext(SessionRecord* s, uint8_t mode, std::string* out, std::vector<Line>* lines)
{
    char* block = nullptr;
    int32_t n = 0;
    switch (mode) {
    case 'R':
        n = getselection(&block, 1, 0);
        break;
    case 'V':
        out->assign(s->term.printer.spool.begin(), s->term.printer.spool.end());
        break;
    case 'Q':
        n = int32_t(gettextscrap(&block));
        break;
    case 'q':
    case 'p': {
        TEHandle te = s->tw.te;
        if (!te)
            return false;
        int32_t a = 0, b = tegetlength(te);
        if (mode == 'q' && te->selstart != te->selend) {
            a = te->selstart;
            b = te->selend;
        }
        *lines = windowlines(te, a, b);
        out->assign(te->text, size_t(a), size_t(b - a));
        return !out->empty();
    }
    default:
        break;
    }
    if (block && n > 0)
        out->assign(block, size_t(n));
    // A selection is a block of our own; the clipboard's text stays its own.
    if (mode == 'R')
        delete[] block;
    *lines = splitlines(*out);
    return !out->empty();
}

void pagenumber(SessionRecord* s, int16_t page, int16_t x0, int16_t bottom, const Rect& paper, const Rect& pagerect)
{
    char num[8];
    std::snprintf(num, sizeof num, "%d", int(page));
    const TextWindowState& tw = s->tw;
    const int16_t y = int16_t(std::min<int32_t>(bottom + 2 * tw.printlineheight, pagerect.bottom - tw.printdescent));
    const int16_t x = int16_t(x0 + (paper.right - s->settings.tprintQDrightmarg - x0) / 2 - tw.printcharwidth);
    prdrawtext(x, y, reinterpret_cast<const uint8_t*>(num), int32_t(std::strlen(num)));
}

// Pages of text lines; false when a page could not begin.
bool printlines(SessionRecord* s, uint8_t mode, const std::vector<Line>& lines, int16_t first, int16_t last)
{
    TextWindowState& tw = s->tw;
    const SessionSettings& c = s->settings;
    Rect paper, pagerect;
    prgetrects(&paper, &pagerect);
    const int16_t x0 = int16_t(paper.left + c.tprintQDleftmarg);
    const int16_t bottom = int16_t(paper.bottom - c.tprintQDbottommarg);
    const bool positioned = mode != 'p' && tw.columnsalign;
    size_t idx = 0;
    do {
        // Page numbers stay within 1-9999.
        tw.pagecounter = int16_t(std::min<int32_t>(tw.pagecounter + 1, kMaxPage));
        const bool drawn = tw.pagecounter >= first && tw.pagecounter <= last;
        if (drawn && prpagebegin() != 0)
            return false;
        setprintfont(0);
        const int16_t base = int16_t(paper.top + c.tprintQDtopmarg + tw.printlineheight - tw.printdescent);
        int32_t y = base;
        // At least one line a page, whatever the margins leave.
        bool any = false;
        while (idx < lines.size()) {
            if (any && y >= bottom)
                break;
            const Line& l = lines[idx++];
            any = true;
            if (drawn && !l.text.empty())
                drawline(reinterpret_cast<const uint8_t*>(l.text.data()), int32_t(l.text.size()), positioned ? 1 : 0,
                         x0, int16_t(y));
            if (l.formfeed)
                break;
            y += tw.printlineheight;
        }
        if (drawn) {
            if (c.printaddpage)
                pagenumber(s, tw.pagecounter, x0, bottom, paper, pagerect);
            prpageend();
        }
        if (tw.pagecounter >= kMaxPage)
            break;
    } while (idx < lines.size());
    return true;
}

// The terminal screen painted as it shows, on one page.
bool printscreenpicture(SessionRecord* s, int16_t first, int16_t last)
{
    TextWindowState& tw = s->tw;
    tw.pagecounter = int16_t(std::min<int32_t>(tw.pagecounter + 1, kMaxPage));
    if (tw.pagecounter < first || tw.pagecounter > last || !s->termwindow)
        return true;
    if (prpagebegin() != 0)
        return false;
    setprintfont(0);
    const TermWindow& w = s->term.win;
    const Rect src{w.texttop, w.textleft, w.textbottom, w.textright};
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->termwindow));
    emprep();
    paintbuf(s->term.screen.screenchars, 0, 1);
    emend();
    setport(was);
    Rect paper;
    prgetrects(&paper, nullptr);
    const SessionSettings& c = s->settings;
    const int32_t width = std::max(1, paper.right - paper.left - c.tprintQDleftmarg - c.tprintQDrightmarg);
    const int32_t sw = std::max(1, src.right - src.left), sh = std::max(1, src.bottom - src.top);
    const int32_t height = sh * width / sw;
    const Rect dst{int16_t(paper.top + c.tprintQDtopmarg), int16_t(paper.left + c.tprintQDleftmarg),
                   int16_t(paper.top + c.tprintQDtopmarg + height), int16_t(paper.left + c.tprintQDleftmarg + width)};
    prdrawport(getwindowport(s->termwindow), &src, &dst);
    if (c.printaddpage)
        pagenumber(s, tw.pagecounter, dst.left, int16_t(paper.bottom - c.tprintQDbottommarg), paper, paper);
    prpageend();
    return true;
}

// The selected rows as stored lines counted from the oldest line kept
// (scrollback, then the live screen): [first, end).  A selection within one
// row gives that row when it reaches right of its start; the end row counts
// when the selection reaches into it; 3270 screens are taken whole.
struct RowSpan {
    int64_t first = 0, end = 0;
};

int64_t storedlines(const SessionRecord* s)
{
    const Scrollback& sc = s->term.scroll;
    return sc.chars.handle && scrollwidth(s) > 0 ? sc.chars.used / scrollwidth(s) : 0;
}

RowSpan selectedrows(const SessionRecord* s)
{
    const TerminalSelection& sel = s->term.sel;
    const int32_t rows = s->term.screen.screenrows;
    if (!sel.selpresent || rows <= 0)
        return {};
    int64_t sr = sel.selstartrow, er = sel.selendrow;
    if (sr == er)
        er = sel.selendcol > sel.selstartcol ? er + 1 : er;
    else if (sel.selendcol != 0)
        er++;
    if (s->ibm3270mode) {
        sr = sr >= 0 ? sr / rows * rows : -((-sr + rows - 1) / rows) * rows;
        er = er > 0 ? (er + rows - 1) / rows * rows : er;
    }
    const int64_t total = storedlines(s) + (s->scrollbackview ? 0 : rows);
    RowSpan span{std::clamp<int64_t>(s->term.scroll.view + sr, 0, total),
                 std::clamp<int64_t>(s->term.scroll.view + er, 0, total)};
    if (span.end < span.first)
        span.end = span.first;
    return span;
}

// One stored line's characters and attribute words (none kept: plain).
void fetchrow(const SessionRecord* s, int64_t line, uint8_t* chars, uint16_t* attrs)
{
    const Scrollback& sc = s->term.scroll;
    const ScreenBuffer& sb = s->term.screen;
    const int64_t ll = linelength;
    const int64_t stored = storedlines(s);
    std::memset(attrs, 0, size_t(ll) * 2);
    if (line < stored) {
        // A line stored wider than the screen is cut to it, a narrower one blank beyond.
        const int64_t sw = scrollwidth(s), n = std::min(sw, ll);
        std::memset(chars, ' ', size_t(ll));
        std::memcpy(chars, sc.chars.handle + sc.chars.usedfrom + line * sw, size_t(n));
        if (sc.attrs.handle && sc.attrs.used >= (line + 1) * sw * 2)
            std::memcpy(attrs, sc.attrs.handle + sc.attrs.usedfrom + line * sw * 2, size_t(n) * 2);
        return;
    }
    const int64_t row = line - stored;
    if (!sb.screenchars || row < 0 || row >= sb.screenrows) {
        std::memset(chars, ' ', size_t(ll));
        return;
    }
    std::memcpy(chars, emrowchars(sb, int32_t(row)), size_t(ll));
    std::memcpy(attrs, emrowattrs(sb, int32_t(row)), size_t(ll) * 2);
}

// The selected rows painted by the terminal painter, as the screen shows
// them with their attributes, a print line's height each; each page takes
// the next rows that fit.  The window's picture is painted again after.
bool printrowpictures(SessionRecord* s, const RowSpan& span, int16_t first, int16_t last)
{
    TextWindowState& tw = s->tw;
    const SessionSettings& c = s->settings;
    ScreenBuffer& sb = s->term.screen;
    const TermWindow& w = s->term.win;
    const int32_t ll = linelength;
    const int32_t chunk = std::min<int32_t>(w.lastvisiblerow, sb.lastrow) + 1;
    if (!s->termwindow || !sb.screenchars || ll <= 0 || chunk <= 0 || w.cellheight == 0)
        return true;
    scrollflat(s); // the stored rows are read in place
    Rect paper, pagerect;
    prgetrects(&paper, &pagerect);
    const double width = std::max(1, paper.right - paper.left - c.tprintQDleftmarg - c.tprintQDrightmarg);
    const double sw = std::max(1, w.textright - w.textleft);
    const int32_t top = paper.top + c.tprintQDtopmarg;
    const int32_t bottom = paper.bottom - c.tprintQDbottommarg;

    std::vector<uint8_t> chars(size_t(sb.screencells), ' ');
    std::vector<uint16_t> attrs(size_t(sb.screencells), 0);
    uint16_t* const savedattrs = sb.screenattrs;
    uint8_t savedblank[kMaxScreenRows];
    std::memcpy(savedblank, sb.rowblank, sizeof savedblank);
    const uint32_t savedmod = modflg;
    GrafPtr was;
    getport(&was);

    int64_t line = span.first;
    while (line < span.end) {
        tw.pagecounter = int16_t(std::min<int32_t>(tw.pagecounter + 1, kMaxPage));
        const bool drawn = tw.pagecounter >= first && tw.pagecounter <= last;
        if (drawn && prpagebegin() != 0)
            return false;
        setprintfont(0);
        double scale = double(tw.printlineheight) / w.cellheight;
        if (sw * scale > width)
            scale = width / sw;
        const double rowheight = w.cellheight * scale;
        const int64_t fits = std::max<int64_t>(1, int64_t((bottom - top) / rowheight));
        const int64_t pageend = std::min(span.end, line + fits);
        for (int64_t from = line; drawn && from < pageend; from += chunk) {
            const int32_t n = int32_t(std::min<int64_t>(chunk, pageend - from));
            for (int32_t r = 0; r < chunk; r++) {
                uint8_t* cp = chars.data() + size_t(r) * size_t(ll);
                uint16_t* ap = attrs.data() + size_t(r) * size_t(ll);
                if (r < n)
                    fetchrow(s, from + r, cp, ap);
                else {
                    std::memset(cp, ' ', size_t(ll));
                    std::memset(ap, 0, size_t(ll) * 2);
                }
            }
            sb.screenattrs = attrs.data();
            std::memset(sb.rowblank, 0, sizeof sb.rowblank);
            modflg = 2;
            emprep();
            paintbuf(chars.data(), 0, 1);
            const Rect src{w.texttop, w.textleft, int16_t(w.texttop + n * w.cellheight), w.textright};
            const double y = top + double(from - line) * rowheight;
            const Rect dst{int16_t(y), int16_t(paper.left + c.tprintQDleftmarg), int16_t(y + n * rowheight),
                           int16_t(paper.left + c.tprintQDleftmarg + sw * scale)};
            prdrawport(getwindowport(s->termwindow), &src, &dst);
            emend();
            sb.screenattrs = savedattrs;
            std::memcpy(sb.rowblank, savedblank, sizeof savedblank);
            modflg = savedmod;
        }
        if (drawn) {
            if (c.printaddpage)
                pagenumber(s, tw.pagecounter, int16_t(paper.left + c.tprintQDleftmarg), int16_t(bottom), paper,
                           pagerect);
            prpageend();
        }
        line = pageend;
        if (tw.pagecounter >= kMaxPage)
            break;
    }
    setport(was);
    // The window shows the screen again.
    modflg = 2;
    if (s->term.draw.screenupd)
        s->term.draw.screenupd();
    modflg = savedmod;
    return true;
}

void printserialtext(SessionRecord* s, uint8_t mode)
{
    setprintfont(1);
    if (s->settings.tprintserialpagelen == 0) {
        textwmessage(206, "The serial printer's page length must be at least 1");
        return;
    }
    std::string text;
    if (mode == 'P') {
        text = capturescreentext(s);
    } else if (mode == 'p' && s->tw.te) {
        for (const Line& l : windowlines(s->tw.te, 0, tegetlength(s->tw.te))) {
            text += l.text;
            text.push_back(l.formfeed ? '\f' : '\r');
        }
    } else {
        std::vector<Line> lines;
        if (!sourcetext(s, mode == 'r' ? 'R' : mode, &text, &lines))
            return;
    }
    vtprintchars(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The session whose print document is open: the platform runs one job at a time.
SessionRecord* docsession = nullptr;

// Another session's open document is ended before this session's job
// begins, so its pages are kept whole rather than mixed with these.
void endotherdocument(SessionRecord* s)
{
    SessionRecord* other = docsession;
    if (!other || other == s)
        return;
    if (invalidconn(other)) {
        docsession = nullptr;
        prjobend();
        return;
    }
    SessionScope in(other);
    PMSessionEndDocumentNoDialog(other);
}

// The job cannot go on: said once and, for the spool, later chunks are
// dropped until the user clears the stop.
void failjob(SessionRecord* s, uint8_t mode, int16_t message, const char* fallback)
{
    textwmessage(message, fallback);
    if (mode == 'V')
        s->menustate.stopretry = 1;
}

} // namespace

int32_t PMSessionEndDocumentNoDialog(SessionRecord* s)
{
    if (!s || !s->term.printer.pmdocopen)
        return 0;
    s->term.printer.pmdocopen = 0;
    if (docsession != s)
        return 0;
    docsession = nullptr;
    const int32_t r = prjobend();
    if (r != 0)
        textwmessage(201, "The printed pages could not be written");
    return r;
}

void QDprinttext(uint8_t mode, int16_t showdialog, int16_t frommenu)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    TextWindowState& tw = s->tw;
    VtPrinter& pr = s->term.printer;
    if (mode == 'V' && s->menustate.stopretry)
        return;
    const bool serial = (s->printserial || printserialdefault) && !(frommenu && !showdialog);
    if (serial) {
        if (mode == 'V')
            return;
        printserialtext(s, mode);
        return;
    }
    std::string flat = formatof(s);
    if (!prformatvalid(flat)) {
        const int32_t r = DoPageSetupDialog();
        if (r != 0) {
            if (r != 128)
                textwmessage(206, "The page format could not be set");
            if (mode == 'V')
                s->menustate.stopretry = 1;
            return;
        }
        flat = formatof(s);
    }
    int16_t first = 1, last = kMaxPage;
    if (showdialog) {
        // The dialog starts a job of its own.
        PMSessionEndDocumentNoDialog(s);
        const int32_t r = prprintdialog(flat, &first, &last);
        if (r != 0) {
            if (r != 128)
                textwmessage(206, "The print dialog failed");
            if (mode == 'V')
                s->menustate.stopretry = 1;
            return;
        }
    } else if (pr.pmdocopen) {
        // A chunk of an open document keeps the range its dialog chose.
        first = tw.docfirst;
        last = tw.doclast;
    }
    last = std::min(last, kMaxPage);
    first = std::clamp<int16_t>(first, 1, kMaxPage);
    pr25timed(configmessage(209, "Printing..."), 5);
    std::string text;
    std::vector<Line> lines;
    RowSpan rows;
    if (mode == 'r') {
        rows = selectedrows(s);
        if (rows.end <= rows.first)
            return;
    } else if (mode != 'P' && !sourcetext(s, mode, &text, &lines))
        return;
    endotherdocument(s);
    const int16_t savedcounter = tw.pagecounter;
    if (!pr.pmdocopen) {
        if (prjobbegin(flat, s->namecopy[0] ? reinterpret_cast<const char*>(s->namecopy + 1) : "Quorvel") != 0) {
            failjob(s, mode, 208, "The print job could not begin");
            return;
        }
        pr.pmdocopen = 1;
        docsession = s;
        tw.pagecounter = 0;
        tw.docfirst = first;
        tw.doclast = last;
    }
    inprint = 1;
    docourierprint = globalsettings.courierprint || s->settings.oscourierprint;
    printtranslate = mode == 'V' && s->settings.tablehandle && s->settings.outputtranslate;
    const bool ok = mode == 'P' ? printscreenpicture(s, first, last)
        : mode == 'r'           ? printrowpictures(s, rows, first, last)
                                : printlines(s, mode, lines, first, last);
    inprint = 0;
    if (!ok) {
        failjob(s, mode, 201, "A page could not begin");
        pr.pmdocopen = 0;
        docsession = nullptr;
        prjobend();
    } else if (mode != 'V') {
        PMSessionEndDocumentNoDialog(s);
    }
    if (mode != 'V')
        tw.pagecounter = savedcounter;
}

void endprintsession(SessionRecord* s)
{
    if (!s || !s->term.printer.pmdocopen)
        return;
    SessionScope in(s);
    // The page still in the spool belongs to the open document.
    if (!s->term.printer.spool.empty() && !s->term.printcancel) {
        QDprinttext('V', 0, 0);
        s->term.printer.spool.clear();
    }
    PMSessionEndDocumentNoDialog(s);
}
