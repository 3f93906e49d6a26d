// The scrollback: growable stores, appending lines, viewing back, going to a
// line, clearing, find and selecting found text.
#include "terminal/scrollback.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/controls.h"
#include "platform/memory.h"
#include "platform/qd.h"
#include "core/toolbox.h"
#include "terminal/chrome.h"
#include "terminal/line25.h"
#include "terminal/match.h"
#include "terminal/vtservices.h"
#include "terminal/screen.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

uint16_t screenerr, attrerr;

namespace {

// Characters a store may hold at most, so that offsets of scrollback and
// screen (line times columns plus a column) stay within 32 bits.
constexpr int64_t kMaxStoreChars = int64_t(1) << 30;

int64_t growlimit = -1;

// One session's scrollback holds at most this much (characters and their
// attribute words); all sessions' together an eighth of the machine's memory.
constexpr int64_t kSessionScrollBytes = int64_t(128) << 20;
int64_t budgetoverride = 0;

int64_t scrollbudget()
{
    return budgetoverride ? budgetoverride : std::max<int64_t>(int64_t(physicalmemory() / 8), kSessionScrollBytes);
}

int64_t storebytes(const SessionRecord* s)
{
    return s->term.scroll.chars.used + s->term.scroll.attrs.used;
}

int64_t allstorebytes()
{
    int64_t all = 0;
    for (int i = 0; i < conncount; i++)
        all += storebytes(conns[i]);
    return all;
}

// The memory this program may still take: what the system has free, and
// no more than half the machine in all.
size_t memroom()
{
    const size_t budget = physicalmemory() / 2, held = residentmemory();
    return std::min(freemem(), held < budget ? budget - held : size_t(0));
}

// Enough dead bytes at the front of a buffer (dropped lines) to be worth moving
// out: a quarter of what is kept, so memory stays near what is stored and each
// byte is moved only a few times on average.
bool compactdue(const GrowableBuffer* b)
{
    return !b->ring && b->usedfrom > 0 && b->usedfrom >= std::max<int64_t>(b->used / 4, 65536);
}

// A store holding this much goes round rather than move what it keeps
// every time a quarter as much was dropped.
constexpr int64_t kRingFrom = int64_t(8) << 20;

bool goesround(const GrowableBuffer* b)
{
    return b->used >= kRingFrom;
}

// From now on the dropped bytes are written over.  The ring is as long as
// the block's bytes in use, dropped and kept: it takes no more pages than
// moving the kept bytes out would.
void goround(GrowableBuffer* b)
{
    const int64_t extent = b->usedfrom + b->used;
    if (extent < b->allocated)
        if (uint8_t* kept = remapblock(b->handle, size_t(b->allocated), size_t(extent))) {
            b->handle = kept;
            b->allocated = extent;
        }
    b->ring = 1;
}

void compact(GrowableBuffer* b)
{
    if (!b->handle || !compactdue(b))
        return;
    if (goesround(b)) {
        goround(b);
        return;
    }
    std::memmove(b->handle, b->handle + b->usedfrom, size_t(b->used));
    b->usedfrom = 0;
}

void dropfront(GrowableBuffer* b, int64_t n)
{
    n = std::min(n, b->used);
    b->usedfrom += n;
    b->used -= n;
    if (b->ring && b->usedfrom >= b->allocated)
        b->usedfrom -= b->allocated;
    if (b->used == 0)
        b->usedfrom = 0;
    if (!b->ring)
        compact(b);
}

// A store that goes round laid out in one piece again, at the start of its
// block and in no more pages: the bytes that ran on to the start of the
// block follow its end for a moment, then all move to the start; without
// the memory for that moment, the block is turned in place (slower).
void flatten(GrowableBuffer* b)
{
    if (!b->ring)
        return;
    b->ring = 0;
    const int64_t over = b->usedfrom + b->used - b->allocated;
    if (over <= 0)
        return;
    const int64_t length = b->allocated;
    if (uint8_t* grown = remapblock(b->handle, size_t(length), size_t(length + over))) {
        std::memcpy(grown + length, grown, size_t(over));
        std::memmove(grown, grown + b->usedfrom, size_t(b->used));
        b->handle = grown;
        b->allocated = length + over;
        if (uint8_t* kept = remapblock(grown, size_t(length + over), size_t(length))) {
            b->handle = kept;
            b->allocated = length;
        }
    } else {
        std::rotate(b->handle, b->handle + b->usedfrom, b->handle + length);
    }
    b->usedfrom = 0;
}

bool keepattrs(const SessionRecord* s)
{
    return !s->ibm3270mode;
}

// The stored characters of a screen: the 3270 buffer is not kept here yet.
const uint8_t* screentext(SessionRecord* s)
{
    return emscreenlinear(s);
}

int32_t cells(const SessionRecord* s)
{
    return s->term.screen.screencells;
}

// A screenful as the store holds it: rows of the store's width.
int64_t storecells(const SessionRecord* s)
{
    return int64_t(s->term.screen.screenrows) * scrollwidth(s);
}

// The stored lines laid out again at a larger width, blank on the right.
bool widenstore(SessionRecord* s, int32_t width)
{
    Scrollback& sc = s->term.scroll;
    const int64_t old = sc.width, lines = sc.chars.used / old;
    const bool attrs = keepattrs(s) && sc.attrs.used >= lines * old * 2;
    const int64_t n = lines * width;
    if (!memtest(size_t(attrs ? n * 3 : n), nullptr))
        return false;
    GrowableBuffer c, a;
    if (NewHandleP(&c, n) != 0 || NewHandleP(&a, attrs ? n * 2 : 0) != 0) {
        DisposeHandleP(&c);
        return false;
    }
    flatten(&sc.chars);
    flatten(&sc.attrs);
    const uint8_t* oc = sc.chars.handle + sc.chars.usedfrom;
    const uint16_t* oa = reinterpret_cast<const uint16_t*>(sc.attrs.handle + sc.attrs.usedfrom);
    uint16_t* na = reinterpret_cast<uint16_t*>(a.handle);
    std::memset(c.handle, ' ', size_t(n));
    if (attrs)
        std::memset(a.handle, 0, size_t(n) * 2);
    for (int64_t l = 0; l < lines; l++) {
        std::memcpy(c.handle + l * width, oc + l * old, size_t(old));
        if (attrs)
            std::memcpy(na + l * width, oa + l * old, size_t(old) * 2);
    }
    c.used = n;
    a.used = attrs ? n * 2 : 0;
    DisposeHandleP(&sc.chars);
    DisposeHandleP(&sc.attrs);
    sc.chars = c;
    sc.attrs = a;
    sc.width = width;
    return true;
}

bool needsgrow(const GrowableBuffer& b, int64_t n)
{
    return (b.ring ? 0 : b.usedfrom) + b.used + n > b.allocated;
}

// Moves every row of the selection (and its anchor and word bounds) by delta.
void shiftselection(TerminalSelection& sel, int32_t delta)
{
    sel.selstartrow += delta;
    sel.selendrow += delta;
    sel.selanchorrow += delta;
    sel.wordstartrow += delta;
    sel.wordendrow += delta;
}

// The oldest screenful leaves the stores; false when less than a screenful is stored.
bool dropscreenful(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    const int64_t n = storecells(s);
    if (n <= 0 || sc.chars.used < n)
        return false;
    const int32_t rows = s->term.screen.screenrows;
    sc.lines = std::max(0, sc.lines - rows);
    sc.view = std::max(0, sc.view - rows);
    dropfront(&sc.chars, n);
    if (keepattrs(s))
        dropfront(&sc.attrs, int64_t(n) * 2);
    selclamp(s);
    return true;
}

void endviewing(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    if (!s->scrollbackview || sc.view < sc.lines)
        return;
    s->scrollbackview = 0;
    sc.view = sc.lines;
    if (line25cmp(s, generalmessage(185)))
        restore25();
    sc.chars.used = std::max<int64_t>(0, sc.chars.used - storecells(s));
    if (keepattrs(s))
        sc.attrs.used = std::max<int64_t>(0, sc.attrs.used - storecells(s) * 2);
}

// Shows the screenful of stored line `line` in the screen's cells; lines
// stored wider than the screen are cut to it.
void copyview(SessionRecord* s, int32_t line)
{
    Scrollback& sc = s->term.scroll;
    ScreenBuffer& sb = s->term.screen;
    const int64_t ll = sb.rowlength, sw = scrollwidth(s);
    if (!emscreenlinear(s) || ll <= 0 || sw <= 0)
        return;
    const int64_t cut = std::min(ll, sw);
    const bool attrs = keepattrs(s);
    scrollflat(s);
    const uint16_t* stored = reinterpret_cast<const uint16_t*>(sc.attrs.handle + sc.attrs.usedfrom);
    for (int64_t r = 0; r < sb.screenrows; r++) {
        const int64_t from = (int64_t(line) + r) * sw;
        if (from + cut > sc.chars.used)
            break;
        std::memcpy(sb.screenchars + r * ll, sc.chars.handle + sc.chars.usedfrom + from, size_t(cut));
        std::memset(sb.screenchars + r * ll + cut, ' ', size_t(ll - cut));
        if (attrs && sc.attrs.used >= (from + cut) * 2) {
            std::memcpy(sb.screenattrs + r * ll, stored + from, size_t(cut) * 2);
            std::fill(sb.screenattrs + r * ll + cut, sb.screenattrs + (r + 1) * ll, uint16_t(0));
        }
    }
}

void repaintscreen(SessionRecord* s)
{
    if (!s->termwindow)
        return;
    SessionRecord* was = emdp;
    if (was != s)
        getcontext(s);
    modflg = 2;
    if (s->term.draw.screenupd)
        s->term.draw.screenupd();
    if (was != s && invalidconn(was) == 0)
        getcontext(was);
}

ControlHandle vbar(SessionRecord* s)
{
    return s->term.win.vscroll;
}

} // namespace

void scrollflat(SessionRecord* s)
{
    if (!s)
        return;
    flatten(&s->term.scroll.chars);
    flatten(&s->term.scroll.attrs);
}

void setgrowlimit(int64_t bytes)
{
    growlimit = bytes;
}

int32_t scrollwidth(const SessionRecord* s)
{
    const int32_t w = s->term.scroll.width;
    return w > 0 ? w : s->term.screen.rowlength;
}

int32_t scrollfitwidth(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    const int32_t cols = s->term.screen.rowlength;
    if (!sc.chars.handle || cols <= 0)
        return 0;
    if (sc.chars.used == 0 || sc.width <= 0) {
        sc.width = cols;
        return 0;
    }
    if (cols <= sc.width)
        return 0;
    if (widenstore(s, cols))
        return 0;
    // No memory to lay the old lines out again: they go, the new ones are kept.
    SessionRecord* was = emdp;
    if (was != s)
        getcontext(s);
    scrollclear();
    prerr25(generalmessage(184));
    if (was != s && invalidconn(was) == 0)
        getcontext(was);
    sc.width = cols;
    return -1;
}

// ---- growable buffers ----

int32_t NewHandleP(GrowableBuffer* b, int64_t size)
{
    if (!b)
        return -1;
    // Mapped: a full store grows by remapping, not copying, and so may take
    // room ahead of need instead of moving all it holds every few lines.
    b->handle = mapblock(size_t(std::max<int64_t>(size, 0)));
    b->allocated = b->handle ? size : 0;
    b->used = 0;
    b->usedfrom = 0;
    b->ring = 0;
    return b->handle ? 0 : memFullErr;
}

int32_t DisposeHandleP(GrowableBuffer* b)
{
    if (!b || !b->handle)
        return 0;
    unmapblock(b->handle, size_t(b->allocated));
    *b = GrowableBuffer{};
    return 0;
}

int32_t PtrAndHandP(const void* bytes, GrowableBuffer* b, int64_t n)
{
    if (!bytes || !b || !b->handle || n < 0)
        return -1;
    if (b->ring && b->used + n > b->allocated)
        flatten(b); // a full ring grows as a block does
    if (b->ring) {
        int64_t at = b->usedfrom + b->used;
        if (at >= b->allocated)
            at -= b->allocated;
        const int64_t first = std::min(n, b->allocated - at);
        std::memcpy(b->handle + at, bytes, size_t(first));
        std::memcpy(b->handle, static_cast<const uint8_t*>(bytes) + first, size_t(n - first));
        b->used += n;
        return 0;
    }
    // A large block with room at its front goes round into it.
    if (needsgrow(*b, n) && compactdue(b) && goesround(b) && b->used + n <= b->allocated) {
        goround(b);
        return PtrAndHandP(bytes, b, n);
    }
    const auto movefront = [b] {
        std::memmove(b->handle, b->handle + b->usedfrom, size_t(b->used));
        b->usedfrom = 0;
    };
    // Fewer dead bytes than compactdue asks are moved only when the buffer
    // cannot grow: a full store that drops lines as it takes them would
    // otherwise move all it holds every few lines.
    if (needsgrow(*b, n) && compactdue(b))
        movefront();
    if (needsgrow(*b, n)) {
        const int64_t step = growlimit >= 0 ? growlimit : kGrowStep;
        uint8_t* grown = step > 0 ? remapblock(b->handle, size_t(b->allocated), size_t(b->allocated + step)) : nullptr;
        if (grown) {
            b->handle = grown;
            b->allocated += step;
        } else {
            if (b->usedfrom == 0)
                return -1;
            movefront();
            if (needsgrow(*b, n))
                return -1;
        }
    }
    const int64_t copy = std::min(n, b->allocated - b->usedfrom - b->used);
    std::memcpy(b->handle + b->usedfrom + b->used, bytes, size_t(copy));
    b->used += copy;
    return 0;
}

// ---- appending ----

uint32_t scrolllimit(const SessionRecord* s)
{
    uint32_t max = s->settings.scrollmax;
    if (max == 0)
        return 0;
    // Below a screenful the limit would drop everything it stores.
    return std::max<uint32_t>(max, s->term.screen.screenrows);
}

int32_t scrollinit()
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    Scrollback& sc = s->term.scroll;
    scrollfree(s);
    if (NewHandleP(&sc.chars, 0) != 0 || NewHandleP(&sc.attrs, 0) != 0) {
        scrollfree(s);
        return -1;
    }
    sc.lines = sc.view = 0;
    sc.width = 0;
    sc.changed = 0;
    sc.ready = 1;
    return 0;
}

void scrollfree(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    DisposeHandleP(&sc.chars);
    DisposeHandleP(&sc.attrs);
    sc.lines = sc.view = 0;
    sc.ready = 0;
}

int32_t scrollappend(const uint8_t* text, int32_t lines, int32_t count, int16_t shiftall)
{
    SessionRecord* s = emdp;
    if (!s || !text || count <= 0)
        return 0;
    Scrollback& sc = s->term.scroll;
    ScreenBuffer& sb = s->term.screen;
    if (!sc.chars.handle || !sc.attrs.handle)
        return 0;
    // The cells must lie in the screen: their attribute words are read beside them.
    if (!sb.screenchars || text < sb.screenchars || text + count > sb.screenchars + sb.screencells)
        return 0;
    attrerr = 0;
    const bool keep = keepattrs(s);
    const uint16_t* attrs = sb.screenattrs + (text - sb.screenchars);
    scrollfitwidth(s);
    // A screen narrower than the store: each row is stored blank on the right.
    std::vector<uint8_t> widechars;
    std::vector<uint16_t> wideattrs;
    const int32_t sw = scrollwidth(s), ll = sb.rowlength;
    if (sw != ll && ll > 0) {
        const int32_t n = (count + ll - 1) / ll;
        widechars.assign(size_t(n) * size_t(sw), ' ');
        wideattrs.assign(size_t(n) * size_t(sw), 0);
        for (int32_t r = 0; r < n; r++) {
            const int32_t len = std::min(std::min(ll, sw), count - r * ll);
            std::memcpy(widechars.data() + size_t(r) * sw, text + size_t(r) * ll, size_t(len));
            std::memcpy(wideattrs.data() + size_t(r) * sw, attrs + size_t(r) * ll, size_t(len) * 2);
        }
        text = widechars.data();
        attrs = wideattrs.data();
        count = n * sw;
    }

    const uint32_t max = scrolllimit(s);
    bool overlimit = max && int64_t(sc.lines) + lines > int64_t(max);
    if (sc.chars.used + count > kMaxStoreChars)
        overlimit = true;
    // Past the memory the scrollbacks may take, the oldest lines go.
    if (lines > 0 && !overlimit && overbudget(s, keep ? int64_t(count) * 3 : int64_t(count))) {
        overlimit = true;
        if (!line25cmp(s, generalmessage(184)))
            prerr25(generalmessage(184));
    }
    if (overlimit && !dropscreenful(s)) {
        prerr25(generalmessage(184));
        return 0;
    }
    // Room the stores already have needs no memory; a grow asks first.
    if (lines > 0 && (needsgrow(sc.chars, count) || (keep && needsgrow(sc.attrs, int64_t(count) * 2)))) {
        size_t want = keep ? size_t(vtattrsize + 1) * size_t(count) + 20000 : size_t(count) + 20000;
        if (!memtest(want, nullptr) && !dropscreenful(s)) {
            prerr25(generalmessage(184));
            return 0;
        }
    }

    for (int attempt = 0;; attempt++) {
        const int64_t c0 = sc.chars.used, a0 = sc.attrs.used;
        // A grow that gives less than asked is a failure: both stores stay in step.
        screenerr = (PtrAndHandP(text, &sc.chars, count) != 0 || sc.chars.used - c0 != count) ? uint16_t(-1) : 0;
        if (keep && !screenerr)
            attrerr = (PtrAndHandP(attrs, &sc.attrs, int64_t(count) * 2) != 0 ||
                       sc.attrs.used - a0 != int64_t(count) * 2)
                ? uint16_t(-1)
                : 0;
        if (!screenerr && !attrerr)
            break;
        sc.chars.used = c0;
        sc.attrs.used = a0;
        if (attempt == 0 && dropscreenful(s))
            continue;
        prerr25(generalmessage(184));
        if (attempt > 0)
            s->settings.scrollbackon = 0; // no room left: it stays off until the user turns it on
        return 0;
    }

    sc.lines += lines;
    TerminalSelection& sel = s->term.sel;
    if (sel.selpresent && lines > 0) {
        if (shiftall || sel.selstartrow < 0) {
            sel.selstartrow -= lines;
            sel.selanchorrow -= lines;
        }
        if (shiftall || sel.selendrow < 0)
            sel.selendrow -= lines;
        if (shiftall || sel.wordstartrow < 0) {
            sel.wordstartrow -= lines;
            sel.wordendrow -= lines;
        }
        selclamp(s);
    }
    if (lines > 0)
        sc.view = sc.lines;
    sc.changed = 1;
    return 1;
}

uint32_t scrollbacklines(SessionRecord* s)
{
    return s ? uint32_t(std::max(0, s->term.scroll.lines)) : 0;
}

void saveline(int16_t row, int16_t length, int16_t flag)
{
    SessionRecord* s = emdp;
    if (!s || !s->term.screen.screenchars || row < 0 || row >= s->term.screen.screenrows)
        return;
    vtsaveline(emrowchars(s->term.screen, row), uint16_t(std::max<int16_t>(length, 0)), flag);
}

void vtsaveline(const uint8_t* text, uint16_t len, int16_t wholescreen)
{
    SessionRecord* s = emdp;
    if (!s || s->ibm_keymode)
        return;
    if (s->settings.scrollbackon && s->term.scroll.ready) {
        // The saved screen ends the store while viewing: a line goes after it only once it is back.
        if (s->scrollbackview)
            emgotoline(scrollbacklines(s));
        scrollappend(text, 1, std::min<int32_t>(len, linelength), wholescreen);
    }
    if (text)
        term_textwin.textsaved(text, len);
}

void savescreen()
{
    SessionRecord* s = emdp;
    if (!s || !s->term.screen.screenchars)
        return;
    if (s->settings.scrollbackon && s->term.scroll.ready) {
        if (s->scrollbackview)
            emgotoline(scrollbacklines(s));
        scrollappend(emscreenlinear(s), s->term.screen.screenrows, s->term.screen.screencells, 0);
    }
    term_textwin.textsaved(nullptr, 0);
}

void vtsavescreen()
{
    savescreen();
}

void vtleaveview()
{
    if (emdp && emdp->scrollbackview && emdp->term.screen.screenchars)
        emgotoline(scrollbacklines(emdp));
}

// ---- viewing back ----

int32_t scrollsavescreen()
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    if (s->scrollbackview)
        return 1;
    Scrollback& sc = s->term.scroll;
    if (!screentext(s) || !scrollappend(screentext(s), 0, cells(s), 0)) {
        pr25(0, generalmessage(183));
        return 0;
    }
    if (sc.changed) {
        sc.changed = 0;
        if (vbar(s)) {
            setcontrolmaximum(vbar(s), sc.lines);
            setcontrolvalue(vbar(s), sc.lines);
        }
    }
    maccursor(0);
    s->scrollbackview = 1;
    emcursoff();
    return 1;
}

void scrollrestore(SessionRecord* s)
{
    if (s && invalidconn(s) == 0)
        endviewing(s);
}

void emScrollToLine(SessionRecord* s, int32_t line)
{
    if (!s)
        return;
    Scrollback& sc = s->term.scroll;
    const int32_t target = std::clamp(line, 0, sc.lines);
    const int32_t delta = sc.view - target;
    if (delta != 0 && s->scrollbackview) {
        shiftselection(s->term.sel, delta);
        sc.view = target;
        copyview(s, target);
        repaintscreen(s);
    }
    endviewing(s);
    if (delta != 0 && !s->scrollbackview)
        repaintscreen(s);
}

void emScrollLines(int32_t n)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    Scrollback& sc = s->term.scroll;
    ScreenBuffer& sb = s->term.screen;
    if (n != 0 && s->scrollbackview && sc.view + n >= 0 && sc.view + n <= sc.lines) {
        shiftselection(s->term.sel, -n);
        sc.view += n;
        copyview(s, sc.view);
        if (s->termwindow) {
            const TermWindow& w = s->term.win;
            GrafPtr was;
            getport(&was);
            setport(getwindowport(s->termwindow));
            Rect text{w.texttop, w.textleft, int16_t(w.texttop + sb.screenrows * w.cellheight), w.textright};
            RgnHandle uncovered = newrgn();
            saveclip();
            scrollrect(&text, 0, int16_t(n < 0 ? w.cellheight : -w.cellheight), uncovered);
            restoreclip();
            disposergn(uncovered);
            setport(was);
        }
        if (n < 0)
            emshiftdown();
        else
            emshiftup();
        sb.rowchanged[n < 0 ? 0 : std::max<int16_t>(sb.lastrow, 0)] = 1;
        if (s->termwindow && s->term.draw.screenupd) {
            if (modflg < 1)
                modflg = 1;
            s->term.draw.screenupd();
        }
    }
    endviewing(s);
    if (!s->scrollbackview && n != 0)
        repaintscreen(s);
    if (ControlHandle bar = vbar(s)) {
        mySetCtlValue(bar, sc.view);
    }
}

void emgotoline(uint32_t line)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    int32_t target = int32_t(std::min<uint32_t>(line, uint32_t(INT32_MAX)));
    if (s->ibm3270mode && target && s->term.screen.screenrows)
        target -= target % s->term.screen.screenrows;
    emScrollToLine(s, target);
    if (vbar(s))
        mySetCtlValue(vbar(s), s->term.scroll.view);
}

int32_t scrollclear()
{
    return emdp ? scrollclearsession(emdp) : 0;
}

int32_t scrollclearsession(SessionRecord* s)
{
    Scrollback& sc = s->term.scroll;
    if (!sc.chars.handle)
        return 0;
    if (s->scrollbackview)
        emScrollToLine(s, sc.lines);
    sc.lines = 0;
    sc.view = 0;
    sc.width = 0;
    TerminalSelection& sel = s->term.sel;
    if (sel.selstartrow < 0) {
        sel.selstartrow = 0;
        sel.selstartcol = 0;
        sel.selanchorrow = 0;
    }
    if (sel.selendrow < 0) {
        sel.selendrow = 0;
        sel.selendcol = sel.selstartcol;
    }
    if (sel.wordstartrow < 0) {
        sel.wordstartrow = 0;
        sel.wordstartcol = 0;
    }
    if (sel.wordendrow < 0) {
        sel.wordendrow = 0;
        sel.wordendcol = sel.selstartcol;
    }
    DisposeHandleP(&sc.chars);
    DisposeHandleP(&sc.attrs);
    if (NewHandleP(&sc.chars, 0) != 0)
        return -1;
    if (NewHandleP(&sc.attrs, 0) != 0) {
        DisposeHandleP(&sc.chars);
        return -1;
    }
    if (vbar(s)) {
        setcontrolmaximum(vbar(s), sc.lines);
        mySetCtlValue(vbar(s), sc.view);
    }
    return 1;
}

void scrollalert()
{
    const char* notice = generalmessage(185);
    if (!emdp || line25cmp(emdp, notice))
        return;
    beep();
    pr25(0, notice);
}

// ---- selecting and finding text ----

void emsetsel(int32_t start, int32_t end, int32_t hiddenrows)
{
    SessionRecord* s = emdp;
    if (!s || linelength == 0)
        return;
    if (int64_t(end) - start <= 0) {
        selreset(s);
        return;
    }
    Scrollback& sc = s->term.scroll;
    const int32_t rows = s->term.screen.screenrows;
    const int64_t ll = linelength;
    const int64_t startline = start / ll, startcol = start % ll;
    const int64_t endline = startline + (int64_t(end) - start + startcol) / ll;
    const int64_t endcol = int64_t(end) - ll * endline;
    int64_t target = startline < 0 ? 0 : std::min<int64_t>(startline, int64_t(rows) + sc.lines);
    selreset(s);
    if (target < sc.view || target >= int64_t(sc.view) + rows - hiddenrows) {
        if (!s->ibm3270mode) {
            target = std::max<int64_t>(0, target - rows / 2);
        } else if (target && rows) {
            target -= target % rows;
        }
        if (!scrollsavescreen())
            return;
        emScrollToLine(s, int32_t(target));
        if (vbar(s))
            mySetCtlValue(vbar(s), sc.view);
    }
    selset(int32_t(startline - sc.view), int32_t(startcol), int32_t(endline - sc.view), int32_t(endcol));
    selinvert(s);
}

void emselview(int32_t start, int32_t end)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    int32_t hidden = 0;
    WindowPtr front = frontwindow();
    WindowPtr find = finddial;
    if (front && front != s->termwindow && find && front == find && s->termwindow && s->term.win.cellheight) {
        Rect f, t, both;
        getwindowbounds(find, &f);
        getwindowbounds(s->termwindow, &t);
        if (sectrect(&f, &t, &both) && both.bottom >= t.bottom)
            hidden = (both.bottom - both.top) / s->term.win.cellheight + 1;
    }
    emsetsel(start, end, hidden);
}

int32_t emfindstring(int32_t* offset, int16_t direction)
{
    SessionRecord* s = emdp;
    if (!s || !offset)
        return 0;
    if (!scrollsavescreen())
        return 0;
    Scrollback& sc = s->term.scroll;
    const int32_t length = int32_t(strnlen(reinterpret_cast<const char*>(fstring), sizeof fstring));
    const int32_t total = int32_t(std::min<int64_t>(sc.chars.used, INT32_MAX));
    scrollflat(s);
    const uint8_t* text = sc.chars.handle + sc.chars.usedfrom;
    const TerminalSelection& sel = s->term.sel;
    // The search runs over the store as it lies, its lines `sw` wide; the
    // offset found is given in the screen's columns.
    const int64_t sw = scrollwidth(s), ll = linelength;
    const int64_t p64 = (int64_t(sc.view) + sel.selstartrow) * sw + sel.selstartcol;
    const int32_t p = int32_t(std::clamp<int64_t>(p64, 0, total));
    const int64_t e64 = (int64_t(sc.view) + sel.selendrow) * sw + sel.selendcol;
    const int32_t skip = e64 > p64 ? 1 : 0;
    int32_t found = -1;
    if (length > 0) {
        if (direction == 1) {
            int32_t from = std::min(p + skip, total);
            int32_t r = match(text, from, total, 1);
            if (r >= 0)
                found = from + r;
            else if ((r = match(text, 0, std::min(total, p + length), 1)) >= 0)
                found = r;
        } else {
            int32_t r = match(text, 0, p, direction);
            if (r >= 0)
                found = r;
            else if ((r = match(text, p, total, direction)) >= 0)
                found = p + r;
        }
    }
    endviewing(s);
    if (found < 0 || sw <= 0)
        return 0;
    *offset = int32_t(std::min<int64_t>(found / sw * ll + std::min<int64_t>(found % sw, ll), INT32_MAX));
    return length;
}

// Empties the scrollback of one other unlimited session, when the setting
// allows it; false when there was none to empty.
static bool freeotherscrollback(SessionRecord* keep)
{
    if (!autofreescrollbuffers)
        return false;
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        if (s != keep && s->settings.scrollmax == 0 && scrollbacklines(s) > 0) {
            scrollclearsession(s);
            return scrollbacklines(s) == 0;
        }
    }
    return false;
}

bool overbudget(SessionRecord* s, int64_t add)
{
    if (storebytes(s) + add > std::min(kSessionScrollBytes, scrollbudget()))
        return true;
    while (allstorebytes() + add > scrollbudget())
        if (!freeotherscrollback(s))
            return true;
    return false;
}

void setscrollbudget(int64_t bytes)
{
    budgetoverride = bytes;
}

// Empties the scrollback of another unlimited session until memory is back above `needed`.
// Returns 1 when enough memory is free.
int32_t freescrollbacks(size_t needed)
{
    while (memroom() <= needed)
        if (!freeotherscrollback(emdp))
            return 0;
    return 1;
}

size_t memtest(size_t size, const char* message)
{
    size_t needed = size + 200000;
    if (size_t room = memroom(); room >= needed)
        return room;
    freescrollbacks(needed);
    size_t now = memroom();
    if (now >= needed)
        return now;
    if (message) {
        prerr25(message);
        return 0;
    }
    return now > needed ? now : 0;
}
