// ESC sequences that are not control sequences, and the character sets:
// designation, shifts, national sets, DEC Special Graphics, translation of
// printed bytes into glyphs and the maps back.
#include "terminal/vt.h"
#include "config/globalconfig.h"
#include "terminal/vtreport.h"
#include "terminal/terminal.h"

#include <algorithm>

static TerminalState& term()
{
    return emdp->term;
}

uint8_t isnationalchar[256];

// The glyph each national set shows at the 12 national positions.
static const uint8_t NCSISOLatin[14][12] = {
    {35, 64, 91, 92, 93, 94, 95, 96, 123, 124, 125, 126},
    {35, 64, 91, 92, 93, 94, 95, 96, 123, 124, 125, 126},
    {163, 64, 91, 92, 93, 94, 95, 96, 123, 124, 125, 126},
    {163, 190, 173, 189, 124, 94, 95, 96, 175, 102, 188, 92},
    {35, 64, 196, 214, 197, 220, 95, 233, 228, 246, 229, 252},
    {163, 224, 176, 231, 167, 94, 95, 96, 233, 249, 232, 175},
    {35, 224, 226, 231, 167, 94, 95, 244, 233, 249, 232, 251},
    {35, 167, 196, 214, 220, 94, 95, 96, 228, 246, 252, 223},
    {163, 167, 176, 231, 233, 94, 95, 249, 224, 242, 232, 236},
    {35, 64, 198, 216, 197, 94, 95, 96, 230, 248, 229, 126},
    {163, 167, 161, 209, 191, 94, 95, 96, 96, 176, 241, 231},
    {35, 201, 196, 214, 197, 220, 95, 233, 228, 246, 229, 252},
    {249, 224, 233, 231, 234, 238, 232, 244, 228, 246, 252, 251},
    {35, 64, 195, 199, 213, 94, 95, 96, 227, 231, 245, 126},
};

static const uint8_t NCSMac[14][12] = {
    {35, 64, 91, 92, 93, 94, 95, 96, 123, 124, 125, 126},
    {35, 64, 91, 92, 93, 94, 95, 96, 123, 124, 125, 126},
    {163, 64, 91, 92, 93, 94, 95, 96, 123, 124, 125, 126},
    {163, 190, 216, 189, 124, 94, 95, 96, 172, 102, 188, 92},
    {35, 64, 128, 133, 129, 134, 95, 142, 138, 154, 140, 159},
    {163, 136, 161, 141, 164, 94, 95, 96, 142, 157, 143, 172},
    {35, 136, 137, 141, 164, 94, 95, 153, 142, 157, 143, 158},
    {35, 164, 128, 133, 134, 94, 95, 96, 138, 154, 159, 167},
    {163, 164, 161, 141, 142, 94, 95, 157, 136, 152, 143, 147},
    {35, 64, 174, 175, 129, 94, 95, 96, 190, 191, 140, 126},
    {163, 164, 193, 132, 192, 94, 95, 96, 96, 161, 150, 141},
    {35, 131, 128, 133, 129, 134, 95, 142, 138, 154, 140, 159},
    {157, 136, 142, 141, 144, 148, 143, 153, 138, 154, 159, 158},
    {35, 64, 204, 130, 205, 94, 95, 96, 139, 141, 155, 126},
};

// DEC Special Graphics 0x60-0x7E in the program's VT font and in a second
// graphics font; the 32nd byte ends the table for the back-map.
static const uint8_t vtfontmap[32] = {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145,
                                      146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 163, 183, 0};
static const uint8_t vtos8fontmap[32] = {215, 189, 9,   12,  13,  10,  161, 177, 255, 11,  210, 211, 212, 213, 218, 226,
                                         227, 228, 245, 246, 247, 248, 249, 250, 251, 178, 179, 185, 173, 163, 225, 0};

static const uint8_t nationalpositions[12] = {0x23, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

void vtfillnational()
{
    std::fill(isnationalchar, isnationalchar + 256, uint8_t(0));
    for (int k = 0; k < 12; k++)
        isnationalchar[nationalpositions[k]] = uint8_t(k + 1);
}

static const uint8_t* graphicstable()
{
    return term().os8font ? vtos8fontmap : vtfontmap;
}

// A DEC Special Graphics glyph for c (0x60-0x7E) and its font mask.
static uint8_t decgraphic(uint8_t c, uint8_t* mask)
{
    const TerminalState& t = term();
    const uint16_t graphicsfont = t.os8font ? t.os8font : t.vtfont;
    *mask = t.textfont == graphicsfont ? uint8_t(t.fontmask) : uint8_t(0x80);
    return graphicstable()[c - 0x60];
}

uint8_t vttranslate(uint8_t c, uint8_t* mask)
{
    const TerminalState& t = term();
    const uint8_t* tbl = translateoutput;
    auto tr = [tbl](uint8_t x) { return tbl ? tbl[x] : x; };
    *mask = uint8_t(t.fontmask);
    if (c >= 0x80) {
        if (charsetGR != 15)
            return tr(c);
        if (c >= 0xE0 && c <= 0xFE)
            return decgraphic(uint8_t(c - 0x80), mask);
        return uint8_t(c - 0x80);
    }
    switch (charsetGL) {
    case 0:
        return tr(c);
    case 15:
        return (c >= 0x60 && c <= 0x7E) ? decgraphic(c, mask) : c;
    case 1:
    case 14:
        return c >= 33 ? tr(uint8_t(c + 0x80)) : tr(c);
    default:
        break;
    }
    if (charsetGL > 15)
        return tr(c);
    const uint8_t k = isnationalchar[c];
    if (!t.nrcmode || !k)
        return c;
    return (t.macfont ? NCSMac : NCSISOLatin)[charsetGL][k - 1];
}

void vtendsingleshift()
{
    TerminalState& t = term();
    if (!t.singleshift)
        return;
    t.singleshift = 0;
    t.glshift = 0;
    charsetGL = t.gsets[0];
}

void vtderivegl()
{
    charsetGL = term().gsets[term().glshift == 1 ? 1 : 0];
}

void setvtG0font(uint8_t code)
{
    term().gsets[0] = code;
    vtderivegl();
}

void setvtG1font(uint8_t code)
{
    term().gsets[1] = code;
    vtderivegl();
}

// A set invoked into GR: Latin-1 and DEC Supplemental show through the translate table.
static uint8_t grset(int g)
{
    const uint8_t code = term().gsets[g];
    return (code == 1 || code == 14) ? 0 : code;
}

void vtdecsc()
{
    TerminalState& t = term();
    VtSavedCursor& s = t.savedcursor;
    s.charsetGL = charsetGL;
    s.charsetGR = charsetGR;
    s.attrib = attrib;
    s.erasemode = t.erasemode;
    s.xpos = xpos;
    s.ypos = ypos;
    s.glshift = t.glshift;
    s.singleshift = t.singleshift;
    s.wrapped = wrapped;
    s.wrap_around = wrap_around;
    s.originmode = t.originmode;
}

void vtdecrc()
{
    TerminalState& t = term();
    const VtSavedCursor& s = t.savedcursor;
    charsetGL = s.charsetGL;
    charsetGR = s.charsetGR;
    attrib = s.attrib;
    t.erasemode = s.erasemode;
    t.glshift = s.glshift;
    t.singleshift = s.singleshift;
    wrapped = s.wrapped;
    wrap_around = s.wrap_around;
    t.originmode = s.originmode;
    // The screen may have changed size since the save.
    emsetcursor(std::min<int32_t>(s.xpos, lastcol), std::min<int32_t>(s.ypos, t.screen.lastrow));
    vtlinerule();
}

uint8_t vtcharsetbackmap(uint8_t c)
{
    if (charsetGL >= 14)
        return c;
    for (int k = 0; k < 12; k++)
        if (NCSISOLatin[charsetGL][k] == c)
            return NCSMac[0][k];
    return c;
}

void vt100backmap()
{
    const ScreenBuffer& s = term().screen;
    const uint8_t* table = graphicstable();
    for (int32_t i = 0; i < s.screencells; i++) {
        const uint8_t c = s.screenchars[i];
        if (c < 0x80)
            continue;
        for (int k = 0; k < 32; k++)
            if (table[k] == c) {
                s.screenchars[i] = uint8_t(0x60 + k);
                break;
            }
    }
    emmarkall();
}

static uint8_t code94(uint8_t final)
{
    switch (final) {
    case 'A': /* United Kingdom */
        return 2;
    case '4': /* Dutch */
        return 3;
    case '5': /* Finnish */
    case 'C': /* Finnish */
        return 4;
    case 'R': /* French */
        return 5;
    case '9': /* French Canadian */
    case 'Q': /* French Canadian */
        return 6;
    case 'K': /* German */
        return 7;
    case 'Y': /* Italian */
        return 8;
    case '6': /* Norwegian/Danish */
    case 'E': /* Norwegian/Danish */
    case '`': /* Norwegian/Danish */
        return 9;
    case 'Z': /* Spanish */
        return 10;
    case '7': /* Swedish */
    case 'H': /* Swedish */
        return 11;
    case '=': /* Swiss */
        return 12;
    case '0': /* DEC Special Graphics */
    case '2': /* DEC Special Graphics, alternate ROM */
        return 15;
    default:
        return 0;
    }
}

static int designationtarget(int32_t intermediate)
{
    switch (intermediate) {
    case '(':
        return 0;
    case ')':
    case '-':
        return 1;
    case '*':
    case '.':
        return 2;
    default:
        return 3;
    }
}

static void vtdesignate(uint8_t c)
{
    TerminalState& t = term();
    const int32_t target = t.vtparams[0];
    if (c == '%') {
        vtmode = kVtDesignatePercent;
        return;
    }
    const bool set94 = target == '(' || target == ')' || target == '*' || target == '+';
    t.gsets[designationtarget(target)] = set94 ? code94(c) : (c == 'A' ? 1 : 0);
    vtderivegl();
}

static void vtdesignatepercent(uint8_t c)
{
    TerminalState& t = term();
    const int32_t target = t.vtparams[0];
    if ((c == '5' || c == '6') && (target == '(' || target == ')'))
        t.gsets[designationtarget(target)] = c == '5' ? 14 : 13;
    vtderivegl();
}

static void vtlineattribute(uint16_t la)
{
    if (term().colour16)
        return;
    attrib = uint16_t((attrib & 0x3FFF) | la);
    uint16_t* a = emrowattrs(term().screen, ypos);
    for (int32_t i = 0; i < linelength; i++)
        a[i] = uint16_t((a[i] & 0x3FFF) | la);
    emmarkrow(ypos);
}

static void vtescspace(uint8_t c)
{
    TerminalState& t = term();
    switch (c) {
    case 'F': /* S7C1T: send 7-bit controls */
        t.csi8bit = 0;
        break;
    case 'G': /* S8C1T: send 8-bit controls */
        t.csi8bit = 1;
        break;
    case 'L': /* ANSI conformance level 1 */
    case 'M': /* ANSI conformance level 2 */
        t.gsets[0] = t.gsets[1] = 0;
        charsetGL = charsetGR = 0;
        break;
    case 'N': /* ANSI conformance level 3 */
        t.gsets[0] = 0;
        charsetGL = 0;
        break;
    }
}

static void vtesccharhash(uint8_t c)
{
    switch (c) {
    case '3': /* DECDHL: double height, top half */
        vtlineattribute(kLineDoubleTop);
        break;
    case '4': /* DECDHL: double height, bottom half */
        vtlineattribute(kLineDoubleBottom);
        break;
    case '5': /* DECSWL: single width line */
        vtlineattribute(0);
        break;
    case '6': /* DECDWL: double width line */
        vtlineattribute(kLineDoubleWidth);
        break;
    case '8': { /* DECALN: screen alignment pattern */
        const ScreenBuffer& s = term().screen;
        std::fill(s.screenchars, s.screenchars + s.screencells, uint8_t('E'));
        emmarkall();
        break;
    }
    }
}

void vtescstate(uint16_t state, uint8_t c)
{
    vtmode = kVtGround;
    switch (state) {
    case kVtEscHash:
        vtesccharhash(c);
        break;
    case kVtDesignate:
        vtdesignate(c);
        break;
    case kVtDesignatePercent:
        vtdesignatepercent(c);
        break;
    case kVtEscSpace:
        vtescspace(c);
        break;
    case kVtEscBang:
        if (c == 'p')
            vtsoftreset();
        break;
    }
}

// ESC followed by a byte from 0x7F up.
static void vteschigh(uint8_t c)
{
    if (c == 0xA0)
        vtputraw(0x7F);
    else if (c >= 0xA1 && c <= 0xBF)
        vtputraw(uint8_t(c + 0x60));
    else if (c >= 0xC0 && c <= 0xDF)
        vtputchar(uint8_t(c - 0x40));
}

static void vtreverseindex()
{
    vtdeferredwrap();
    const ScreenBuffer& s = term().screen;
    if (ypos == s.scrolltop)
        ins_lin(int16_t(s.scrolltop));
    else if (ypos > 0)
        emsetcursor(xpos, ypos - 1);
    vtlinerule();
}

void vtesc(uint8_t c)
{
    TerminalState& t = term();
    vtmode = kVtGround;
    if (c >= 0x7F) {
        vteschigh(c);
        return;
    }
    switch (c) {
    case 0x1B: /* ESC ESC: a file transfer's start */
        // ESC ESC is an FT3270 start only where the person allows it.
        vtmode = emdp && globalsettings.ft3270hoststart ? kVtFt3270a : kVtEsc;
        break;
    case ' ': /* ESC SP: code structure announcers */
        vtmode = kVtEscSpace;
        break;
    case '!': /* ESC !: soft reset follows */
        vtmode = kVtEscBang;
        break;
    case '#': /* ESC #: line size and alignment */
        vtmode = kVtEscHash;
        break;
    case '(': /* SCS: designate G0, 94 characters */
    case ')': /* SCS: designate G1, 94 characters */
    case '*': /* SCS: designate G2, 94 characters */
    case '+': /* SCS: designate G3, 94 characters */
    case '-': /* SCS: designate G1, 96 characters */
    case '.': /* SCS: designate G2, 96 characters */
    case '/': /* SCS: designate G3, 96 characters */
        t.vtparams[0] = c;
        vtmode = kVtDesignate;
        break;
    case '6': /* DECBI: back index */
        if (xpos > 0)
            emsetcursor(xpos - 1, ypos);
        else
            ins_char();
        break;
    case '7': /* DECSC: save cursor */
        vtdecsc();
        break;
    case '8': /* DECRC: restore cursor */
        vtdecrc();
        break;
    case '9': /* DECFI: forward index */
        if (xpos < lastcol) {
            emsetcursor(xpos + 1, ypos);
        } else {
            emsetcursor(0, ypos);
            del_char();
            emsetcursor(lastcol, ypos);
        }
        break;
    case '=': /* DECKPAM: keypad application mode */
    case '>': /* DECKPNM: keypad numeric mode */
        if (!emdp->settings.nvtkeypad)
            t.keypadappl = c == '=';
        break;
    case 'D': /* IND: index */
        vtdeferredwrap();
        vtadvancerow();
        break;
    case 'E': /* NEL: next line */
        wrapped = 0;
        emsetcursor(0, ypos);
        vtadvancerow();
        break;
    case 'H': /* HTS: horizontal tab set */
        t.screen.tabstops[xpos] = 1;
        break;
    case 'M': /* RI: reverse index */
        vtreverseindex();
        break;
    case 'N': /* SS2: single shift 2 */
    case 'O': /* SS3: single shift 3 */
        charsetGL = t.gsets[c == 'N' ? 2 : 3];
        t.singleshift = 1;
        break;
    case 'P': /* DCS: device control string */
        vtstartstring(kVtDcsParams);
        break;
    case 'V': /* SPA: start of guarded area */
        attrib |= kAttrGuarded;
        break;
    case 'W': /* EPA: end of guarded area */
        attrib &= uint16_t(~kAttrGuarded);
        break;
    case 'Z': /* DECID: identify terminal */
        vtidentify(0);
        break;
    case '[': /* CSI: control sequence introducer */
        vtentercsi();
        break;
    case ']': /* OSC: operating system command */
        vtstartstring(kVtOsc);
        break;
    case 'c': /* RIS: reset to initial state */
        vt100reset();
        break;
    case 'n': /* LS2: locking shift 2 */
        charsetGL = t.gsets[2];
        break;
    case 'o': /* LS3: locking shift 3 */
        charsetGL = t.gsets[3];
        break;
    case '|': /* LS3R: locking shift 3 right */
        charsetGR = grset(3);
        break;
    case '}': /* LS2R: locking shift 2 right */
        charsetGR = grset(2);
        break;
    case '~': /* LS1R: locking shift 1 right */
        charsetGR = grset(1);
        break;
    default:
        break;
    }
}
