// Copying screen text: one extractor for the selection, the whole screen and
// the scrollback, cutting trailing blanks, ending or joining lines, copying
// rectangles and folding blank runs into TABs.
#include "terminal/copy.h"

#include "config/aplcharset.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "core/toolboxinit.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/scrap.h"
#include "terminal/clipboard.h"
#include "terminal/line25.h"
#include "terminal/scrollback.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The most selected text the contextual menu's Copy takes.
constexpr int32_t kContextTextMax = 4096;

// Bit 15 of a 3270 cell's word: the byte is the APL font's own code, drawn
// as that font's character.
constexpr uint16_t kAplCell = 0x8000;

// Decides which cells the trailing trim drops. Codes below 0x20 include the 3270 field attribute
// bytes, which take up a column but show nothing.
bool isblankcell(uint8_t c, bool ibm, uint8_t null)
{
    return c == ' ' || c == 0 || c < 0x20 || (ibm && c == null);
}

// The result only points into the session's buffers, so it must be used before the scrollback or
// the screen changes.
CopySource sourcefor(SessionRecord* s)
{
    CopySource src;
    scrollflat(s); // the stored lines are read in place
    const Scrollback& sc = s->term.scroll;
    const int64_t sw = scrollwidth(s), ll = s->term.screen.rowlength;
    if (sc.chars.handle && sw > 0) {
        src.first = sc.chars.handle + sc.chars.usedfrom;
        src.firstwidth = sw;
        src.linecells = ll;
        // Counts whole stored lines, then restates them at the screen's width: 13200 cells stored
        // 132 wide are 100 lines, or 8000 cells on an 80-column screen.
        src.firstcount = sc.chars.used / sw * ll;
        // Attributes take two bytes a cell; when fewer are stored than the characters need, the
        // pointer stays null and attrat gives 0.
        if (sc.attrs.handle && sc.attrs.used >= 2 * sc.chars.used)
            src.firstattrs = sc.attrs.handle + sc.attrs.usedfrom;
    }
    if (!s->scrollbackview && s->term.screen.screenchars) {
        src.second = emscreenlinear(s);
        src.secondattrs = s->term.screen.screenattrs;
        src.secondcount = s->term.screen.screencells;
    }
    return src;
}

// The caller frees the block with delete[]; null means the allocation failed.
char* block(const std::string& text)
{
    char* p = new (std::nothrow) char[text.size() + 1];
    if (!p)
        return nullptr;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return p;
}

} // namespace

// Works row by row: picks the columns a to b, trims blanks off the end, copies the rest, then ends
// or joins the line. The row width and 3270 settings come from emdp, so the source must belong to
// the current session.
int32_t screencopy(const CopySource& base, int64_t offset, std::string& out, int64_t count, int16_t hidehidden,
                   int16_t crlines, int16_t rectangle, int32_t startcol, int32_t endcol, std::vector<ScrapWide>* wide)
{
    SessionRecord* s = emdp;
    const int64_t ll = s == nullptr ? 0 : linelength;
    const size_t before = out.size();
    if (ll <= 0 || offset < 0 || count <= 0)
        return 0;
    const int64_t stop = std::min(offset + count, base.cellcount());
    if (offset >= stop)
        return 0;
    const bool ibm = s->ibm3270mode != 0;
    const uint8_t null = s->ctx.ibmnull;
    const uint16_t threshold = s->settings.tabthreshold;
    const int64_t c = startcol < ll ? std::max<int32_t>(startcol, 0) : 0;
    const int64_t e = endcol;
    const bool startatend = startcol >= ll;
    bool hidden = false;

    // Rounds down to the start of the row: offset 170 at 80 columns gives 160, and the first row
    // then begins at column 10.
    int64_t linestart = offset - offset % ll;
    // The hidden state starts from the field of the first cell.
    if (ibm && hidehidden) {
        // A field's attribute byte stands before its cells, so the nearest one at or before the
        // start decides; with none found, the text counts as shown.
        for (int64_t i = offset; i >= 0; i--) {
            uint8_t b = base.at(i);
            if (b < 0x20) {
                hidden = (b & 0x0C) == 0x0C;
                break;
            }
        }
    }
    bool first = true;
    for (; linestart < stop; linestart += ll) {
        int64_t a, b;
        if (first && startatend) {
            // A start at the row's end gives only that row's line end.
            if (crlines)
                out += '\r';
            first = false;
            // The offset already includes the start column: row 2, column 80 of an 80-column
            // screen is cell 240, the start of row 3. The loop's step adds back the ll taken off
            // here.
            linestart = offset - ll; // the next row, in full
            if (offset >= stop)
                break;
            continue;
        }
        // An end column of 0 means up to the row's end, and one not right of the start takes full
        // rows. Otherwise the end is exclusive: 10 to 20 copies columns 10 to 19.
        if (rectangle) {
            if (e == 0)
                a = c, b = ll;
            else if (e <= c)
                a = 0, b = ll;
            else
                a = c, b = e;
        } else {
            a = first ? offset - linestart : 0;
            b = ll;
        }
        a = std::clamp<int64_t>(a, 0, ll);
        b = std::clamp<int64_t>(b, a, ll);
        const int64_t full = b;
        // The trim looks at the whole row, not just the part before stop. In "ab   cd" with the
        // selection ending at column 4, b stays after "cd", so the two blanks after "ab" are kept.
        while (b > a && linestart + b - 1 < base.cellcount() && isblankcell(base.at(linestart + b - 1), ibm, null))
            b--;
        const bool cut = b < full;
        // When lines are joined, an empty row after the first still gives a CR, which keeps
        // paragraphs apart.
        if (!first && !crlines && b == a)
            out += '\r';
        int64_t run = 0;
        bool last = false;
        for (int64_t i = linestart + a; i < linestart + b; i++) {
            if (i >= stop) {
                last = true;
                break;
            }
            uint8_t ch = base.at(i);
            bool blank = false;
            if (ibm) {
                if (ch < 0x20) {
                    hidden = (ch & 0x0C) == 0x0C;
                    blank = true;
                } else if (ch == null || (hidehidden && hidden)) {
                    blank = true;
                }
            }
            // Blanks are held back only in rectangles, and written once a later cell of the row
            // needs them. With a threshold of 3, five blanks become one TAB and two stay two
            // spaces; a threshold of 0 turns TABs off.
            if (rectangle && (blank || ch == ' ')) {
                run++;
                continue;
            }
            if (run) {
                if (threshold && run >= threshold)
                    out += '\t';
                else
                    out.append(size_t(run), ' ');
                run = 0;
            }
            // Must come before the byte is appended: out.size() is then that byte's own position,
            // counted from the start of out.
            if (!blank && ibm && wide && (base.attrat(i) & kAplCell) && aplfontunicode[ch])
                wide->push_back(ScrapWide{int32_t(out.size()), aplfontunicode[ch]});
            out += char(blank ? ' ' : ch);
            // Leaves before the line end below, so a copy whose final cell is text gets no CR
            // after it.
            if (i + 1 >= stop) {
                last = true;
                break;
            }
        }
        first = false;
        if (last)
            break;
        // Joined rows get a single blank only where blanks were trimmed; a row filled to its last
        // column runs straight on into the next, so a wrapped word stays whole.
        if (crlines)
            out += '\r';
        else if (cut)
            out += ' ';
        if (linestart + ll >= stop)
            break;
    }
    return int32_t(std::min<size_t>(out.size() - before, INT32_MAX));
}

// Without a selection it copies the live screen with hidden 3270 fields blanked; a selection is
// copied with hidden fields readable. Both outputs are cleared first, so an early return leaves
// nothing stale.
int32_t getselection(char** out, int16_t crlines, int16_t rectangle, std::vector<ScrapWide>* wide)
{
    *out = nullptr;
    if (wide)
        wide->clear();
    SessionRecord* s = emdp;
    if (!s || !s->term.screen.screenchars || linelength == 0)
        return 0;
    const ScreenBuffer& sb = s->term.screen;
    const TerminalSelection& sel = s->term.sel;
    const Scrollback& sc = s->term.scroll;
    const int64_t ll = linelength;
    CopySource src = sourcefor(s);
    int64_t offset, length;
    int32_t startcol = 0, endcol = 0;
    std::string text;
    if (!sel.selpresent) {
        if (!memtest(size_t(sb.screencells + ll + 2), generalmessage(310)))
            return 0;
        // The live screen, whether or not the view is back in the scrollback.
        src = CopySource{};
        src.second = emscreenlinear(s);
        src.secondattrs = sb.screenattrs;
        src.secondcount = sb.screencells;
        screencopy(src, 0, text, sb.screencells, 1, crlines, rectangle, 0, 0, wide);
    } else {
        const int64_t startline = int64_t(sc.view) + sel.selstartrow;
        const int64_t endline = int64_t(sc.view) + sel.selendrow;
        if (startline < 0) {
            pr25(0, generalmessage(154));
            return 0;
        }
        offset = startline * ll + sel.selstartcol;
        length = endline * ll + sel.selendcol - offset;
        if (length < 0) {
            pr25(0, generalmessage(155));
            return 0;
        }
        // A selection of no length stands for the page in view; startcol and endcol stay 0, so
        // whole rows are taken.
        if (length == 0) {
            offset = int64_t(sc.view) * ll;
            length = sb.screencells;
        } else {
            startcol = sel.selstartcol;
            endcol = sel.selendcol;
        }
        // Room for one byte a cell, a line end for each row and the closing NUL.
        if (!memtest(size_t(length + (endline - startline) + 2), generalmessage(310)))
            return 0;
        screencopy(src, offset, text, length, 0, crlines, rectangle, startcol, endcol, wide);
    }
    if (text.empty())
        return 0;
    *out = block(text);
    return *out ? int32_t(std::min<size_t>(text.size(), INT32_MAX)) : 0;
}

int32_t getselection(char** out, int16_t crlines, int16_t rectangle)
{
    return getselection(out, crlines, rectangle, nullptr);
}

// Ignores any selection and the scrollback view. Hidden 3270 fields come out blank, and rows end
// with CR.
int32_t getscreen(char** out)
{
    *out = nullptr;
    SessionRecord* s = emdp;
    if (!s || !s->term.screen.screenchars)
        return 0;
    const ScreenBuffer& sb = s->term.screen;
    if (!memtest(size_t(sb.screencells + linelength + 2), generalmessage(310)))
        return 0;
    CopySource src;
    src.second = emscreenlinear(s);
    src.secondcount = sb.screencells;
    std::string text;
    screencopy(src, 0, text, sb.screencells, 1, 1, 0, 0, 0);
    if (text.empty())
        return 0;
    *out = block(text);
    return *out ? int32_t(text.size()) : 0;
}

// getselection reads emdp, so the session is made current for the copy; the earlier one comes back
// only if it is still valid.
void selectiontoprimary(SessionRecord* s)
{
    if (!s || !selnotempty(s))
        return;
    SessionRecord* was = emdp;
    if (was != s)
        getcontext(s);
    char* text = nullptr;
    std::vector<ScrapWide> wide;
    int32_t n = getselection(&text, 1, int16_t(s->term.sel.selrectmode), &wide);
    if (n > 0)
        putselectiontext(text, n, &wide);
    delete[] text;
    if (was != s && invalidconn(was) == 0)
        getcontext(was);
}

uint32_t testCMMclick(int16_t withselection)
{
    if (!CMMpresent || !(myEvent.modifiers & controlKey))
        return 0;
    // A press held 10 ticks opens the menu; a quicker click is a Control-click.
    const uint32_t until = tickcount() + 10;
    while (tickcount() < until) {
        if (!stilldown())
            return 0;
        waitnexttickinput();
    }
    std::string text;
    SessionRecord* s = keydp;
    if (withselection && s && invalidconn(s) == 0 && s->termwindow && selnotempty(s)) {
        getcontext(s);
        char* t = nullptr;
        int32_t n = getselection(&t, 1, 0);
        // The text is copied out before selreset clears the selection, so Copy still has it once
        // the menu closes.
        if (n > 0)
            text.assign(t, size_t(std::min(n, kContextTextMax)));
        delete[] t;
        selreset(s);
    }
    std::vector<const char*> items;
    if (!text.empty())
        items.push_back("Copy");
    items.push_back(prompttext(withselection ? 27 : 26));
    Point at{int16_t(myEvent.where.v - 6), int16_t(myEvent.where.h - 6)};
    int16_t chosen = contextmenuselect(at, items.data(), int16_t(items.size()));
    waitmouseup();
    // The help item is always last: item 2 when Copy is offered, item 1 when it is not. That is
    // why Copy below also checks that there is text.
    const bool help = chosen == int16_t(items.size());
    if (!text.empty() && chosen == 1)
        puttextscrap(text.data(), int32_t(text.size()));
    // Help on a window part goes on to the help document; any other choice,
    // or none, ends the click (a Control-click would send text to the host).
    return (help && !withselection) ? 0 : 1;
}
