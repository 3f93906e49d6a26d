// The H19 interpreter: the Heath escape set, its graphics, and the VT52 mode
// of VT sessions, which hands back to the VT interpreter on ESC <.
#include "terminal/h19.h"

#include "config/globalconfig.h"
#include "core/session.h"
#include "terminal/vtservices.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"

#include <algorithm>

namespace {

// DEC Special Graphics 0x60-0x7E: glyphs of the program's VT font and of the
// second graphics font.
const uint8_t kVtFontGlyphs[31] = {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145,
                                   146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 163, 183};
const uint8_t kOs8FontGlyphs[31] = {215, 189, 9,   12,  13,  10,  161, 177, 255, 11,  210, 211, 212, 213, 218, 226,
                                    227, 228, 245, 246, 247, 248, 249, 250, 251, 178, 179, 185, 173, 163, 225};

const uint8_t kZAutoReceive[19] = {'*', '*', 0x18, 'B', '0', '0', '0', '0', '0', '0',
                                   '0', '0', '0',  '0', '0', '0', '0', '0', '\r'};

// Counts the ZMODEM start header; true once its last byte has arrived.
bool h19zmatch(uint8_t c)
{
    if (!emdp->settings.ZAutoReceive)
        return false;
    int16_t& z = emdp->term.zmatch;
    z = c == kZAutoReceive[z] ? int16_t(z + 1) : int16_t(0);
    if (z < int16_t(sizeof kZAutoReceive))
        return false;
    z = 0;
    return true;
}

ScreenBuffer& scr()
{
    return emdp->term.screen;
}

int32_t cursorcell()
{
    return int32_t(ypos) * linelength + xpos;
}

uint8_t* rowstart(int32_t row)
{
    return emrowchars(scr(), row);
}

void saverows(int32_t first, int32_t last)
{
    if (emdp->ibm_keymode)
        return;
    for (int32_t r = first; r <= last; r++)
        vtsaveline(rowstart(r), linelength, 0);
}

// Down one row, scrolling the whole screen on the last row.
void h19down()
{
    if (ypos < scr().lastrow)
        emsetcursor(xpos, ypos + 1);
    else
        emscrollup();
}

void h19clearscreen()
{
    emmarkall();
    if (!emdp->ibm_keymode)
        vtsavescreen();
    c19_blankmap(rowstart(0));
    emsetcursor(0, 0);
}

void h19newscreen()
{
    if (!emdp->ibm_keymode)
        vtsavescreen();
    if (emreset() < 0)
        return;
    c19_blankall(rowstart(0), scr().screencells);
    emmarkall();
}

void h19erasetoend()
{
    saverows(ypos, scr().lastrow);
    emmarkrows(ypos, scr().lastrow);
    c19_blank(charp, scr().screencells - cursorcell());
}

void h19erasetocursor()
{
    saverows(0, ypos);
    emmarkrows(0, ypos);
    c19_blank(rowstart(0), cursorcell() + 1);
}

void h19eraserow()
{
    emmarkrow(ypos);
    saverows(ypos, ypos);
    c19_blank(rowstart(ypos), linelength);
}

void h19identify()
{
    static const char kH19Id[] = "\033/K";
    static const char kVt52Id[] = "\033/Z";
    vtsendtext(emdp->term.termtype == kTermTypeH19 ? kH19Id : kVt52Id);
    vtflush();
}

void h19print(uint8_t c)
{
    if (inserton)
        ins_char();
    uint8_t glyph;
    uint16_t fontbit = 0;
    if (charsetGL != kH19Graphics || c < 0x60 || c > 0x7E) {
        glyph = translateoutput ? translateoutput[c] : c;
    } else if (!emdp->term.os8font) {
        glyph = kVtFontGlyphs[c - 0x60];
        fontbit = emdp->settings.outputtranslate ? kAttrVtFont : 0;
    } else {
        glyph = kOs8FontGlyphs[c - 0x60];
        fontbit = emdp->term.textfont != emdp->term.os8font ? kAttrVtFont : 0;
    }
    *charp = glyph;
    *attrp = uint16_t((*attrp & 0xFF00) | fontbit | (attrib & 0xFF));
    vthostshown(glyph, true);
    if (emdp->term.captureon)
        vtcapturechar(glyph);
    emmarkrow(ypos);
    if (xpos < lastcol) {
        emsetcursor(xpos + 1, ypos);
    } else if (wrap_around) {
        emsetcursor(0, ypos);
        h19down();
    }
}

void h19control(uint8_t c)
{
    switch (c) {
    case 5: /* ENQ: answerback */
        vtsendanswerback();
        break;
    case 7: /* BEL */
        if (!emdp->term.updatewait)
            vtbeep();
        break;
    case 8: /* BS */
        if (xpos > 0)
            emsetcursor(xpos - 1, ypos);
        break;
    case 9: /* HT */
        if (xpos + 8 < lastcol)
            emsetcursor((xpos / 8 + 1) * 8, ypos);
        else if (xpos < lastcol)
            emsetcursor(xpos + 1, ypos);
        if (emdp->term.captureon)
            vtcapturechar(c);
        break;
    case 10: /* LF */
        h19down();
        vtpastelinedone();
        if (emdp->term.captureon)
            vtcapturechar(c);
        break;
    case 12: /* FF: cursor right, as the ADM-3A */
        if (xpos < lastcol)
            emsetcursor(xpos + 1, ypos);
        else if (ypos < scr().lastrow)
            emsetcursor(0, ypos + 1);
        else
            emsetcursor(0, 0);
        break;
    case 13: /* CR */
        emsetcursor(0, ypos);
        break;
    case 26: /* SUB: clear screen */
        h19clearscreen();
        break;
    case 27: /* ESC */
        mode = kH19Escape;
        break;
    case 30: /* RS: cursor home */
        emsetcursor(0, 0);
        break;
    default:
        break;
    }
}

// ESC final among the cursor motions, erases and line edits; false when it is none of them.
bool h19screenescape(uint8_t c)
{
    switch (c) {
    case 'A': /* CUU: cursor up */
        if (ypos > 0)
            emsetcursor(xpos, ypos - 1);
        break;
    case 'B': /* CUD: cursor down */
        if (ypos < scr().lastrow)
            emsetcursor(xpos, ypos + 1);
        break;
    case 'C': /* CUF: cursor forward */
        if (xpos < lastcol)
            emsetcursor(xpos + 1, ypos);
        break;
    case 'D': /* CUB: cursor backward */
        if (xpos > 0)
            emsetcursor(xpos - 1, ypos);
        break;
    case 'E': /* CLR: clear display */
        h19newscreen();
        break;
    case 'H': /* HCUR: cursor home */
        emsetcursor(0, 0);
        break;
    case 'I': /* RI: reverse index */
        if (ypos > 0)
            emsetcursor(xpos, ypos - 1);
        else
            ins_lin(0);
        break;
    case 'J': /* EOP: erase to end of page */
        h19erasetoend();
        break;
    case 'K': /* EOL: erase to end of line */
        clr_eol();
        break;
    case 'L': /* IL: insert line */
        ins_lin(int16_t(ypos));
        emsetcursor(0, ypos);
        break;
    case 'M': /* DL: delete line */
        del_lin(ypos);
        emsetcursor(0, ypos);
        break;
    case 'N': /* DCH: delete character */
        del_char();
        break;
    case 'b': /* BOP: erase beginning of page */
        h19erasetocursor();
        break;
    case 'l': /* EL: erase line */
        h19eraserow();
        break;
    case 'o': /* BOL: erase beginning of line */
        clrtocurs();
        break;
    default:
        return false;
    }
    return true;
}

// ESC final; returns true when the rest of the buffer belongs to the VT interpreter.
bool h19escape(uint8_t c)
{
    mode = kH19Ground;
    if (h19screenescape(c))
        return false;
    switch (c) {
    case 27:                                                            /* ESC ESC: a file transfer's start */
        mode = emdp && globalsettings.ft3270hoststart ? 6 : kH19Escape; // an FT3270 start where allowed
        break;
    case '+': /* IBM keyboard mode on */
        emdp->ibm_keymode = 1;
        break;
    case '-': /* IBM keyboard mode off */
        emdp->ibm_keymode = 0;
        break;
    case '<': /* EAM: enter ANSI mode */
        if (emdp->term.termtype == kTermTypeH19)
            break;
        mode = kModeVt;
        emdp->term.input.str = vt100str;
        emdp->term.input.chr = vt100;
        return true;
    case '=': /* EKAM: enter alternate keypad mode */
        emdp->term.keypadappl = 1;
        break;
    case '>': /* XKAM: exit alternate keypad mode */
        emdp->term.keypadappl = 0;
        break;
    case '@': /* EIM: enter insert character mode */
        inserton = 1;
        break;
    case 'O': /* ERIM: exit insert character mode */
        inserton = 0;
        break;
    case 'F': /* SGM: enter graphics mode */
        if (emdp->ibm_keymode)
            attrib |= 1;
        else
            charsetGL = kH19Graphics;
        break;
    case 'G': /* EGM: exit graphics mode */
        if (emdp->ibm_keymode)
            attrib = 0;
        else
            charsetGL = 0;
        break;
    case 'S': /* attributes off */
    case 'T': /* attributes off */
    case 'V': /* attributes off */
    case 'q': /* ERVM: exit reverse video mode */
        attrib = 0;
        break;
    case 'U': /* bold on */
    case 'W': /* bold on */
        attrib |= 1;
        break;
    case 'p': /* SRVM: enter reverse video mode */
        attrib |= emdp->ibm_keymode ? 1 : 2;
        break;
    case 'Y': /* DCA: direct cursor addressing */
        mode = kH19Row;
        break;
    case 'Z': /* IDT: identify terminal type */
        h19identify();
        break;
    case 'v': /* EWRAP: wrap around at end of line */
        wrap_around = 1;
        break;
    case 'w': /* XWRAP: discard at end of line */
        wrap_around = 0;
        break;
    case 'x': /* SM: set mode */
        mode = kH19SetMode;
        break;
    case 'y': /* RM: reset mode */
        mode = kH19ResetMode;
        break;
    default:
        break;
    }
    return false;
}

// ESC Y row column: a position off the screen leaves the cursor where it was.
void h19address(uint8_t c)
{
    if (mode == kH19Row) {
        emdp->term.vtparams[0] = int32_t(c) - 32;
        mode = kH19Column;
        return;
    }
    mode = kH19Ground;
    const int32_t row = emdp->term.vtparams[0];
    const int32_t col = int32_t(c) - 32;
    if (row >= 0 && row <= scr().lastrow && col >= 0 && col <= lastcol)
        emsetcursor(col, row);
}

} // namespace

int32_t h19str(const uint8_t* buf, size_t len)
{
    if (!emdp || !charp || !buf)
        return 0;
    if (emdp->term.rawcapture)
        vtlogliteral(buf, len);
    for (size_t i = 0; i < len; i++) {
        const uint8_t c = buf[i];
        switch (mode) {
        case kH19Ground:
            if (h19zmatch(c)) {
                emsetcursor(0, ypos);
                h19down();
                vtzmodemstart(buf + i + 1, len - i - 1);
                return 0;
            }
            if (c < 0x20)
                h19control(c);
            else if (c != 0x7F)
                h19print(c);
            break;
        case kH19Escape:
            if (h19escape(c)) {
                vthandover(buf + i + 1, len - i - 1);
                return 0;
            }
            break;
        case kH19SetMode:
        case kH19ResetMode:
            mode = kH19Ground; // ESC x 4 / ESC y 4 only change the insert indication
            break;
        case kH19Row:
        case kH19Column:
            h19address(c);
            break;
        case 6:
        case 7:
        case 8:
            vtft3270(mode, c);
            break;
        default:
            break;
        }
    }
    return 0;
}

void h19(uint8_t c)
{
    h19str(&c, 1);
}

int32_t h19reset()
{
    if (emreset() < 0)
        return -1;
    c19_blankall(rowstart(0), scr().screencells);
    emmarkall();
    if (emdp->termwindow)
        emdp->ctx.modflg = 2; // the saved copy too: the whole window repaints
    return 0;
}

void h19init()
{
    attrib = 0;
    charsetGL = charsetGR = 0;
    emdp->ctx.charsetGL = emdp->ctx.charsetGR = 0;
}
