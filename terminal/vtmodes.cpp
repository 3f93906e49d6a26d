// ANSI modes (SM, RM), DEC private modes, the conformance level (DECSCL),
// protection (DECSCA) and the keyboard LEDs (DECLL).
#include "terminal/vtservices.h"
#include "terminal/vt.h"

static TerminalState& term()
{
    return emdp->term;
}

void vtansimodes(int16_t set)
{
    TerminalState& t = term();
    switch (vtparam(0)) {
    case 2: /* KAM: keyboard action */
        if (set)
            t.statusflags |= kStatusKeyLock;
        else
            t.statusflags &= uint16_t(~kStatusKeyLock);
        vtshowkeylock(set);
        break;
    case 4: /* IRM: insert/replace */
        inserton = uint16_t(set);
        break;
    case 6: /* ERM: erasure */
        t.erasemode = uint16_t(set);
        break;
    case 12: /* SRM: send/receive */
        // The session's echo state: the host asks for local echo, or takes the echo itself.
        emdp->settings.echomode = set ? 2 : 1;
        break;
    case 20: /* LNM: line feed/new line */
        t.newlinemode = uint8_t(set);
        break;
    }
}

// One DEC private mode; false when the rest of the sequence must not be obeyed.
static bool vtdecmode(int32_t n, int16_t set)
{
    TerminalState& t = term();
    switch (n) {
    case 1: /* DECCKM: cursor keys */
        if (!emdp->settings.nvtkeypad)
            t.cursorkeyfinal = set ? 'O' : '[';
        break;
    case 2: /* DECANM: ANSI/VT52 */
        if (!set) {
            vtenterh19();
            return false;
        }
        break;
    case 3: /* DECCOLM: 132 columns */
        vtsetcolumns(set ? 132 : 80);
        break;
    case 5: /* DECSCNM: reverse screen */
        t.screenreverse = uint16_t(set);
        vtinvalidatescreen();
        break;
    case 6: /* DECOM: origin */
        t.originmode = uint8_t(set);
        emsetcursor(0, set ? t.screen.scrolltop : 0);
        vtlinerule();
        break;
    case 7: /* DECAWM: autowrap */
        wrap_around = uint16_t(set);
        break;
    case 8: /* DECARM: autorepeat */
        t.autorepeatoff = uint16_t(!set);
        break;
    case 18: /* DECPFF: print form feed */
        t.printscreenpage = uint16_t(set);
        break;
    case 19: /* DECPEX: print extent */
        t.printfullscreen = uint16_t(set);
        break;
    case 25: /* DECTCEM: text cursor enable */
        t.cursorhidden = uint16_t(!set);
        vtcursorshow(set);
        break;
    case 42: /* DECNRCM: national replacement characters */
        t.nrcmode = uint16_t(set);
        break;
    case 67: /* DECBKM: backarrow key */
        emdp->settings.ba_bs = uint16_t(set);
        break;
    }
    return true;
}

void vtdecmodes(int16_t set)
{
    // A copy: column mode resets the parameters, and the rest must still be obeyed.
    int32_t params[kVtMaxParams];
    const int count = term().vtparamcount;
    for (int i = 0; i < count; i++)
        params[i] = vtparam(i);
    for (int i = 0; i < count; i++)
        if (!vtdecmode(params[i], set))
            return;
}

void vtcsiquote(uint8_t final)
{
    TerminalState& t = term();
    const int32_t p = vtparam(0);
    if (final == 'q') {
        if (p == 1)
            attrib |= kAttrProtected;
        else if (p == 0 || p == 2)
            attrib &= uint16_t(~kAttrProtected);
    } else if (final == 'p') {
        const int32_t pc = vtparam(1);
        if (p == 61 || (p == 62 && pc == 1))
            t.csi8bit = 0;
        else if (p == 62 && (pc == 0 || pc == 2))
            t.csi8bit = 1;
    }
}

void vtdecll()
{
    TerminalState& t = term();
    const int count = t.vtparamcount;
    for (int i = 0; i < count; i++) {
        const int32_t p = vtparam(i);
        if (p == 0) {
            t.vtleds = 0;
            vtshowleds(0);
        } else if (p >= 1 && p <= 4) {
            t.vtleds |= uint16_t(1u << (p - 1));
            vtshowleds(int16_t(p));
        }
    }
}
