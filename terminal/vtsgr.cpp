// Graphic rendition (SGR), the SCO colour sequences (CSI = and CSI <) and
// DECSCA: they change `attrib`, the attribute of characters written next.
#include "terminal/vt.h"

#include <algorithm>
#include <cstdio>

static TerminalState& term()
{
    return emdp->term;
}

enum : uint16_t {
    kScoReverse = 0x02, // SCO reverse pair active
    kScoIntense = 0x08, // set by CSI = n E with n not 0
    kScoDefined = 0x10, // SCO colours defined
};

constexpr uint16_t kScoColourBits = 0x3F03;
constexpr uint16_t kScoForeBits = 0x0701;
constexpr uint16_t kScoBackBits = 0x3802;

static const uint8_t scotoansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint32_t getscoforecolor(int16_t n)
{
    uint32_t bits = uint32_t(scotoansi[n & 7]) << 8;
    if (term().ansicolor && n > 7)
        bits |= 1;
    return bits;
}

uint32_t getscobackcolor(int16_t n)
{
    uint32_t bits = uint32_t(7 - scotoansi[n & 7]) << 11;
    if (term().ansicolor && n > 7)
        bits |= 2;
    return bits;
}

static uint16_t withbits(uint16_t word, uint16_t mask, uint32_t bits)
{
    return uint16_t((word & ~mask) | (bits & mask));
}

static void setforeground(int32_t f)
{
    TerminalState& t = term();
    attrib = withbits(attrib, kAttrForeMask, uint32_t(f) << 8);
    t.sconormal = withbits(t.sconormal, kScoForeBits, uint32_t(f) << 8);
    if (t.colour16)
        attrib &= uint16_t(~0x4000);
}

static void setwhiteforeground(bool sgr38)
{
    TerminalState& t = term();
    attrib = withbits(attrib, kAttrForeMask, 0x0700);
    if (t.scoflags)
        attrib |= uint16_t(sgr38 ? 0x05 : 0x01);
    t.sconormal = withbits(t.sconormal, kScoForeBits, 0x0701);
}

static void setbackground(int32_t b)
{
    TerminalState& t = term();
    const uint32_t field = uint32_t(7 - b) << 11;
    attrib = withbits(attrib, kAttrBackMask, field);
    if (b == 7) {
        t.sconormal = uint16_t(withbits(t.sconormal, kAttrBackMask, 0) | 0x02);
        if (t.scoflags)
            attrib |= kAttrReverse;
    } else {
        t.sconormal = withbits(t.sconormal, kScoBackBits, field);
        if (b == 0 && t.scoflags)
            attrib &= uint16_t(~kAttrReverse);
    }
    if (t.colour16)
        attrib &= uint16_t(~ansi_intenseback);
}

static void defaultforeground()
{
    TerminalState& t = term();
    if (t.scoflags)
        attrib = withbits(uint16_t(attrib & ~kAttrUnderline), kScoForeBits, sco_colordefault);
    else if (t.colour16)
        attrib = withbits(attrib, 0x4700, sco_colordefault);
    else
        attrib &= uint16_t(~kAttrForeMask);
    t.sconormal = withbits(t.sconormal, kScoForeBits, sco_colordefault);
}

static void defaultbackground()
{
    TerminalState& t = term();
    if (t.scoflags)
        attrib = withbits(attrib, kScoBackBits, sco_colordefault);
    else if (t.colour16)
        attrib = withbits(attrib, 0xB800, sco_colordefault);
    else
        attrib &= uint16_t(~kAttrBackMask);
    t.sconormal = withbits(t.sconormal, kScoBackBits, sco_colordefault);
}

static void brightforeground(int32_t f)
{
    if (f == 7)
        setwhiteforeground(false);
    else
        setforeground(f);
    attrib |= ansi_intense;
    term().sconormal |= 0x01;
}

static void brightbackground(int32_t b)
{
    setbackground(b);
    attrib |= ansi_intenseback;
    term().sconormal |= 0x02;
}

// A basic colour 0-15 from SGR 38;5;n or 48;5;n.
static void indexedcolour(int32_t n, bool fore)
{
    if (n >= 16)
        return;
    const int32_t c = n & 7;
    if (n >= 8 && fore)
        brightforeground(c);
    else if (n >= 8)
        brightbackground(c);
    else if (!fore)
        setbackground(c);
    else if (c == 7)
        setwhiteforeground(false);
    else
        setforeground(c);
}

// SGR 38 and 48: 5;n takes one of the 16 basic colours (others are consumed
// and ignored), 2;r;g;b is consumed.  Returns the parameters used after
// 38/48, or -1 when neither form follows.
static int32_t extendedcolour(int i, int count, bool fore)
{
    const int32_t kind = vtparam(i + 1);
    const int32_t left = count - i - 1;
    if (kind == 5) {
        if (left >= 2)
            indexedcolour(vtparam(i + 2), fore);
        return std::min(2, left);
    }
    if (kind == 2)
        return std::min(4, left);
    return -1;
}

// Loads the colour bits of the SCO normal or reverse pair into attrib.
static void loadscopair()
{
    const TerminalState& t = term();
    const uint16_t pair = (t.scoflags & kScoReverse) ? t.scoreverse : t.sconormal;
    attrib = uint16_t((attrib & 0xC0FC) | (pair & kScoColourBits));
}

// CSI 2 ; fg ; bg m in a PC-ANSI session.
static void scopair(int32_t fg, int32_t bg)
{
    TerminalState& t = term();
    if (!t.ansicolor) {
        attrib &= uint16_t(~kAttrBold);
        return;
    }
    t.scoflags |= kScoDefined;
    t.sconormal = uint16_t(getscoforecolor(int16_t(fg)) | getscobackcolor(int16_t(bg)));
    if (!(t.scoflags & kScoReverse)) {
        attrib = uint16_t((attrib & 0xC0FC) | t.sconormal);
        if (t.scoflags & kScoIntense)
            attrib &= uint16_t(~kAttrReverse);
    }
}

// SGR 7 with SCO colours in use; returns the parameters consumed after it.
static int scoreversepair(int i, int count)
{
    TerminalState& t = term();
    const bool pair = i == 0 && count >= 3;
    if (!t.ansicolor) {
        attrib |= kAttrReverse;
        return pair ? 2 : 0;
    }
    t.scoflags |= kScoReverse;
    if (pair) {
        t.scoflags |= kScoDefined;
        t.scoreverse = uint16_t(getscoforecolor(int16_t(vtparam(2))) | getscobackcolor(int16_t(vtparam(1))));
    }
    attrib = uint16_t((attrib & 0xC0FC) | (t.scoreverse & kScoColourBits));
    if (t.scoflags & kScoIntense)
        attrib |= kAttrReverse;
    return pair ? 2 : 0;
}

// CSI 3 ; k m with SCO colours in use.
static void scointensity(int32_t k)
{
    TerminalState& t = term();
    if (t.ansicolor) {
        if (k == 0) {
            t.scoflags &= uint16_t(~kScoIntense);
            loadscopair();
        } else {
            t.scoflags |= kScoIntense;
            if (t.scoflags & kScoReverse)
                attrib |= kAttrReverse;
            else
                attrib &= uint16_t(~kAttrReverse);
        }
    }
    attrib |= kAttrBold;
}

// SGR 0: every rendition off, the line size and protection kept.
static void sgrnormal()
{
    TerminalState& t = term();
    // In 16-colour sessions bits 14 and 15 are bright colours: they take the defaults.
    if (t.colour16)
        attrib = uint16_t((attrib & kAttrProtected) | (sco_colordefault & kAttrLineMask));
    else
        attrib &= 0xC040;
    if (t.ansicolor && t.scoflags) {
        attrib |= t.sconormal;
        t.scoflags &= uint16_t(~0x0B);
    }
}

void vtsgr()
{
    TerminalState& t = term();
    const int count = std::min(int(t.vtparamcount), kVtMaxParams);
    for (int i = 0; i < count; i++) {
        const int32_t p = t.vtparams[i];
        // The eight-colour codes first, ahead of the switch: colour-dense
        // output is mostly these.
        if (p >= 30 && p <= 36) {
            setforeground(p - 30);
            continue;
        }
        if (p >= 40 && p <= 47) {
            setbackground(p - 40);
            continue;
        }
        switch (p) {
        case 0: /* normal */
            sgrnormal();
            break;
        case 1: /* bold */
            attrib |= kAttrBold;
            break;
        case 2: /* faint; PC-ANSI: a colour pair */
            if (i == 0 && count >= 3 && t.pcansi) {
                scopair(vtparam(1), vtparam(2));
                return;
            }
            attrib &= uint16_t(~kAttrBold);
            break;
        case 3: /* italic; SCO: intensity */
            if (i == 0 && count >= 2 && t.scoflags) {
                scointensity(vtparam(1));
                i++;
            } else {
                attrib |= kAttrBold;
            }
            break;
        case 4: /* underlined */
            attrib |= kAttrUnderline;
            break;
        case 5: /* slow blink */
        case 6: /* rapid blink */
            attrib |= kAttrBlink;
            t.blinking = 1;
            break;
        case 7: /* negative image */
            if (t.scoflags)
                i += scoreversepair(i, count);
            else
                attrib |= kAttrReverse;
            break;
        case 8: /* concealed */
            attrib |= kAttrInvisible;
            break;
        case 10: /* primary font */
        case 11: /* first alternative font */
        case 12: /* second alternative font */
            t.vtdisplayctl = uint16_t(p - 10);
            break;
        case 22: /* normal intensity */
        case 23: /* not italic */
            attrib &= uint16_t(~kAttrBold);
            break;
        case 24: /* not underlined */
            attrib &= uint16_t(~kAttrUnderline);
            break;
        case 25: /* not blinking */
            attrib &= uint16_t(~kAttrBlink);
            break;
        case 27: /* positive image */
            if (t.scoflags && t.ansicolor) {
                t.scoflags &= uint16_t(~kScoReverse);
                attrib = withbits(attrib, kScoColourBits, t.sconormal);
            } else {
                attrib &= uint16_t(~kAttrReverse);
            }
            break;
        case 28: /* revealed */
            attrib &= uint16_t(~kAttrInvisible);
            break;
        case 37: /* white foreground */
            setwhiteforeground(false);
            break;
        case 38:   /* foreground by index or RGB */
        case 48: { /* background by index or RGB */
            const int32_t used = extendedcolour(i, count, p == 38);
            if (used >= 0)
                i += used;
            else if (p == 38)
                setwhiteforeground(true);
            break;
        }
        case 39: /* default foreground */
            defaultforeground();
            break;
        case 49: /* default background */
            defaultbackground();
            break;
        case 97: /* bright white foreground */
            brightforeground(7);
            break;
        default:
            if (p >= 30 && p <= 36)
                setforeground(p - 30);
            else if (p >= 40 && p <= 47)
                setbackground(p - 40);
            else if (p >= 90 && p <= 96)
                brightforeground(p - 90);
            else if (p >= 100 && p <= 107)
                brightbackground(p - 100);
            break;
        }
    }
}

void vtscoseq(uint16_t state, uint8_t final)
{
    TerminalState& t = term();
    const int32_t n = vtparam(0);
    const bool colour = t.ansicolor != 0;
    switch (final) {
    case 'D': /* SCO: reverse video on or off */
        if (!colour)
            break;
        t.scoflags |= kScoDefined;
        attrib = n == 1 ? uint16_t(attrib | kAttrReverse) : uint16_t(attrib & ~kAttrReverse);
        break;
    case 'E': /* SCO: intensity on or off */
        if (!colour)
            break;
        t.scoflags |= kScoDefined;
        if (n) {
            t.scoflags |= kScoIntense;
            attrib = withbits(attrib, kAttrReverse, t.scoflags & kScoReverse);
        } else {
            t.scoflags &= uint16_t(~kScoIntense);
            loadscopair();
        }
        break;
    case 'F': /* SCO: normal foreground */
        if (!colour)
            break;
        t.scoflags |= kScoDefined;
        t.sconormal = withbits(t.sconormal, kScoForeBits, getscoforecolor(int16_t(n)));
        if (!(t.scoflags & kScoReverse))
            attrib = withbits(attrib, kScoForeBits, t.sconormal);
        break;
    case 'G': /* SCO: normal background */
        if (!colour)
            break;
        t.scoflags |= kScoDefined;
        t.sconormal = withbits(t.sconormal, kScoBackBits, getscobackcolor(int16_t(n)));
        if (!(t.scoflags & kScoReverse)) {
            attrib = withbits(attrib, kScoBackBits, t.sconormal);
            if (t.scoflags & kScoIntense)
                attrib &= uint16_t(~kAttrReverse);
        }
        break;
    case 'H': /* SCO: reverse video background */
        if (!colour)
            break;
        t.scoflags |= kScoDefined;
        t.scoreverse = withbits(t.scoreverse, kScoBackBits, getscobackcolor(int16_t(n)));
        if (t.scoflags & kScoReverse) {
            attrib = withbits(attrib, kScoBackBits, t.scoreverse);
            if (t.scoflags & kScoIntense)
                attrib |= kAttrReverse;
        }
        break;
    case 'I': /* SCO: reverse video foreground */
        if (!colour)
            break;
        t.scoflags |= kScoDefined;
        t.scoreverse = withbits(t.scoreverse, kScoForeBits, getscoforecolor(int16_t(n)));
        if (t.scoflags & kScoReverse)
            attrib = withbits(attrib, kScoForeBits, t.scoreverse);
        break;
    case 'L': /* SCO: erases in the background colour or not */
        if (n == 0)
            t.bcemode = 1;
        else if (n == 1)
            t.bcemode = 0;
        break;
    case 'M': /* SCO: report the colours */
        if (n < 3) {
            uint16_t fore = 0, back = 0;
            sco_colormap(emdp, attrib, &fore, &back);
            char reply[16];
            std::snprintf(reply, sizeof reply, "%d %d\r", fore, back);
            vtsendtext(reply);
            vtflush();
        }
        break;
    case 'g': /* SCO: show a code as its glyph */
        vtputraw(uint8_t(n & 0xFF));
        break;
    case 'm': /* SCO: one colour, as SGR */
        t.vtparams[0] = n + (state == kVtCsiEquals ? 40 : 30);
        vtsgr();
        break;
    default:
        break;
    }
}
