// The text-editing record: layout, drawing through qd, keys, the clipboard,
// clicks, the caret and one level of undo.
#include "platform/textedit.h"

#include "platform/events.h"
#include "platform/qd.h"
#include "platform/scrap.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes the record's port current with its text style for the life of the object.
struct InPort {
    // Stays false for a record without a port, so the destructor knows there is neither a style to
    // restore nor a port to pop.
    bool pushed = false;
    int16_t font = 0, size = 0;
    uint8_t face = 0;
    explicit InPort(TEHandle te)
    {
        if (!te->port)
            return;
        pushport(te->port);
        pushed = true;
        font = gettextfont();
        size = gettextsize();
        face = gettextface();
        textfont(te->font);
        textsize(te->size);
        textface(te->face);
    }
    ~InPort()
    {
        if (!pushed)
            return;
        // The old style goes back while the record's port is still current; after popport these
        // calls would change some other port.
        textfont(font);
        textsize(size);
        textface(face);
        popport();
    }
};

// A maxlength of zero or less means kTEMaxLength, and a larger one is capped: 40000 gives 32767.
int32_t limit(TEHandle te)
{
    return te->maxlength > 0 ? std::min(te->maxlength, kTEMaxLength) : kTEMaxLength;
}

// Measuring and drawing both go through here, so widths match what is painted. CR passes unchanged
// even in a password, which lets widthof recognise it and count it as zero wide.
uint8_t shown(TEHandle te, uint8_t c)
{
    if (c == '\r')
        return c;
    return te->password ? kTEBullet : (c == '\t' ? ' ' : c);
}

// Width of [from, to) of the text as shown (the port is current).
int32_t widthof(TEHandle te, int32_t from, int32_t to)
{
    int32_t w = 0;
    for (int32_t i = from; i < to; i++) {
        uint8_t c = uint8_t(te->text[size_t(i)]);
        if (c != '\r')
            w += charwidth(shown(te, c));
    }
    return w;
}

void wipetext(std::string& s)
{
    // The volatile writes keep the compiler from dropping the zeroing as dead stores just before
    // the clear.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); i++)
        p[i] = 0;
    s.clear();
}

// Fills linestarts greedily, measuring in the record's style. Line i covers linestarts[i] up to
// linestarts[i + 1], so the table needs its closing entry, the text length: "ab\rcd" gives 0, 3,
// 5. Every change of text, style or width has to come through here before the table is used again.
void layout(TEHandle te)
{
    InPort in(te);
    FontInfo fi;
    getfontinfo(&fi);
    te->fontascent = fi.ascent;
    // At least 1, because tegetoffset divides by it and lines must advance downwards.
    te->lineheight = int16_t(std::max(1, fi.ascent + fi.descent + fi.leading));
    te->linestarts.clear();
    int32_t n = int32_t(te->text.size());
    int32_t width = te->destrect.right - te->destrect.left;
    int32_t s = 0;
    for (;;) {
        te->linestarts.push_back(s);
        // Only empty text gets out here, since later passes return once s reaches n. The table
        // then becomes 0, 0: one empty line.
        if (s >= n)
            break;
        int32_t e = s;
        int32_t lastbreak = -1;
        int32_t w = 0;
        while (e < n) {
            uint8_t c = uint8_t(te->text[size_t(e)]);
            if (c == '\r') {
                e++;
                break;
            }
            int32_t cw = charwidth(shown(te, c));
            // The test e > s puts at least one character on each line, so the loop advances even
            // when a single character is wider than the rect.
            if (!te->cronly && width > 0 && w + cw > width && e > s) {
                // Back up to just after the last space. With 10-pixel characters and a width of
                // 60, "abc defg" overflows at f (offset 6) and goes back to 4, giving 0, 4, 8. A
                // word with no space before it on the line is split where it overflows.
                if (lastbreak > s)
                    e = lastbreak;
                break;
            }
            w += cw;
            e++;
            if (c == ' ')
                lastbreak = e;
        }
        if (e >= n && (n == 0 || te->text[size_t(n - 1)] != '\r')) {
            te->linestarts.push_back(n);
            return;
        }
        s = e;
        if (s >= n) {
            // The text ends with a CR: an empty last line follows it.
            te->linestarts.push_back(n);
            te->linestarts.push_back(n);
            return;
        }
    }
    te->linestarts.push_back(n);
}

int32_t lineend(TEHandle te, int32_t line, bool withcr)
{
    int32_t e = te->linestarts[size_t(line + 1)];
    if (!withcr && e > te->linestarts[size_t(line)] && te->text[size_t(e - 1)] == '\r')
        e--;
    return e;
}

// One pixel wide at selstart and a full line high; tegetpoint answers the baseline, hence the step
// up by the ascent.
Rect caretrect(TEHandle te)
{
    Point p = tegetpoint(te->selstart, te);
    Rect r;
    r.left = p.h;
    r.right = int16_t(p.h + 1);
    r.top = int16_t(p.v - te->fontascent);
    r.bottom = int16_t(r.top + te->lineheight);
    return r;
}

// Inverting twice restores the pixels, so the same call shows and hides the caret. The port's clip
// is narrowed to the view and then put back.
void invertcaret(TEHandle te)
{
    if (!te->port)
        return;
    InPort in(te);
    RgnHandle saved = newrgn();
    getclip(saved);
    cliprect(&te->viewrect);
    Rect r = caretrect(te);
    invertrect(&r);
    setclip(saved);
    disposergn(saved);
}

// Inverts one rect per line and relies on the clip teupdate has set. When the selection ends
// exactly at the start of a line, that line's rect has no width and is skipped.
void hiliteselection(TEHandle te)
{
    int32_t a = te->selstart, b = te->selend;
    int32_t la = telineof(a, te), lb = telineof(b, te);
    for (int32_t line = la; line <= lb; line++) {
        int32_t ls = te->linestarts[size_t(line)];
        int32_t from = std::max(a, ls);
        int32_t to = std::min(b, lineend(te, line, false));
        int16_t top = int16_t(te->destrect.top + line * te->lineheight);
        Rect r;
        r.top = top;
        r.bottom = int16_t(top + te->lineheight);
        r.left = int16_t(te->destrect.left + widthof(te, ls, from));
        // A selection that goes on past the line fills to the right edge.
        r.right = line < lb ? std::max(te->destrect.right, te->viewrect.right)
                            : int16_t(te->destrect.left + widthof(te, ls, to));
        if (r.right > r.left)
            invertrect(&r);
    }
}

void redraw(TEHandle te)
{
    if (te->port)
        teupdate(&te->viewrect, te);
}

void setchange(TEHandle te, int32_t start, std::string removed, int32_t inserted)
{
    // The earlier removed text may come from a password, so it is overwritten before the new one
    // replaces it.
    wipetext(te->undo.removed);
    te->undo.valid = true;
    te->undo.start = start;
    te->undo.removed = std::move(removed);
    te->undo.inserted = inserted;
}

// Replaces the selection by (at most the room for) text; the count put in.
int32_t replaceselection(TEHandle te, const char* text, int32_t length, bool typing)
{
    int32_t a = te->selstart, b = te->selend;
    // The selection counts as already gone: with a limit of 10, 10 bytes of text and 3 selected,
    // the room is 3. It can be negative if maxlength was lowered below the present length, hence
    // the clamp to 0.
    int32_t room = limit(te) - (int32_t(te->text.size()) - (b - a));
    int32_t n = std::clamp(length, 0, std::max(room, 0));
    std::string removed = te->text.substr(size_t(a), size_t(b - a));
    // Typing after typing is one change for undo.
    bool extends = typing && te->undo.valid && removed.empty() && te->undo.start + te->undo.inserted == a && a == b;
    te->text.replace(size_t(a), size_t(b - a), text, size_t(n));
    // A character typed at 5 records start 5, inserted 1; the next goes in at 6, which is 5 + 1,
    // so the count just becomes 2. Typing where a paste or deletion left the caret joins that
    // change in the same way.
    if (extends)
        te->undo.inserted += n;
    else
        setchange(te, a, std::move(removed), n);
    te->selstart = te->selend = a + n;
    // The line table must match the new text before anything asks for lines or points. Drawing is
    // left to the callers.
    tecalctext(te);
    return n;
}

// Sets the selection directly, as setsel would redraw an intermediate state. Each call records a
// change of its own, so after several backspaces undo brings back only the last one.
void deleterange(TEHandle te, int32_t a, int32_t b)
{
    if (a >= b)
        return;
    te->selstart = a;
    te->selend = b;
    replaceselection(te, "", 0, false);
}

bool isword(uint8_t c)
{
    // Bytes from 0x80 up count as word characters, so accented Mac Roman letters do not split a
    // word.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

// Accepts ends out of range or in reverse order, which tekey (a - 1 at offset 0) and teclick (an
// anchor after the mouse) depend on.
void setsel(TEHandle te, int32_t a, int32_t b)
{
    int32_t n = int32_t(te->text.size());
    a = std::clamp(a, 0, n);
    b = std::clamp(b, 0, n);
    if (a > b)
        std::swap(a, b);
    // An unchanged selection is not redrawn, which spares a repaint on each turn of the mouse loop
    // in teclick.
    if (a == te->selstart && b == te->selend)
        return;
    te->selstart = a;
    te->selend = b;
    // The blink restarts with the caret visible, so it can be seen right after a move.
    te->caretshown = true;
    te->carettick = tickcount();
    redraw(te);
}

} // namespace

TEHandle tenew(const Rect* dest, const Rect* view)
{
    TEHandle te = new TERec;
    if (dest)
        te->destrect = *dest;
    if (view)
        te->viewrect = *view;
    getport(&te->port);
    if (te->port) {
        te->font = gettextfont();
        te->size = gettextsize();
        te->face = gettextface();
    }
    // Even an empty record needs its layout, because other functions index linestarts without
    // checking it.
    tecalctext(te);
    return te;
}

void tefree(TEHandle te)
{
    if (!te)
        return;
    wipetext(te->text);
    wipetext(te->undo.removed);
    delete te;
}

void tesettext(const void* text, int32_t length, TEHandle te)
{
    if (!te)
        return;
    // The old text is wiped first, so the new text must not point into the record's own string.
    wipetext(te->text);
    int32_t n = std::clamp(length, 0, limit(te));
    te->text.assign(static_cast<const char*>(text), size_t(n));
    te->selstart = te->selend = n;
    // The recorded offsets refer to the old text and mean nothing in the new one.
    te->undo = TERec::Change{};
    tecalctext(te);
}

const std::string& tegettext(TEHandle te)
{
    static const std::string none;
    return te ? te->text : none;
}

int32_t tegetlength(TEHandle te)
{
    return te ? int32_t(te->text.size()) : 0;
}

void tesetstyle(int16_t font, int16_t size, uint8_t face, TEHandle te)
{
    if (!te)
        return;
    te->font = font;
    te->size = size;
    te->face = face;
    tecalctext(te);
}

void tesetselect(int32_t start, int32_t end, TEHandle te)
{
    if (te)
        setsel(te, start, end);
}

int32_t teinsert(const void* text, int32_t length, TEHandle te)
{
    // An empty insertion leaves the selection alone instead of deleting it.
    if (!te || length <= 0)
        return 0;
    int32_t n = replaceselection(te, static_cast<const char*>(text), length, false);
    redraw(te);
    return n;
}

void tedelete(TEHandle te)
{
    if (!te || te->selstart == te->selend)
        return;
    deleterange(te, te->selstart, te->selend);
    redraw(te);
}

bool tekey(uint8_t c, TEHandle te)
{
    if (!te)
        return false;
    int32_t a = te->selstart, b = te->selend, n = int32_t(te->text.size());
    switch (c) {
    case kTEBackspace:
        if (a != b)
            deleterange(te, a, b);
        else if (a > 0)
            deleterange(te, a - 1, a);
        redraw(te);
        return true;
    case kTEForwardDelete:
        if (a != b)
            deleterange(te, a, b);
        else if (a < n)
            deleterange(te, a, a + 1);
        redraw(te);
        return true;
    case kTELeftArrow:
        // With a selection, the arrow only collapses it to its near end; otherwise the caret moves
        // by one and setsel stops it at the ends of the text.
        setsel(te, a != b ? a : a - 1, a != b ? a : a - 1);
        return true;
    case kTERightArrow:
        setsel(te, a != b ? b : b + 1, a != b ? b : b + 1);
        return true;
    case kTEUpArrow:
    case kTEDownArrow: {
        int32_t line = telineof(a, te) + (c == kTEUpArrow ? -1 : 1);
        if (line < 0 || line >= tenumlines(te)) {
            int32_t to = line < 0 ? 0 : n;
            setsel(te, to, to);
            return true;
        }
        Point p = tegetpoint(a, te);
        // Keeps the caret's horizontal position and asks for the nearest offset on the
        // neighbouring line. No column is remembered between presses, so passing through a short
        // line loses it.
        p.v = int16_t(te->destrect.top + line * te->lineheight + te->fontascent);
        int32_t o = tegetoffset(p, te);
        setsel(te, o, o);
        return true;
    }
    default:
        break;
    }
    if (c < 0x20 && c != kTEReturn && c != kTETab)
        return false;
    // Placed after the switch so that deleting and arrows still work in a digits field; Return and
    // Tab are refused there.
    if (te->filter == kTEFilterDigits && !(c >= '0' && c <= '9'))
        return false;
    char ch = char(c);
    if (replaceselection(te, &ch, 1, true) != 1)
        return false;
    redraw(te);
    return true;
}

bool tecopy(TEHandle te)
{
    if (!te || te->password || te->selstart == te->selend)
        return false;
    putscraptext(te->text.data() + te->selstart, te->selend - te->selstart);
    return true;
}

bool tecut(TEHandle te)
{
    // The deletion follows only a successful copy, so a refused cut leaves the text as it was.
    if (!tecopy(te))
        return false;
    tedelete(te);
    return true;
}

bool tepaste(TEHandle te)
{
    if (!te)
        return false;
    std::string s;
    if (!getscraptext(&s))
        return false;
    // replaceselection knows nothing of the filter. "12-34" goes in as "1234", and the result
    // compares with this shortened string, so dropped characters do not count as a failure.
    if (te->filter == kTEFilterDigits)
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c < '0' || c > '9'; }), s.end());
    int32_t n = replaceselection(te, s.data(), int32_t(s.size()), false);
    redraw(te);
    // Must be worked out before wipetext empties s.
    bool all = n == int32_t(s.size());
    wipetext(s);
    return all;
}

bool teundo(TEHandle te)
{
    if (!te || !te->undo.valid)
        return false;
    TERec::Change c = te->undo;
    int32_t n = int32_t(te->text.size());
    int32_t end = std::min(c.start + c.inserted, n);
    if (c.start > n)
        return false;
    std::string now = te->text.substr(size_t(c.start), size_t(end - c.start));
    int32_t room = limit(te) - (n - (end - c.start));
    // Undo is all or nothing: if the old text no longer fits the limit, nothing changes.
    if (int32_t(c.removed.size()) > room)
        return false;
    te->text.replace(size_t(c.start), size_t(end - c.start), c.removed);
    wipetext(te->undo.removed);
    // The record is turned round so the next call redoes. Cutting "b" from "abc" records start 1,
    // removed "b", inserted 0; undoing leaves removed empty and inserted 1, and undoing again
    // takes the "b" out.
    te->undo.valid = true;
    te->undo.start = c.start;
    te->undo.inserted = int32_t(c.removed.size());
    te->undo.removed = std::move(now);
    te->selstart = c.start;
    te->selend = c.start + int32_t(c.removed.size());
    wipetext(c.removed);
    tecalctext(te);
    redraw(te);
    return true;
}

void teclick(Point pt, bool extend, TEHandle te)
{
    if (!te)
        return;
    int32_t off = tegetoffset(pt, te);
    uint32_t now = tickcount();
    int32_t anchor = off;
    if (extend) {
        // The end farther from the click's side stays fixed: with 4 to 8 selected, a click at 2
        // gives 2 to 8 and a click at 6 gives 4 to 6.
        anchor = off < te->selstart ? te->selend : te->selstart;
        setsel(te, anchor, off);
    } else if (off == te->clickoffset && now - te->clicktime <= getdbltime()) {
        int32_t a = off, b = off, n = int32_t(te->text.size());
        while (a > 0 && isword(uint8_t(te->text[size_t(a - 1)])))
            a--;
        while (b < n && isword(uint8_t(te->text[size_t(b)])))
            b++;
        setsel(te, a, b);
        te->clicktime = 0;
        // No offset equals -1, so a third click starts over as a single one.
        te->clickoffset = -1;
        return;
    } else {
        setsel(te, off, off);
    }
    te->clicktime = now;
    te->clickoffset = off;
    // Follow the mouse while the button stays down (window-system input only).
    while (te->port && stilldown()) {
        // The mouse must be read in the record's port for the point to share coordinates with
        // destrect.
        pushport(te->port);
        Point p;
        getmouse(&p);
        popport();
        setsel(te, anchor, tegetoffset(p, te));
    }
}

void teidle(TEHandle te)
{
    if (!te || !te->active || te->selstart != te->selend)
        return;
    uint32_t now = tickcount();
    // Unsigned subtraction keeps the interval right when the tick counter wraps.
    if (now - te->carettick < getcarettime())
        return;
    te->carettick = now;
    // The flag and the inverted pixels have to change together, or the next blink would work the
    // wrong way round.
    te->caretshown = !te->caretshown;
    invertcaret(te);
}

void teactivate(TEHandle te)
{
    if (!te || te->active)
        return;
    te->active = true;
    te->caretshown = true;
    te->carettick = tickcount();
    redraw(te);
}

void tedeactivate(TEHandle te)
{
    if (!te || !te->active)
        return;
    te->active = false;
    te->caretshown = false;
    redraw(te);
}

void teupdate(const Rect* r, TEHandle te)
{
    if (!te || !te->port)
        return;
    InPort in(te);
    Rect area = te->viewrect;
    // A null r means the whole view; if r misses the view there is nothing to draw.
    if (r && !sectrect(&area, r, &area))
        return;
    RgnHandle saved = newrgn();
    getclip(saved);
    cliprect(&area);
    qd_eraserect(&area);
    PenState ps;
    getpenstate(&ps);
    int32_t lines = tenumlines(te);
    for (int32_t line = 0; line < lines; line++) {
        int16_t top = int16_t(te->destrect.top + line * te->lineheight);
        // Lines run downwards, so the first one below the area ends the loop, while those above it
        // are merely skipped.
        if (top >= area.bottom)
            break;
        if (top + te->lineheight <= area.top)
            continue;
        int32_t s = te->linestarts[size_t(line)], e = lineend(te, line, false);
        moveto(te->destrect.left, int16_t(top + te->fontascent));
        std::string run;
        for (int32_t i = s; i < e; i++)
            run += char(shown(te, uint8_t(te->text[size_t(i)])));
        // The length fits in 16 bits because kTEMaxLength is 32767.
        if (!run.empty())
            drawtext(run.data(), 0, int16_t(run.size()));
    }
    // Comes after the text because highlight and caret invert pixels already drawn. An inactive
    // record shows neither.
    if (te->active) {
        if (te->selstart != te->selend)
            hiliteselection(te);
        else if (te->caretshown) {
            Rect c = caretrect(te);
            invertrect(&c);
        }
    }
    setpenstate(&ps);
    setclip(saved);
    disposergn(saved);
}

void tescroll(int16_t dh, int16_t dv, TEHandle te)
{
    if (!te || (dh == 0 && dv == 0))
        return;
    // Only the rect's position changes, not its width, so the line table stays valid.
    offsetrect(&te->destrect, dh, dv);
    redraw(te);
}

void teselview(TEHandle te)
{
    if (!te)
        return;
    // Works from selstart alone. A caret bottom at 112 in a view ending at 100 gives dv -12, which
    // moves the text up; if the caret is already in view, tescroll does nothing.
    Rect c = caretrect(te);
    int16_t dv = 0;
    if (c.top < te->viewrect.top)
        dv = int16_t(te->viewrect.top - c.top);
    else if (c.bottom > te->viewrect.bottom)
        dv = int16_t(te->viewrect.bottom - c.bottom);
    int16_t dh = 0;
    if (c.left < te->viewrect.left)
        dh = int16_t(te->viewrect.left - c.left);
    else if (c.right > te->viewrect.right)
        dh = int16_t(te->viewrect.right - c.right);
    tescroll(dh, dv, te);
}

void tecalctext(TEHandle te)
{
    if (te)
        layout(te);
}

int32_t tenumlines(TEHandle te)
{
    return te && te->linestarts.size() >= 2 ? int32_t(te->linestarts.size()) - 1 : 1;
}

int32_t telineof(int32_t offset, TEHandle te)
{
    if (!te)
        return 0;
    int32_t lines = tenumlines(te);
    for (int32_t line = lines - 1; line > 0; line--)
        if (offset >= te->linestarts[size_t(line)])
            return line;
    return 0;
}

Point tegetpoint(int32_t offset, TEHandle te)
{
    Point p{0, 0};
    if (!te)
        return p;
    offset = std::clamp(offset, 0, int32_t(te->text.size()));
    int32_t line = telineof(offset, te);
    InPort in(te);
    p.v = int16_t(te->destrect.top + line * te->lineheight + te->fontascent);
    p.h = int16_t(te->destrect.left + widthof(te, te->linestarts[size_t(line)], offset));
    return p;
}

int32_t tegetoffset(Point pt, TEHandle te)
{
    if (!te)
        return 0;
    int32_t lines = tenumlines(te);
    int32_t line = te->lineheight > 0 ? (pt.v - te->destrect.top) / te->lineheight : 0;
    if (pt.v < te->destrect.top)
        line = 0;
    line = std::clamp(line, 0, lines - 1);
    int32_t s = te->linestarts[size_t(line)], e = lineend(te, line, false);
    InPort in(te);
    int32_t x = te->destrect.left;
    for (int32_t i = s; i < e; i++) {
        int32_t w = charwidth(shown(te, uint8_t(te->text[size_t(i)])));
        // The nearer edge wins: for a character 10 wide starting at 20, a click at 24 lands before
        // it and one at 25 after it.
        if (pt.h < x + w / 2)
            return i;
        x += w;
    }
    return e;
}
