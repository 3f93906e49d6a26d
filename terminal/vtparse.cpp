// The VT interpreter's entry, byte loop, parser states, parameter collection,
// printing and the wrap rules.
#include "terminal/h19.h"
#include "terminal/vtservices.h"
#include "terminal/vt.h"
#include "terminal/vtreport.h"
#include "terminal/keyout.h"
#include "terminal/line25.h"

#include <algorithm>
#include <cstring>

static TerminalState& term()
{
    return emdp->term;
}

// The ZMODEM start header: "**", CAN, "B", fourteen "0", CR.
static const uint8_t ZAutoReceiveString[19] = {'*', '*', 0x18, 'B', '0', '0', '0', '0', '0', '0',
                                               '0', '0', '0',  '0', '0', '0', '0', '0', '\r'};

int32_t vtparam(int i)
{
    const TerminalState& t = term();
    return (i >= 0 && i < t.vtparamcount && i < kVtMaxParams) ? t.vtparams[i] : 0;
}

int32_t vtparamor1(int i)
{
    const int32_t n = vtparam(i);
    return n ? n : 1;
}

// Parameters past the count are always zero (only the count's own slot and
// the first are ever written), so clearing needs only the slots up to it.
void vtclearparams()
{
    TerminalState& t = term();
    std::memset(t.vtparams, 0, size_t(std::min(t.vtparamcount + 1, kVtMaxParams)) * sizeof t.vtparams[0]);
    t.vtparamcount = 0;
    argp = &t.vtparams[0];
}

static void vtaddtoparam(int32_t v)
{
    *argp = std::min(*argp + v, kVtParamMax);
}

bool vtfullregion()
{
    const ScreenBuffer& s = term().screen;
    return s.scrolltop == 0 && s.scrollbottom == s.lastrow;
}

void vtadvancerow()
{
    const ScreenBuffer& s = term().screen;
    if (ypos == s.scrollbottom || ypos == s.lastrow) {
        if (vtfullregion())
            emscrollup();
        else
            del_lin(s.scrolltop);
    } else {
        emsetcursor(xpos, ypos + 1);
    }
    vtlinerule();
}

void vtdowrap()
{
    emsetcursor(0, ypos);
    vtadvancerow();
}

void vtdeferredwrap()
{
    if (wrapped) {
        wrapped = 0;
        vtdowrap();
    }
}

// What awaits, records or captures the characters shown.
static void vtshown(uint8_t g)
{
    vthostshown(g, true);
    if (term().captureon)
        vtcapturechar(g);
}

void vtputglyph(uint8_t glyph, uint8_t mask, bool deferwrap)
{
    TerminalState& t = term();
    *charp = glyph;
    attrib = (glyph & mask) ? uint16_t(attrib | kAttrVtFont) : uint16_t(attrib & ~kAttrVtFont);
    *attrp = attrib;
    t.vtlastchar = glyph;
    t.vtlastmask = mask;
    vtshown(glyph);
    emmarkrow(ypos);
    if (xpos < lastcol) {
        xpos++;
        charp++;
        attrp++;
    } else if (wrap_around) {
        if (deferwrap || (!t.pcansi && emdp->settings.vt100wrap))
            wrapped = 1;
        else
            vtdowrap();
    }
}

void vtputchar(uint8_t c)
{
    vtdeferredwrap();
    if (inserton)
        ins_char();
    uint8_t mask = 0;
    const uint8_t glyph = vttranslate(c, &mask);
    vtendsingleshift();
    vtputglyph(glyph, mask, false);
}

// A control byte shown as itself (PC-ANSI glyphs).
void vtputraw(uint8_t c)
{
    vtdeferredwrap();
    if (inserton)
        ins_char();
    vtputglyph(c, uint8_t(term().fontmask), false);
}

// Copies a run of plain ASCII into the current row, up to the column before
// the last (the last column goes through vtputchar for its wrap rule).
static size_t vtprintrun(const uint8_t* p, size_t n)
{
    // With ZMODEM auto-start on, a '*' (the header's first byte) ends the run
    // so that the header is followed byte by byte.
    const uint8_t stop = emdp->settings.ZAutoReceive ? '*' : 0;
    TerminalState& t = term();
    const size_t room = size_t(lastcol - xpos);
    const uint8_t* tbl = translateoutput;
    const uint8_t mask = uint8_t(t.fontmask);
    const uint16_t plain = uint16_t(attrib & ~kAttrVtFont);
    const uint16_t vtfont = uint16_t(attrib | kAttrVtFont);
    // Nothing stored here can start a wait, a recording or a capture.
    const bool watched = vtshownwatched();
    // Locals: a store through the global pointers would make each one be read again.
    uint8_t* const cells = charp;
    uint16_t* const attrs = attrp;
    size_t k = 0;
    uint8_t g = 0;
    for (; k < room && k < n && p[k] >= 0x20 && p[k] < 0x7F && (k == 0 || p[k] != stop); k++) {
        g = tbl ? tbl[p[k]] : p[k];
        cells[k] = g;
        attrs[k] = (g & mask) ? vtfont : plain;
        if (watched)
            vtshown(g);
    }
    if (k == 0)
        return 0;
    attrib = attrp[k - 1];
    t.vtlastchar = g;
    t.vtlastmask = mask;
    xpos = uint16_t(xpos + k);
    charp += k;
    attrp += k;
    emmarkrow(ypos);
    return k;
}

// Digits and separators of a CSI sequence from buf[i]; the index of the first
// other byte.  The same collection as vtcsibyte's.
static size_t vtcsiparams(const uint8_t* buf, size_t i, size_t len)
{
    TerminalState& t = term();
    int32_t* a = argp;
    int32_t v = *a;
    for (; i < len; i++) {
        const uint8_t c = buf[i];
        if (c >= '0' && c <= '9') {
            v = std::min(v * 10 + (c - '0'), kVtParamMax);
        } else if (c == ';' || c == ':') {
            if (t.vtparamcount < kVtMaxParams - 1) {
                *a = v;
                t.vtparamcount++;
                a = &t.vtparams[t.vtparamcount];
                v = *a;
            }
        } else {
            break;
        }
    }
    *a = v;
    argp = a;
    return i;
}

static bool vtfastpath()
{
    const TerminalState& t = term();
    return !wrapped && !inserton && charsetGL == 0 && !t.singleshift && !t.vtdisplayctl && t.zmatch == 0;
}

static bool c1obeyed()
{
    return !term().pcansi && !emdp->settings.vtapplechars;
}

void vtstartstring(uint16_t state)
{
    vtclearparams();
    term().vtstringlen = 0;
    term().vtdcsfinal = 0;
    vtmode = state;
}

static void vtground(uint8_t c)
{
    TerminalState& t = term();
    const bool ctl = c < 0x20 || (c >= 0x80 && c < 0xA0);
    if (t.vtdisplayctl && ctl && c != 0x1B) {
        vtputchar(t.vtdisplayctl == 2 ? uint8_t(c | 0x80) : c);
    } else if ((c & 0x7F) >= 0x20) {
        vtputchar(t.vtdisplayctl == 2 ? uint8_t(c | 0x80) : c);
    } else if (c >= 0x80) {
        if (!c1obeyed())
            vtputchar(c);
        else if (c == 0x9D)
            vtstartstring(kVtOsc);
        else if (c == 0x84 || c == 0x85 || c == 0x86 || c == 0x87 || c == 0x88 || c == 0x8D || c == 0x8E || c == 0x8F ||
                 c == 0x90 || c == 0x96 || c == 0x97 || c == 0x9B)
            vtesc(uint8_t(c - 0x40));
    } else if (c < 28) {
        vtc0(c);
    } else if (t.pcansi) {
        vtputraw(c);
    }
}

// Entered by ESC [ and 0x9B; ESC ] and 0x9D open an OSC string instead.
void vtentercsi()
{
    vtclearparams();
    vtmode = kVtCsi;
}

static void vtcsifinal(uint8_t c)
{
    TerminalState& t = term();
    const uint16_t state = vtmode;
    t.vtparamcount = int16_t(std::min(t.vtparamcount + 1, kVtMaxParams));
    vtmode = kVtGround;
    switch (state) {
    case kVtCsi:
        vtcsi(c);
        break;
    case kVtCsiPrivate:
        vtcsiprivate(c);
        break;
    case kVtCsiGreater:
        vtreportsecondary(c);
        break;
    case kVtCsiEquals:
    case kVtCsiLess:
        vtscoseq(state, c);
        break;
    }
}

// A C0 control inside a sequence; the only character it yields (SUB) is printed.
static void vtinnercontrol(uint8_t c)
{
    if (const uint32_t ch = vtcontrol(c))
        vtputchar(uint8_t(ch));
}

static void vtcsibyte(uint8_t c)
{
    TerminalState& t = term();
    if (c >= '0' && c <= '9') {
        *argp = std::min(*argp * 10 + (c - '0'), kVtParamMax);
    } else if (c == ';' || c == ':') {
        if (t.vtparamcount < kVtMaxParams - 1) {
            t.vtparamcount++;
            argp = &t.vtparams[t.vtparamcount];
        }
    } else if (c < 0x20) {
        vtinnercontrol(c);
    } else if (vtmode == kVtCsi && (c == '?' || c == '>')) {
        vtclearparams();
        vtmode = c == '?' ? kVtCsiPrivate : kVtCsiGreater;
    } else if ((c == '=' || c == '<') && (vtmode == kVtCsi || vtmode == kVtCsiEquals || vtmode == kVtCsiLess)) {
        if (vtmode == kVtCsi && t.vtparamcount == 0) {
            vtclearparams();
            vtmode = c == '=' ? kVtCsiEquals : kVtCsiLess;
        } else {
            vtaddtoparam(c == '=' ? 4 : 3);
        }
    } else if (c >= 0x20 && c <= 0x2F && c != 0x27) {
        // Intermediates: SP and " have their own finals; any other makes the
        // sequence one we do not know, ignored through its final.
        if (vtmode == kVtCsi && (c == ' ' || c == '"')) {
            t.vtparamcount = int16_t(std::min(t.vtparamcount + 1, kVtMaxParams));
            vtmode = c == ' ' ? kVtCsiSpace : kVtCsiQuote;
        } else {
            vtmode = kVtCsiIgnore;
        }
    } else {
        vtcsifinal(c);
    }
}

// The final after a CSI intermediate (SP or quotation mark).
static void vtintermediatefinal(uint8_t c)
{
    if (c < 0x20) {
        vtinnercontrol(c);
        return;
    }
    const uint16_t state = vtmode;
    vtmode = kVtGround;
    if (state == kVtCsiSpace)
        vtcsispace(c);
    else
        vtcsiquote(c);
}

static void vtcsiignore(uint8_t c)
{
    if (c < 0x20)
        vtinnercontrol(c);
    else if (c >= 0x40 && c <= 0x7E)
        vtmode = kVtGround;
}

// OSC and unknown DCS bodies: swallowed up to ST (OSC also BEL), CAN or SUB
// abandon them, and a body longer than kVtStringMax is dropped there.
static void vtswallow(uint8_t c, bool osc)
{
    TerminalState& t = term();
    const uint16_t escstate = osc ? kVtOscEsc : kVtDcsIgnoreEsc;
    if (vtmode == escstate) {
        vtmode = kVtGround;
        if (c != '\\') {
            vtmode = kVtEsc;
            vtesc(c);
        }
        return;
    }
    if ((osc && c == 0x07) || c == 0x18 || c == 0x1A || (c == 0x9C && c1obeyed()) || ++t.vtstringlen > kVtStringMax)
        vtmode = kVtGround;
    else if (c == 0x1B)
        vtmode = escstate;
}

// DCS: parameters, then a final that says whose body follows.
static void vtdcsparams(uint8_t c)
{
    TerminalState& t = term();
    if (c >= '0' && c <= '9') {
        *argp = std::min(*argp * 10 + (c - '0'), kVtParamMax);
    } else if (c == ';') {
        if (t.vtparamcount < kVtMaxParams - 1) {
            t.vtparamcount++;
            argp = &t.vtparams[t.vtparamcount];
        }
    } else if (c < 0x20) {
        vtinnercontrol(c);
    } else if (c <= 0x2F) {
        t.vtdcsfinal = 0xFF; // an intermediate: not a sequence we take
    } else if (c >= 0x40 && c <= 0x7E) {
        t.vtparamcount = int16_t(std::min(t.vtparamcount + 1, kVtMaxParams));
        t.vtstringlen = 0;
        vtmode = (c == '|' && t.vtdcsfinal == 0) ? kVtUdk : kVtDcsIgnore;
    } else {
        vtmode = kVtDcsIgnore;
    }
}

static void vtudkfinish()
{
    udkend();
    vtmode = kVtGround;
}

// DECUDK body: up to ST.  CAN and SUB abandon it; so does a body past
// kUdkStringMax, whose rest is then swallowed like an unknown string's.
static void vtudkbody(uint8_t c)
{
    TerminalState& t = term();
    if (vtmode == kVtUdkEsc) {
        vtmode = kVtUdk;
        if (c == '\\') {
            if (t.vtstringlen > kUdkStringMax)
                vtmode = kVtGround;
            else
                vtudkfinish();
            return;
        }
        // An ESC that does not end the string is part of its data.
        if (t.vtstringlen <= kUdkStringMax) {
            if (++t.vtstringlen > kUdkStringMax) {
                udkabandon();
                pr25(0, "The host sent a key definition string that is too long; it was dropped");
            } else {
                udkbyte(0x1B);
            }
        }
    }
    const bool overlong = t.vtstringlen > kUdkStringMax;
    if (c == 0x1B) {
        vtmode = kVtUdkEsc;
    } else if (c == 0x18 || c == 0x1A) {
        udkabandon();
        vtmode = kVtGround;
    } else if (c == 0x9C && c1obeyed()) {
        if (overlong)
            vtmode = kVtGround;
        else
            vtudkfinish();
    } else if (overlong) {
        // past the limit: swallowed up to its end
    } else if (++t.vtstringlen > kUdkStringMax) {
        udkabandon();
        pr25(0, "The host sent a key definition string that is too long; it was dropped");
    } else {
        udkbyte(c);
    }
}

static void vtbyte(uint8_t c)
{
    switch (vtmode) {
    case kVtGround:
        vtground(c);
        break;
    case kVtEsc:
        vtesc(c);
        break;
    case kVtEscHash:
    case kVtDesignate:
    case kVtDesignatePercent:
    case kVtEscSpace:
    case kVtEscBang:
        vtescstate(vtmode, c);
        break;
    case kVtCsi:
    case kVtCsiPrivate:
    case kVtCsiGreater:
    case kVtCsiEquals:
    case kVtCsiLess:
        vtcsibyte(c);
        break;
    case kVtCsiQuote:
    case kVtCsiSpace:
        vtintermediatefinal(c);
        break;
    case kVtCsiIgnore:
        vtcsiignore(c);
        break;
    case kVtOsc:
    case kVtOscEsc:
        vtswallow(c, true);
        break;
    case kVtDcsIgnore:
    case kVtDcsIgnoreEsc:
        vtswallow(c, false);
        break;
    case kVtDcsParams:
        vtdcsparams(c);
        break;
    case kVtUdk:
    case kVtUdkEsc:
        vtudkbody(c);
        break;
    case kVtFt3270a:
    case kVtFt3270b:
    case kVtFt3270c:
        vtft3270(vtmode, c);
        break;
    default:
        vtmode = kVtGround;
        break;
    }
}

// ZMODEM auto-start: true when c completes the start header.
static bool vtzmatch(uint8_t c)
{
    TerminalState& t = term();
    if (c == ZAutoReceiveString[t.zmatch])
        t.zmatch++;
    else
        t.zmatch = 0;
    if (t.zmatch < int16_t(sizeof ZAutoReceiveString))
        return false;
    t.zmatch = 0;
    return true;
}

static bool vtleaving = false;

void vthandover(const uint8_t* rest, size_t n)
{
    // A host may switch back and forth many times in one buffer: the outermost
    // hand-over of the session runs the rest through whichever entry is now
    // installed, so the switches never nest calls.
    SessionRecord* s = emdp;
    TerminalState& t = s->term;
    t.handrest = rest;
    t.handlen = n;
    t.handpending = 1;
    if (t.handloop)
        return;
    t.handloop = 1;
    while (t.handpending) {
        t.handpending = 0;
        t.input.str(t.handrest, t.handlen);
    }
    t.handloop = 0;
}

void vtenterh19()
{
    mode = 0;
    term().input.str = h19str;
    term().input.chr = h19;
    vtleaving = true;
}

int32_t vt100str(const uint8_t* buf, size_t len)
{
    if (!emdp || !buf || !emdp->term.screen.screenchars || !charp)
        return 0;
    TerminalState& t = term();
    if (t.rawcapture)
        vtlogliteral(buf, len);
    size_t i = 0;
    while (i < len) {
        if (t.printctl) {
            i += std::min(vtprintchars(buf + i, len - i), len - i);
            if (t.printctl)
                break;
            continue;
        }
        const uint8_t c = buf[i];
        // Only a '*' starts the header's match; FT3270 packets are never a ZMODEM start.
        const bool ftpackets = vtmode >= kVtFt3270a && vtmode <= kVtFt3270c;
        if ((t.zmatch || c == '*') && emdp->settings.ZAutoReceive && !ftpackets && vtzmatch(c)) {
            emsetcursor(0, ypos);
            if (ypos == t.screen.lastrow)
                emscrollup();
            else
                emsetcursor(0, ypos + 1);
            vtlinerule();
            vtzmodemstart(buf + i + 1, len - i - 1);
            return 0;
        }
        if (vtmode == kVtGround && c == 0x1B && i + 1 < len && buf[i + 1] == '[') {
            // ESC [, its parameters and a plain final in one go.  None of them
            // advances the ZMODEM header's match, which the ESC restarted.
            vtentercsi();
            i = vtcsiparams(buf, i + 2, len);
            if (i < len && buf[i] >= 0x40 && buf[i] <= 0x7E) {
                vtcsifinal(buf[i++]);
                if (vtleaving) {
                    vtleaving = false;
                    vthandover(buf + i, len - i);
                    return 0;
                }
            }
            continue;
        }
        if (vtmode == kVtGround && c >= 0x20 && c < 0x7F && vtfastpath()) {
            if (const size_t k = vtprintrun(buf + i, len - i)) {
                i += k;
                continue;
            }
        }
        i++;
        vtbyte(c);
        // Leaving for VT52 mode hands the rest of the buffer to the H19 interpreter.
        if (vtleaving) {
            vtleaving = false;
            vthandover(buf + i, len - i);
            return 0;
        }
    }
    return 0;
}

void vt100(uint8_t c)
{
    vt100str(&c, 1);
}

void vtsendstr(const uint8_t* p, size_t n)
{
    const PutByteProc put = emdp->transport.putbyte;
    if (!put)
        return;
    for (size_t i = 0; i < n; i++)
        put(p[i]);
}

void vtsendtext(const char* s)
{
    vtsendstr(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

void vtsendcsi()
{
    if (term().csi8bit) {
        const uint8_t csi = 0x9B;
        vtsendstr(&csi, 1);
    } else {
        vtsendtext("\x1b[");
    }
}

void vtflush()
{
    if (emdp->transport.flush)
        emdp->transport.flush();
}
