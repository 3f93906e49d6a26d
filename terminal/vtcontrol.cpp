// C0 control characters of VT, ANSI and SCO sessions, and the line feed.
#include "terminal/vtservices.h"
#include "terminal/vt.h"
#include "terminal/vtreport.h"

static TerminalState& term()
{
    return emdp->term;
}

// BS and HT cancel a pending wrap rather than do it, as DEC's terminals and
// xterm do: "X BS BS" from the last column lands two columns left on the same row.
void vtbackspace()
{
    wrapped = 0;
    if (xpos > 0) {
        emsetcursor(xpos - 1, ypos);
    } else if (emdp->settings.vtbswraps && ypos > 0) {
        emsetcursor(lastcol, ypos - 1);
        vtlinerule();
    }
}

void vtht(int32_t count)
{
    wrapped = 0;
    int32_t limit = linelength;
    if ((*attrp & kAttrLineMask) && !term().colour16)
        limit /= 2;
    const uint8_t* tabs = term().screen.tabstops;
    int32_t col = xpos;
    for (int32_t k = 0; k < count; k++) {
        int32_t next = col + 1;
        while (next < limit && !tabs[next])
            next++;
        if (next >= limit) {
            col = limit - 1;
            break;
        }
        col = next;
    }
    emsetcursor(col, ypos);
    if (term().captureon)
        vtcapturechar('\t');
}

static void vtcr()
{
    wrapped = 0;
    emsetcursor(0, ypos);
    if (term().captureon)
        vtcapturechar('\r');
    if (emdp->settings.vtaddcr)
        vtlf();
}

static void vtformfeed()
{
    if (term().pcansi)
        vtclearscreen();
    else
        vtlf();
}

void vtlf()
{
    TerminalState& t = term();
    if (t.autoprint && !t.printcancel)
        vtprintrow(ypos);
    if (t.newlinemode || emdp->settings.vtaddnewline) {
        emsetcursor(0, ypos);
        wrapped = 0;
        if (t.captureon)
            vtcapturechar('\r');
    }
    if (wrapped)
        vtdeferredwrap();
    else
        vtadvancerow();
    vtpastelinedone();
}

static void vtshift(uint16_t g)
{
    term().glshift = g;
    charsetGL = term().gsets[g];
}

// The controls obeyed the same way in ground state and inside sequences.
static bool vtcommoncontrol(uint8_t c)
{
    switch (c) {
    case 7: /* BEL */
        if (!term().quiet)
            vtbeep();
        return true;
    case 8: /* BS */
        vtbackspace();
        return true;
    case 9: /* HT */
        vtht(1);
        return true;
    case 10: /* LF */
    case 11: /* VT */
        vtlf();
        return true;
    case 12: /* FF */
        vtformfeed();
        return true;
    case 13: /* CR */
        vtcr();
        return true;
    case 14: /* SO: shift out, G1 into GL */
        vtshift(1);
        return true;
    case 15: /* SI: shift in, G0 into GL */
        vtshift(0);
        return true;
    case 27: /* ESC */
        vtmode = kVtEsc;
        return true;
    }
    return false;
}

void vtc0(uint8_t c)
{
    if (vtcommoncontrol(c))
        return;
    switch (c) {
    case 0: /* NUL */
        return;
    case 5: /* ENQ: answerback */
        vtsendanswerback();
        break;
    case 26: /* SUB: shown as an inverted question mark */
        vtputchar(0xBF);
        return;
    default:
        break;
    }
    // PC-ANSI shows the other controls (and ENQ after answering) as glyphs.
    if (term().pcansi)
        vtputraw(c);
}

uint32_t vtcontrol(uint8_t c)
{
    if (c == 24 || c == 26) {
        vtmode = kVtGround;
        return c == 26 ? 0xBF : 0;
    }
    if (c == 27) {
        vtmode = kVtEsc;
        return 0;
    }
    vtcommoncontrol(c);
    return 0;
}
