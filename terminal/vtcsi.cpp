// Control sequences that move the cursor, set margins and tabs, and insert,
// delete, erase, scroll and shift text.  Every count is clamped to what it
// acts on, so a large parameter costs no more than the screen it covers.
// The erases (ED, EL, ECH, DECSED, DECSEL) leave a pending wrap pending and
// erase from the cursor cell, as terminals do: a host that fills a line, erases
// to its end and sends CR LF must not get a blank row.
#include "terminal/vtservices.h"
#include "terminal/vt.h"
#include "terminal/vtreport.h"

#include <algorithm>

static TerminalState& term()
{
    return emdp->term;
}

static ScreenBuffer& scr()
{
    return emdp->term.screen;
}

static int32_t clampcount(int32_t n, int32_t most)
{
    return std::clamp<int32_t>(n, 1, std::max<int32_t>(most, 1));
}

// A 1-based column parameter as a column of the row.
static int32_t vtcolumn(int32_t p)
{
    return std::min<int32_t>(p ? p - 1 : 0, lastcol);
}

// A 1-based row parameter, counted from the top margin in origin mode.
static int32_t vtrow(int32_t p)
{
    int32_t r = p ? p - 1 : 0;
    if (term().originmode)
        return std::min<int32_t>(r + scr().scrolltop, scr().scrollbottom);
    return std::min<int32_t>(r, scr().lastrow);
}

static void vtmoveto(int32_t col, int32_t row)
{
    emsetcursor(col, row);
    vtlinerule();
}

static void saverows(int32_t first, int32_t last)
{
    if (emdp->ibm_keymode)
        return;
    for (int32_t r = first; r <= last; r++)
        vtsaveline(emrowchars(scr(), r), linelength, 0);
}

static int32_t cursorcell()
{
    return ypos * linelength + xpos;
}

// Erase in display, forms 0 and 1 (plain or selective by the keep mask).
static void vterasedisplay(int32_t n, uint16_t keep)
{
    if (n == 0) {
        saverows(ypos, scr().lastrow);
        emblankcells(cursorcell(), scr().screencells - cursorcell(), keep, 1);
        emmarkrows(ypos, scr().lastrow);
    } else if (n == 1) {
        saverows(0, ypos);
        emblankcells(0, cursorcell() + 1, keep, 1);
        emmarkrows(0, ypos);
    }
}

// After a whole-screen clear: the attribute keeps its colours and takes the
// default bits and the line attribute of the cell under the cursor.
void vtattribafterclear()
{
    if (!term().colour16)
        attrib = uint16_t((attrib & ansi_colormask) | ((sco_colordefault | 0xC000) & *attrp & ~ansi_colormask));
}

static void vtselectiveerasedisplay(int32_t n, uint16_t keep)
{
    if (n != 2) {
        vterasedisplay(n, keep);
        return;
    }
    if (!emdp->ibm_keymode)
        vtsavescreen();
    emblankcells(0, scr().screencells, keep, 1);
    emmarkall();
    if (term().pcansi)
        emsetcursor(0, term().originmode ? scr().scrolltop : 0);
    vtattribafterclear();
}

// Erase in line with the line-keeping blank; `save` says when the row goes
// to the scrollback first.
static void vteraseline(int32_t first, int32_t count, bool save, uint16_t keep, bool skipblank)
{
    if (save && !emdp->ibm_keymode)
        vtsaveline(emrowchars(scr(), ypos), linelength, 0);
    if (!(skipblank && emskiperase(ypos)))
        emblankcells(ypos * linelength + first, count, keep, 0);
    emmarkrow(ypos);
}

static void vtselectiveeraseline(int32_t n, uint16_t keep)
{
    const bool logerase = emdp->settings.logerase != 0;
    if (n == 1)
        vteraseline(0, xpos + 1, logerase || xpos == lastcol, keep, true);
    else if (n == 0)
        vteraseline(xpos, linelength - xpos, logerase || xpos == 0, keep, true);
    else if (n == 2)
        vteraseline(0, linelength, true, keep, false);
}

static void vtrepeat(int32_t n)
{
    TerminalState& t = term();
    if (!t.vtlastchar)
        return;
    n = clampcount(n, scr().screencells);
    for (int32_t i = 0; i < n; i++) {
        vtdeferredwrap();
        if (inserton)
            ins_char();
        vtputglyph(t.vtlastchar, t.vtlastmask, true);
    }
    t.vtlastchar = 0;
}

static void vtbacktab(int32_t n)
{
    const uint8_t* tabs = scr().tabstops;
    int32_t col = xpos;
    for (int32_t k = 0; k < n && col > 0; k++) {
        col--;
        while (col > 0 && !tabs[col])
            col--;
    }
    wrapped = 0;
    emsetcursor(col, ypos);
}

static void vttabclear(int32_t n)
{
    if (n == 0)
        scr().tabstops[xpos] = 0;
    else if (n == 3 || n == 5)
        std::fill(scr().tabstops, scr().tabstops + linelength, uint8_t(0));
    else if (n >= 6)
        vtputraw(uint8_t(n & 0xFF));
}

static void vtsetregion()
{
    vtdeferredwrap();
    const int32_t top = vtparam(0) ? vtparam(0) - 1 : 0;
    const int32_t bottom = vtparam(1) ? vtparam(1) - 1 : scr().lastrow;
    if (bottom > scr().lastrow || bottom <= top)
        return;
    scr().scrolltop = uint16_t(top);
    scr().scrollbottom = uint16_t(bottom);
    wrapped = 0;
    vtmoveto(0, term().originmode ? top : 0);
}

// Scroll up n lines: the whole screen through the scroll slot, else the region.
static void vtscrollup(int32_t n)
{
    n = clampcount(n, scr().screenrows);
    if (vtfullregion())
        for (int32_t i = 0; i < n; i++)
            emscrollup();
    else
        del_lins(scr().scrolltop, n);
}

static void vtcursorup(int32_t n)
{
    const int32_t most = ypos >= scr().scrolltop ? ypos - scr().scrolltop : ypos;
    n = std::min(n, most);
    if (n > 0)
        emsetcursor(xpos, ypos - n);
    vtlinerule();
}

static void vtcursordown(int32_t n)
{
    const int32_t most = ypos <= scr().scrollbottom ? scr().scrollbottom - ypos : scr().lastrow - ypos;
    n = std::min(n, most);
    if (n > 0)
        emsetcursor(xpos, ypos + n);
    vtlinerule();
}

static void vtprecedingline(int32_t n)
{
    wrapped = 0;
    emsetcursor(0, ypos);
    n = clampcount(n, scr().screenrows);
    for (int32_t i = 0; i < n; i++) {
        if (ypos == scr().scrolltop)
            ins_lin(int16_t(scr().scrolltop));
        else if (ypos > 0)
            emsetcursor(0, ypos - 1);
    }
    vtlinerule();
}

static void vtnextline(int32_t n)
{
    wrapped = 0;
    emsetcursor(0, ypos);
    n = clampcount(n, scr().screenrows);
    for (int32_t i = 0; i < n; i++)
        vtadvancerow();
    vtlinerule();
}

// The sequences that move the cursor; false when final is not one of them.
static bool vtcsicursor(uint8_t final, int32_t n, int32_t n1)
{
    switch (final) {
    case 'A': /* CUU: cursor up */
        vtcursorup(n1);
        break;
    case 'B': /* CUD: cursor down */
    case 'e': /* VPR: line position forward */
        vtcursordown(n1);
        break;
    case 'C': /* CUF: cursor forward */
    case 'a': /* HPR: character position forward */
        emsetcursor(xpos + std::min<int32_t>(n1, lastcol - xpos), ypos);
        vtlinerule();
        break;
    case 'D': /* CUB: cursor backward */
        wrapped = 0;
        vtmoveto(std::max<int32_t>(xpos - n1, 0), ypos);
        break;
    case 'E': /* CNL: cursor next line */
        vtnextline(n1);
        break;
    case 'F': /* CPL: cursor preceding line */
        vtprecedingline(n1);
        break;
    case 'G':  /* CHA: cursor horizontal absolute */
    case '`':  /* HPA: character position absolute */
    case '\'': /* HPA, as some hosts send it */
        vtmoveto(vtcolumn(n), ypos);
        break;
    case 'H': /* CUP: cursor position */
    case 'f': /* HVP: horizontal and vertical position */
        wrapped = 0;
        vtmoveto(vtcolumn(vtparam(1)), vtrow(n));
        break;
    case 'd': /* VPA: line position absolute */
        vtmoveto(xpos, vtrow(n));
        break;
    case 'I': /* CHT: cursor forward tabulation */
        vtht(clampcount(n1, linelength));
        break;
    case 'Z': /* CBT: cursor backward tabulation */
        vtbacktab(clampcount(n1, linelength));
        break;
    default:
        return false;
    }
    return true;
}

void vtcsi(uint8_t final)
{
    if (final == 'm') { // the most frequent by far, straight through
        vtsgr();
        return;
    }
    const int32_t n = vtparam(0);
    const int32_t n1 = vtparamor1(0);
    if (vtcsicursor(final, n, n1))
        return;
    switch (final) {
    case '@': /* ICH: insert character */
        vtdeferredwrap();
        ins_chars(n1);
        break;
    case 'J': /* ED: erase in display */
        if (n == 2)
            vtclearscreen();
        else
            vterasedisplay(n, emkeepmask());
        break;
    case 'K': /* EL: erase in line */
        if (n == 0)
            clr_eol();
        else if (n == 1)
            clrtocurs();
        else if (n == 2)
            vteraseline(0, linelength, true, emkeepmask(), false);
        break;
    case 'L': /* IL: insert line */
    case 'M': /* DL: delete line */
        vtdeferredwrap();
        if (final == 'L')
            ins_lins(ypos, n1);
        else
            del_lins(ypos, n1);
        vtmoveto(0, ypos);
        break;
    case 'P': /* DCH: delete character */
        vtdeferredwrap();
        del_chars(n1);
        break;
    case 'S': /* SU: scroll up */
        vtdeferredwrap();
        vtscrollup(n1);
        vtlinerule();
        break;
    case 'T': /* SD: scroll down */
    case '^': /* SD, the older final */
        ins_lins(scr().scrolltop, n1);
        vtlinerule();
        break;
    case 'X': /* ECH: erase character */
        erasechars(n1);
        break;
    case 'b': /* REP: repeat */
        vtrepeat(n1);
        break;
    case 'g': /* TBC: tabulation clear */
        vttabclear(n);
        break;
    case 'r': /* DECSTBM: set top and bottom margins */
        vtsetregion();
        break;
    case 's': /* SCOSC: save cursor */
        vtdecsc();
        break;
    case 'u': /* SCORC: restore cursor */
        vtdecrc();
        break;
    case 'h': /* SM: set mode */
        vtansimodes(1);
        break;
    case 'l': /* RM: reset mode */
        vtansimodes(0);
        break;
    case 'q': /* DECLL: load LEDs */
        vtdecll();
        break;
    case 'c': /* DA: device attributes */
    case 'n': /* DSR: device status report */
    case 'x': /* DECREQTPARM: request terminal parameters */
    case 'y': /* DECTST: invoke confidence test */
    case 'i': /* MC: media copy */
        vtreport(final);
        break;
    case '|': /* DECUDK: user-defined keys */
        // DECUDK introduced by CSI: its body follows with these parameters.
        term().vtstringlen = 0;
        vtmode = kVtUdk;
        break;
    default:
        break;
    }
}

void vtcsiprivate(uint8_t final)
{
    const int32_t n = vtparam(0);
    const uint16_t keep = term().erasemode ? uint16_t(kAttrProtected) : uint16_t(kAttrProtected | kAttrGuarded);
    switch (final) {
    case 'J': /* DECSED: selective erase in display */
        vtselectiveerasedisplay(n, keep);
        break;
    case 'K': /* DECSEL: selective erase in line */
        vtselectiveeraseline(n, keep);
        break;
    case 'h': /* DECSET: set private mode */
        vtdecmodes(1);
        break;
    case 'l': /* DECRST: reset private mode */
        vtdecmodes(0);
        break;
    case 'i': /* MC: media copy, DEC private */
    case 'n': /* DSR: device status report, DEC private */
        vtreportprivate(final);
        break;
    default:
        break;
    }
}

void vtcsispace(uint8_t final)
{
    if (final != '@' && final != 'A') // SL: scroll left, SR: scroll right
        return;
    vtdeferredwrap();
    const int32_t n = clampcount(vtparamor1(0), linelength);
    shiftscreen(final == '@' ? -n : n);
    vtlinerule();
}
