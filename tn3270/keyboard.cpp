// The 3270 keyboard: typing into fields (overtype, insert, auto-skip,
// protected and numeric fields), cursor movement, the local editing keys,
// the attention keys with the PF shifts and the 5250 key mode, the typing
// attribute, and cursor select.  Only an attention key sends anything.
#include "tn3270/ibm.h"

#include "actions/actions.h"
#include "config/aplcharset.h"
#include "config/fonts.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "telnet/telnet.h"
#include "terminal/chrome.h"
#include "terminal/scrollback.h"
#include "terminal/clipboard.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"
#include "textwin/textwin.h"
#include "transfer/indfile.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint8_t kLocalDup = 0xAD; // DUP as the local character set shows it

bool ibmkeyslocked(const SessionRecord* s)
{
    return s->term.statusflags & kStatusKeyLock;
}

// Refuses a key: the keys queued behind it go too.
void refuse()
{
    flushactions();
    beep();
}

// A character that cannot go where the cursor is: typing drops the keys
// queued behind it; a paste stops there, to go on after the next screen.
void refusetyping(IbmScreenBuffer& b, uint8_t why)
{
    b.inhibit = why;
    drawoia();
    if (b.pastestate == 1 || b.pastestate == 2) {
        b.pastestate = 3;
        beep();
    } else {
        refuse();
    }
}

void redrawibm(SessionRecord* s)
{
    ibmshow(s);
    setibmcursor();
}

void followcursor(IbmScreenBuffer& b)
{
    b.currentfa = isfa(b.chars[b.cursor]) ? int32_t(b.cursor) : ibmfabefore(b, b.cursor);
}

// The FA governing the cursor, -1 on an unformatted screen.
int32_t fieldof(const IbmScreenBuffer& b, uint32_t p)
{
    return ibmfabefore(b, p);
}

bool protectedat(const IbmScreenBuffer& b, uint32_t p)
{
    if (isfa(b.chars[p]))
        return true;
    int32_t fa = fieldof(b, p);
    return fa >= 0 && (b.chars[uint32_t(fa)] & kFaProtected);
}

void setmdt(IbmScreenBuffer& b, uint32_t p)
{
    int32_t fa = fieldof(b, p);
    if (fa >= 0) {
        b.chars[uint32_t(fa)] |= kFaMdt;
        b.attrs[uint32_t(fa)] |= kFaMdt;
    }
}

// Cells from p up to the next FA (to p itself, the whole buffer, when there is none).
uint32_t fieldrest(const IbmScreenBuffer& b, uint32_t p)
{
    uint32_t n = 0;
    while (n < b.cells && !isfa(b.chars[ibmwrap(b, uint64_t(p) + n)]))
        n++;
    return n;
}

void tabfrom(IbmScreenBuffer& b, uint32_t p, int direction)
{
    int32_t q = ibmunpfield(b, p, direction);
    b.cursor = q < 0 ? 0 : uint32_t(q);
    followcursor(b);
}

void insertmode(SessionRecord* s, bool on)
{
    IbmScreenBuffer& b = *s->ibm;
    if (on)
        b.flags |= kIbmInsert;
    else
        b.flags &= ~kIbmInsert;
    s->term.statusflags = uint16_t(on ? s->term.statusflags | 0x20 : s->term.statusflags & ~0x20);
    if (s->termwindow) {
        if (on)
            showinsert();
        else
            clrinsert();
    }
}

bool numericok(uint8_t c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == kLocalDup;
}

} // namespace

uint8_t pfkeymap(uint8_t v)
{
    if (v == 0)
        return kAidSysReq;
    if (v >= 1 && v <= 9)
        return uint8_t(0xF0 + v);
    if (v >= 10 && v <= 12)
        return uint8_t(0x7A + v - 10);
    if (v >= 13 && v <= 21)
        return uint8_t(0xC1 + v - 13);
    if (v >= 22 && v <= 24)
        return uint8_t(0x4A + v - 22);
    switch (v) {
    case '1':
        return kAidPa1;
    case '2':
        return kAidPa2;
    case '3':
        return kAidPa3;
    case 'C':
        return kAidClear;
    case 'D':
        return kAidSelect;
    case 'E':
        return kAidEnter;
    case 'A':
        sendAttn();
        return 0;
    default:
        return 0;
    }
}

int32_t ibmsendpf(uint8_t v)
{
    SessionRecord* s = emdp;
    if (!s || !s->ibm)
        return -1;
    if (!s->connected) {
        beep();
        return -1;
    }
    IbmScreenBuffer& b = *s->ibm;
    const uint8_t aid = pfkeymap(v);
    if (aid == 0)
        return -1;
    b.aid = aid;
    ibmreadmod(s, b, false);
    // The screen as it was sent goes to the scrollback and the capture.
    ibmshow(s);
    savescreen();
    if (aid == kAidClear) {
        b.flags |= kIbmClear;
        b.replymode = 0;
        ibmerase(b);
        if (s->term.draw.clearscr)
            s->term.draw.clearscr(1);
    }
    if (!s->settings.typeahead)
        flushactions();
    insertmode(s, false);
    s->term.statusflags |= kStatusKeyLock;
    b.inhibit = kInhibitNone;
    if (s->termwindow)
        showsyslock();
    redrawibm(s);
    return -1;
}

int32_t ibmsendchar(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s || !s->ibm)
        return -1;
    if (!s->connected) {
        beep();
        return -1;
    }
    IbmScreenBuffer& b = *s->ibm;
    if (c < 0x20 || c == 0xFF)
        return -1;
    if (b.pastestate == 3)
        return -1;
    const bool formatted = ibmformatted(b);
    if (formatted && protectedat(b, b.cursor)) {
        refusetyping(b, kInhibitProtected);
        return 0;
    }
    int32_t fa = formatted ? fieldof(b, b.cursor) : -1;
    if (fa >= 0 && (b.chars[uint32_t(fa)] & kFaNumeric) && !numericok(c)) {
        refusetyping(b, kInhibitNumeric);
        return 0;
    }
    if (b.flags & kIbmInsert) {
        const uint32_t rest = fieldrest(b, b.cursor);
        uint32_t k = 0;
        while (k < rest && b.chars[ibmwrap(b, uint64_t(b.cursor) + k)] != b.nullcell)
            k++;
        if (k == rest) {
            // The field is full: a trailing blank may make room.
            if (s->settings.squeezeblanks && rest >= 2 && b.chars[ibmwrap(b, uint64_t(b.cursor) + rest - 1)] == ' ') {
                k = rest - 1;
            } else {
                refusetyping(b, kInhibitFull);
                return 0;
            }
        }
        for (uint32_t i = k; i > 0; i--) {
            uint32_t to = ibmwrap(b, uint64_t(b.cursor) + i), from = ibmwrap(b, uint64_t(b.cursor) + i - 1);
            b.chars[to] = b.chars[from];
            b.attrs[to] = b.attrs[from];
        }
        ibmmark(b, b.cursor, k + 1);
    }
    uint16_t attr = b.extended ? b.typingattr : 0;
    if (b.pastestate == 2) {
        // A pasted APL character: a GE cell where extended attributes keep one.
        if (b.extended && translateinputGEtrue && translateinputGEtrue[c])
            attr |= kCaGe;
        else
            c = '?';
    } else if (b.getyping) {
        // A character of the APL set is kept as a GE cell; any other shows as '-'.
        if (translateinputGEtrue && translateinputGEtrue[c])
            attr |= kCaGe;
        else
            c = '-';
    }
    b.chars[b.cursor] = c;
    b.attrs[b.cursor] = attr;
    if (b.inhibit != kInhibitNone) {
        b.inhibit = kInhibitNone;
        drawoia();
    }
    ibmmark(b, b.cursor, 1);
    if (formatted)
        setmdt(b, b.cursor);
    b.cursor = ibmwrap(b, b.cursor + 1);
    if (formatted && (isfa(b.chars[b.cursor]) || c == kLocalDup))
        tabfrom(b, b.cursor, 0);
    redrawibm(s);
    return 0;
}

int32_t ibmsendstr(const uint8_t* text, size_t n)
{
    for (size_t i = 0; i < n && text[i]; i++)
        ibmsendchar(text[i]);
    return 0;
}

int32_t ibmmvcurs(uint8_t v)
{
    SessionRecord* s = emdp;
    IbmScreenBuffer& b = *s->ibm;
    const uint32_t n = b.cells, cols = b.cols;
    switch (v) {
    case '0':
        tabfrom(b, n - 1, 0);
        break;
    case '>':
        tabfrom(b, b.cursor, 0);
        break;
    case '<':
        tabfrom(b, b.cursor, 1);
        break;
    case 'R':
        b.cursor = ibmwrap(b, b.cursor + 1);
        followcursor(b);
        break;
    case 'L':
        b.cursor = ibmwrap(b, uint64_t(b.cursor) + n - 1);
        followcursor(b);
        break;
    case 'D':
        b.cursor = ibmwrap(b, uint64_t(b.cursor) + cols);
        followcursor(b);
        break;
    case 'U':
        b.cursor = ibmwrap(b, uint64_t(b.cursor) + n - cols);
        followcursor(b);
        break;
    case 'N': {
        uint32_t p = ibmwrap(b, (b.cursor / cols + 1) * uint64_t(cols));
        b.cursor = p;
        if (ibmformatted(b) && protectedat(b, p)) {
            // A paste stops on a protected cell; typing tabs on.
            const bool pasting = b.pastestate == 1 || b.pastestate == 2;
            const bool unprotectedfa = isfa(b.chars[p]) && !(b.chars[p] & kFaProtected);
            if (pasting && !unprotectedfa)
                b.pastestate = 3;
            else
                tabfrom(b, p, 0);
        }
        followcursor(b);
        break;
    }
    default:
        return 1;
    }
    return 0;
}

// Cursor select on the field at p: the designator is its first data character.
static void cursorselect(SessionRecord* s, uint32_t p)
{
    IbmScreenBuffer& b = *s->ibm;
    int32_t fa = fieldof(b, p);
    if (fa < 0)
        return;
    // Selector-pen detectable fields: display codes 0x04 and 0x08 (not 0x00, not non-display).
    const uint8_t display = b.chars[uint32_t(fa)] & kFaDisplay;
    if (display != 0x04 && display != 0x08)
        return;
    const uint32_t d = ibmwrap(b, uint32_t(fa) + 1);
    uint8_t& c = b.chars[d];
    uint8_t& f = b.chars[uint32_t(fa)];
    if (c == '?') {
        c = '>';
        f |= kFaMdt;
        ibmmark(b, d, 1);
        redrawibm(s);
    } else if (c == '>') {
        c = '?';
        f &= uint8_t(~kFaMdt);
        ibmmark(b, d, 1);
        redrawibm(s);
    } else if (c == '&') {
        f |= kFaMdt;
        ibmsendpf('E');
    } else if (c == ' ' || c == b.nullcell) {
        f |= kFaMdt;
        ibmsendpf('D');
    }
}

int32_t localkey(uint8_t v)
{
    SessionRecord* s = emdp;
    IbmScreenBuffer& b = *s->ibm;
    const bool formatted = ibmformatted(b);
    switch (v) {
    case ' ': {
        b.cursor = ibmwrap(b, uint64_t(b.cursor) + b.cells - 1);
        followcursor(b);
        if (!formatted || !protectedat(b, b.cursor)) {
            uint32_t at = b.cursor;
            ibmsendchar(' ');
            b.cursor = at;
            followcursor(b);
        }
        break;
    }
    case 'B':
        b.cursor = ibmwrap(b, uint64_t(b.cursor) + b.cells - 1);
        followcursor(b);
        return localkey('D');
    case 'D': {
        if (!formatted || protectedat(b, b.cursor)) {
            refuse();
            return 0;
        }
        uint32_t rest = fieldrest(b, b.cursor);
        if (!s->settings.shiftfield) {
            uint32_t rowend = (b.cursor / b.cols + 1) * b.cols - b.cursor;
            if (rest > rowend)
                rest = rowend;
        }
        for (uint32_t i = 0; i + 1 < rest; i++) {
            uint32_t to = ibmwrap(b, uint64_t(b.cursor) + i), from = ibmwrap(b, uint64_t(b.cursor) + i + 1);
            b.chars[to] = b.chars[from];
            b.attrs[to] = b.attrs[from];
        }
        uint32_t last = ibmwrap(b, uint64_t(b.cursor) + rest - 1);
        b.chars[last] = b.nullcell;
        b.attrs[last] = 0;
        setmdt(b, b.cursor);
        ibmmark(b, b.cursor, rest);
        break;
    }
    case 'E': {
        if (formatted && protectedat(b, b.cursor)) {
            refuse();
            return 0;
        }
        uint32_t rest = formatted ? fieldrest(b, b.cursor) : b.cells - b.cursor;
        for (uint32_t i = 0; i < rest; i++) {
            uint32_t p = ibmwrap(b, uint64_t(b.cursor) + i);
            b.chars[p] = b.nullcell;
            b.attrs[p] = 0;
        }
        if (formatted)
            setmdt(b, b.cursor);
        ibmmark(b, b.cursor, rest);
        break;
    }
    case 'I':
        insertmode(s, !(b.flags & kIbmInsert));
        break;
    case 'R':
        doreset();
        break;
    case 'X':
    case 'x':
        if (!formatted) {
            ibmerase(b);
            break;
        }
        ibmeau(b, v == 'x');
        tabfrom(b, b.cursor, 2);
        break;
    case 'A':
    case 'C':
        if (v == 'C')
            s->settings.ibm_basecolor = !s->settings.ibm_basecolor;
        ibmmarkall(b);
        break;
    case 's':
        cursorselect(s, b.cursor);
        return 0;
    case 'S': {
        int32_t col = -1, row = -1;
        getmousexy(&col, &row);
        if (col >= 0 && row >= 0 && uint32_t(row) < b.rows && uint32_t(col) < b.cols)
            cursorselect(s, uint32_t(row) * b.cols + uint32_t(col));
        return 0;
    }
    default:
        return 1;
    }
    redrawibm(s);
    return 0;
}

namespace {

// The selected cells, as the window draws them: from the start cell up to,
// not including, the end cell, clipped to the screen (a selection may reach
// into the scrollback).  Each data cell of an unprotected field (any cell of
// an unformatted screen) takes `apply` of its attribute word.
template <class F>
void ibmsetselectionattr(SessionRecord* s, IbmScreenBuffer& b, F apply)
{
    const TerminalSelection& sel = s->term.sel;
    int64_t sr = sel.selstartrow, sc = sel.selstartcol, er = sel.selendrow, ec = sel.selendcol;
    if (sr < 0)
        sr = 0, sc = 0;
    if (er >= int64_t(b.rows))
        er = b.rows, ec = 0;
    const int64_t from = std::max<int64_t>(0, sr * b.cols + sc);
    const int64_t to = std::min<int64_t>(int64_t(b.cells), er * b.cols + ec);
    const bool formatted = ibmformatted(b);
    for (int64_t q = from; q < to; q++) {
        const uint32_t p = uint32_t(q);
        if (isfa(b.chars[p]) || (formatted && protectedat(b, p)))
            continue;
        b.attrs[p] = apply(b.attrs[p]);
    }
    if (to > from)
        ibmmark(b, uint32_t(from), uint32_t(to - from));
    b.flags |= kIbmChanged;
    ibmshow(s);
}

} // namespace

int32_t ibmsetattrtoken(uint8_t letter)
{
    SessionRecord* s = emdp;
    IbmScreenBuffer& b = *s->ibm;
    if (!b.extended) {
        beep();
        return -1;
    }
    if (letter == 'F' || letter == 'f') {
        // GE typing needs the APL tables: without them every key would type '-'.
        if (letter == 'F' && !b.getyping && !translateinputGEtrue) {
            ibmnotice(s, "3270: no APL character set is installed, so GE typing is not available");
            beep();
            return -1;
        }
        b.getyping = letter == 'F' ? uint8_t(!b.getyping) : 0;
        if (s->termwindow)
            showfontflag(s);
        return 0;
    }
    if (!(b.replymode & kReplyCharacter)) {
        beep();
        return -1;
    }
    auto needs = [&](uint16_t mask) { return (b.replymode & mask) == mask; };
    auto colour = [](char l) -> uint16_t {
        switch (l) {
        case 'G':
        case 'g':
            return 1;
        case 'R':
        case 'r':
            return 2;
        case 'Y':
        case 'y':
            return 3;
        case 'B':
        case 'b':
            return 4;
        case 'P':
        case 'p':
            return 5;
        case 'T':
        case 't':
            return 6;
        case 'W':
        case 'w':
            return 7;
        default:
            return 0;
        }
    };
    // The letter as a change of one attribute word; 0 when the reply mode
    // does not carry what the letter sets.
    uint16_t (*change)(uint16_t, uint16_t) = nullptr;
    uint16_t value = 0, mask = 0;
    if (letter == 'A' || letter == 'S' || letter == 'D' || letter == 'X') {
        mask = kCaHighlight;
        value = letter == 'A' ? kCaBlink : letter == 'S' ? kCaReverse : letter == 'D' ? kCaUnderscore : 0;
        change = [](uint16_t w, uint16_t bit) {
            return (w & bit) ? uint16_t(w & ~kCaHighlight) : uint16_t((w & ~kCaHighlight) | bit);
        };
    } else if (colour(char(letter))) {
        const bool fore = letter < 'a';
        mask = fore ? kCaFore : kCaBack;
        value = uint16_t(colour(char(letter)) << (fore ? 8 : 11));
    } else if (letter == 'Z' || letter == 'z') {
        mask = letter == 'Z' ? kCaColour : kCaBack;
    } else {
        beep();
        return -1;
    }
    if (!needs(mask)) {
        beep();
        return -1;
    }
    auto apply = [&](uint16_t w) { return change ? change(w, value) : uint16_t((w & ~mask) | value); };
    if (selnotempty(s)) {
        ibmsetselectionattr(s, b, apply);
        return 0;
    }
    b.typingattr = apply(b.typingattr);
    // The status bar's highlight indicators show the new typing attribute.
    if (s->termwindow)
        showvtleds(-1);
    return 0;
}

void doreset()
{
    SessionRecord* s = emdp;
    if (!s || !s->ibm)
        return;
    insertmode(s, false);
    s->term.statusflags &= uint16_t(~kStatusKeyLock);
    s->ibm->inhibit = kInhibitNone;
    if (s->termwindow)
        clrsyslock();
}

void putibmreset()
{
    ungetaction(Action{'A', 'R'});
}

void ibmtakekeys(SessionRecord* s)
{
    s->keyout.proctoken = ibmproc_token;
    s->keyout.sendchar = ibmsendchar;
    s->keyout.sendstr = ibmsendstr;
}

// The clipboard's APL characters (which Mac Roman has no bytes for) as
// 0x02 and the APL font's code in the paste, so that they type as GE
// characters; one the APL set lacks stays a '?'.
void markaplpaste(KeyOutputState& k)
{
    const std::vector<ScrapWide>& wide = textscrapwide();
    if (wide.empty() || !k.pastehandle || !translateinputGEtrue)
        return;
    const int32_t size = std::min<int32_t>(k.pastelength, int32_t(gethandlesize(k.pastehandle)));
    std::vector<uint8_t> bytes(hptr(k.pastehandle), hptr(k.pastehandle) + size);
    std::vector<uint8_t> out;
    out.reserve(bytes.size() + wide.size());
    size_t next = 0;
    for (int32_t i = 0; i < size; i++) {
        while (next < wide.size() && wide[next].at < i)
            next++;
        int16_t code = -1;
        if (next < wide.size() && wide[next].at == i)
            for (int16_t c = 0x20; c < 0x100 && code < 0; c++)
                if (aplfontunicode[c] == wide[next].code && translateinputGEtrue[c])
                    code = c;
        if (code >= 0) {
            out.push_back(0x02);
            out.push_back(uint8_t(code));
        } else {
            out.push_back(bytes[size_t(i)]);
        }
    }
    if (out.size() == bytes.size())
        return;
    Handle h = newhandlefrom(out.data(), out.size());
    if (!h)
        return; // no memory: the '?'s go in
    disposehandle(k.pastehandle);
    k.pastehandle = h;
    k.pastelength = int32_t(out.size());
}

// Pastes the clipboard into the fields from the cursor on: line ends go to
// the next row (to the column the paste began in with `ibmpasteskipx`), a
// tab is four blanks, 0x05 tabs to the next field.  When the screen is full
// or a protected cell stops it, the paste key goes to the host and the
// paste waits (-1) to go on with the next screen from the byte that did not
// fit; a screen that takes nothing at all ends it.
int32_t ibmpaste(SessionRecord* s)
{
    IbmScreenBuffer& b = *s->ibm;
    KeyOutputState& k = s->term.keys;
    // The fields hold local characters (turned into EBCDIC as they are
    // sent): the clipboard's text goes in untranslated whichever paste it is.
    if (!k.pastehandle) {
        if (pastebegin(s, false) <= 0)
            return 0;
        markaplpaste(k);
        b.pastecol = b.cursor % b.cols;
    }
    b.pastestate = 1;
    const uint32_t runstart = b.cursor;
    const int32_t runfrom = k.pasteposition;
    const int32_t size = std::min<int32_t>(k.pastelength, int32_t(gethandlesize(k.pastehandle)));
    bool cr = false, moved = false;
    while (k.pasteposition < size) {
        const uint8_t c = hptr(k.pastehandle)[k.pasteposition];
        if (c == '\n' && cr) {
            cr = false; // CR LF is one line end
        } else if (c == '\r' || c == '\n') {
            cr = c == '\r';
            if (s->settings.ibm_pasteerase && !(b.flags & kIbmInsert) && ibmformatted(b) && !protectedat(b, b.cursor))
                localkey('E');
            if (s->settings.ibmpasteskipx) {
                // The next row, in the column the paste began in.
                const uint64_t p = (uint64_t(b.cursor / b.cols) + 1) * b.cols + b.pastecol;
                b.cursor = p < b.cells ? uint32_t(p) : 0;
                followcursor(b);
                if (ibmformatted(b) && protectedat(b, b.cursor))
                    b.pastestate = 3;
            } else {
                ibmmvcurs('N');
            }
        } else {
            cr = false;
            if (c == '\t') {
                for (int i = 0; i < 4 && b.pastestate != 3; i++)
                    ibmsendchar(' ');
            } else if (c == 0x05) {
                tabfrom(b, b.cursor, 0);
            } else if (c == 0x02) {
                // 0x02 and a local APL code: that APL character.
                if (k.pasteposition + 1 < size) {
                    b.pastestate = 2;
                    ibmsendchar(hptr(k.pastehandle)[k.pasteposition + 1]);
                    if (b.pastestate != 3) {
                        b.pastestate = 1;
                        k.pasteposition++;
                    }
                }
            } else if (c >= 0x20 && c != 0xFF) {
                ibmsendchar(c);
            }
        }
        // A byte that could not go in waits for the next screen.
        if (b.pastestate != 3)
            k.pasteposition++;
        // Back at or before where this screen's run began: the screen is full.
        moved = moved || b.cursor != runstart;
        if (b.pastestate != 3 && moved && b.cursor <= runstart && k.pasteposition < size)
            b.pastestate = 3;
        if (b.pastestate == 3)
            break;
    }
    redrawibm(s);
    if (b.pastestate == 3 && k.pasteposition < size && k.pasteposition > runfrom) {
        b.pastestate = 1;
        ibmsendpf(b.pastekey);
        return -1;
    }
    if (k.pasteposition < size)
        beep(); // nothing more fits: the rest is not typed
    disposehandle(k.pastehandle);
    k.pastehandle = nullptr;
    k.pastelength = k.pasteposition = 0;
    b.pastestate = 0;
    b.flags &= ~kIbmClear;
    return 0;
}

namespace {

// A PF key, or U and W, which shift the next PF key by 12 or 24.
int32_t pftoken(SessionRecord* t, IbmScreenBuffer& b, uint8_t v, bool lock)
{
    KeyOutputState& k = t->term.keys;
    if (v == 'U' || v == 'W') {
        if (v == 'U' && !k.pfshift24)
            k.pfshift12 = !k.pfshift12;
        if (v == 'W' && !k.pfshift12)
            k.pfshift24 = !k.pfshift24;
        if (t->termwindow)
            showpfshift();
        return 0;
    }
    if (lock)
        return -1;
    const bool shift = k.pfshift12 || k.pfshift24;
    if (v >= 1 && v <= 24) {
        if (t->settings.ibm5250keymode) {
            ibmsendpf(shift ? '2' : v <= 12 ? '1' : '2');
            k.pfshift12 = k.pfshift24 = 0;
            ibmsendpf(v);
        } else if (k.pfshift12) {
            k.pfshift12 = k.pfshift24 = 0;
            ibmsendpf(uint8_t(v + 12));
        } else if (k.pfshift24) {
            k.pfshift12 = k.pfshift24 = 0; // v + 24 names no key
        } else {
            ibmsendpf(v);
        }
        return 0;
    }
    if ((v >= 37 && v <= 48) || (v >= 96 && v <= 107)) {
        const uint8_t key = uint8_t(v >= 96 ? v - 95 : v - 36);
        if (shift) {
            k.pfshift12 = k.pfshift24 = 0;
            ibmsendpf(uint8_t(key + 12));
        } else if (key == 9) {
            localkey('E');
            tabfrom(b, b.cursor, 0);
            setibmcursor();
        } else {
            ibmsendpf(key);
        }
        return 0;
    }
    ibmsendpf(v);
    return 0;
}

} // namespace

int32_t ibmproc_token(Action a)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    if (s->term.keys.localedit)
        return stdtoken(a) ? -1 : 0;
    if (tokenoff[a.cls * 256 + a.value])
        return 0;
    s->telnet.entered3270 = 0;
    // PA1 cancels a host file transfer that is running instead of going to the host.
    if (a.cls == 'P' && a.value == '1') {
        if (ft_abort())
            return 0;
        if (ft3270running(s)) {
            ft_usr();
            return 0;
        }
    }
    if (a.cls < 0x20 || a.cls > 'a' || !s->ibm)
        return stdtoken(a);
    SessionRecord* t = s->target && !invalidconn(s->target) ? s->target : s;
    if (!t->ibm)
        return stdtoken(a);
    SessionScope scope(t);
    IbmScreenBuffer& b = *t->ibm;
    const bool lock = ibmkeyslocked(t) || !b.sendq.empty();
    switch (a.cls) {
    case ' ':
    case '@':
        if (lock)
            return -1;
        b.flags &= ~kIbmClear;
        ibmsendchar(a.value);
        return 0;
    case 'A':
        if (a.value == 'R') {
            doreset();
            return 0;
        }
        if (lock)
            return -1;
        if (localkey(a.value))
            entryerr(a);
        b.flags &= ~kIbmClear;
        return 0;
    case 'E':
        if (stdedit(a.value) == 0) {
            b.flags &= ~kIbmClear;
            return 0;
        }
        if (lock)
            return -1;
        if (a.value == 'V' || a.value == 'v') {
            if (t->scrollbackview)
                emgotoline(scrollbacklines(t));
            return ibmpaste(t);
        }
        entryerr(a);
        return 0;
    case 'M':
        if (lock)
            return -1;
        if (ibmmvcurs(a.value))
            entryerr(a);
        setibmcursor();
        return 0;
    case 'P':
        return pftoken(t, b, a.value, lock);
    case 'X':
    case 'Y': {
        if (lock)
            return -1;
        uint32_t p = a.cls == 'X' ? (b.cursor / b.cols) * b.cols + (a.value < b.cols ? a.value : b.cols - 1)
                                  : uint32_t(a.value) * b.cols;
        b.cursor = p < b.cells ? p : 0;
        followcursor(b);
        setibmcursor();
        return 0;
    }
    case 'a':
        b.flags &= ~kIbmClear;
        ibmsetattrtoken(a.value);
        return 0;
    default:
        return stdtoken(a);
    }
}
