// Session fonts, translate tables and colour maps, the x-font list, the beep
// sound, and the start-up loads of the application's global resources.
#include "config/fonts.h"

#include "config/above.h"
#include "config/confrecord.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/soundio.h"
#include "config/aplcharset.h"
#include "config/codepage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

// Chooses the fonts, byte translation tables and colours of a session and loads the shared
// resources behind them. globalconfig has to run early, because font lookup, name remapping and
// table choice all compare against the names it fills in. The session functions work on the
// current session, emdp, and do nothing without one. Table changes end in settranslatedefaults or
// installtable, and both pass the new pointers on through mirrortranslate. Palettes travel between
// the session and 'Cmap' resources under the id colormapid gives, while the x-font text is loaded,
// parsed into xFonts and searched by testxFont.
int16_t quorchicagofont = 0, alafont = 0, aplfont = 0, quormonafont = 0;
char quorchicagofontname[64], newyorkfontname[64], monacofontname[64], monacofontboldname[64], courierfontname[64],
    courierfontboldname[64], monafontname[64], monafontboldname[64], quorfontname[64], quorfontboldname[64],
    iso1fontname[64], iso1fontboldname[64], decfontname[64], decfontboldname[64], ansifontname[64],
    ansifontboldname[64], aplfontname[64], aplfontboldname[64];
const char vt100fontname[] = "VT100";

RGBColor *asccolormap, *aschostcolormap, *aschostcolormapuserback, *pcansicolormap, *pcansicolormapuserback,
    *scoansicolormap, *ibmcolormap, *ibmhostcolormap, *ibmhostcolormapuserback;

Handle iconpict, shrinkpict, tapepict, busypict, shiftpict, dubshiftpict, ledpict1, ledpict2, ledpict3, ledpict4,
    printpict, lockpict, fontpict, blinkpict, reversepict, underscorepict;
Handle textcursor, editcursor, iconh;
uint16_t isClassicX = 0;

// Maps each byte to itself. Sessions keep pointers to it as their table, so it has to live as long
// as the program.
uint8_t nulltranslate[256];
const uint8_t *translateoutputibmGE, *translateinputibmGE, *translateinputGEtrue;
// The three GE pointers may point into this block, so it stays loaded and locked after
// globalconfig.
static Handle apltable; // 'taBL' 127

XFont xFonts[kXFontMax];
// A private copy of the list text, replaced by buildxFonts and dropped by loadxFonts.
Handle xFontHand = nullptr;

// The array parameter accepts only four-character literals; a type of another length does not
// compile.
static ResType rt(const char (&s)[5])
{
    return fourcc(s);
}

static void initnulltranslate()
{
    for (int i = 0; i < 256; i++)
        nulltranslate[i] = uint8_t(i);
}

// ---- font names and numbers ----

// Mac Roman letters with diacritical marks, and their plain letters.
static uint8_t plainletter(uint8_t c)
{
    // The two strings run in parallel: byte 0x8E is at index 14 here and becomes the 'e' at index
    // 14 of the other. An edit to one must keep the positions of both in step.
    static const char* const from = "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
                                    "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"
                                    "\xCB\xCC\xCD\xD8\xD9\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF1\xF2\xF3\xF4";
    static const char* const to = "AACENOUaaaaaaceeeeiiiinooooouuuu"
                                  "AAOyYAEAEEIIIIOOOUUUI";
    for (size_t i = 0; from[i]; i++)
        if (uint8_t(from[i]) == c)
            return uint8_t(to[i]);
    return c;
}

// Letter case still counts; only the marks are ignored. The zero byte maps to itself, so a name
// that is a prefix of the other differs at its end.
bool samefontname(const char* a, const char* b)
{
    for (;; a++, b++) {
        if (plainletter(uint8_t(*a)) != plainletter(uint8_t(*b)))
            return false;
        if (!*a)
            return true;
    }
}

// Gives -1 for a null, empty or unknown name, which leaves 0 usable as a real font number.
int16_t fontnumber(const char* name)
{
    int16_t number = 0;
    if (!name || !*name || !getfnum(name, &number))
        return -1;
    return number;
}

static void fontname(int16_t number, char* out, size_t cap)
{
    getfontname(number, out, cap);
}

// Rewrites the Pascal string inside the handle, so a caller must pass a block it may change. A
// name outside the table, or one whose replacement is empty, stays as it was.
void remapfontname(Handle h)
{
    if (!h || gethandlesize(h) < 1)
        return;
    char name[256];
    hptocstr(h, name, sizeof name);
    const struct {
        const char* old;
        const char* now;
    } remaps[] = {{"QuorFont", quorfontname},
                  {"QuorBoldFont", quorfontboldname},
                  {"ISO Latin-1", iso1fontname},
                  {"ISO Latin-1 Bold", iso1fontboldname},
                  {"Quor-DEC Multinational", decfontname},
                  {"Quor-DEC Multinational Bold", decfontboldname},
                  {"Quor-ANSI.SYS", ansifontname},
                  {"Quor-ANSI.SYS-Bold", ansifontboldname}};
    for (const auto& r : remaps)
        if (!std::strcmp(name, r.old) && r.now[0]) {
            uint8_t pn[256];
            ctopstr(r.now, pn, sizeof pn);
            // One byte more than the text, for the length byte. If the block cannot be resized,
            // the old name stays whole.
            if (sethandlesize(h, size_t(pn[0]) + 1) == noErr)
                std::memcpy(hptr(h), pn, size_t(pn[0]) + 1);
            return;
        }
}

// The font named by 'STR ' id of the current file (remapped): its number and
// name, or -1 when there is none or the platform lacks it.
static int16_t fontresource(int16_t id, char* name, size_t cap, bool* present)
{
    // The name and the flag are cleared first, so an early return never leaves values of a
    // previous call. The flag lets getfonts tell a missing resource from a font that is not
    // installed; the result is -1 for both.
    name[0] = 0;
    *present = false;
    Handle h = get1resource(rt("STR "), id);
    if (!h)
        return -1;
    *present = true;
    // The remapping edits its handle, so it works on a copy and the loaded resource keeps the
    // stored name.
    Handle copy = handtohand(h);
    releaseresource(h);
    if (!copy)
        return -1;
    remapfontname(copy);
    hptocstr(copy, name, cap);
    disposehandle(copy);
    return fontnumber(name);
}

// The result is never -1, so callers may store it in an unsigned field without a test.
static int16_t firstfont(std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        int16_t f = fontnumber(n);
        if (f >= 0)
            return f;
    }
    return 4; // Monaco
}

// Settles the font fields in dependent order: screen, bold, character set, then status and print.
// Resources 128 to 131 of the current file name the screen, bold, status and print fonts, so the
// document's file must be current when this runs.
void getfonts()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    SessionSettings& c = s->settings;
    // Type 6 implies everything type 5 does and also sets bit 16 of scoflags, which colormapid and
    // getcolormap test later.
    if (c.termtype == 5 || c.termtype == 6) {
        c.pcansi = 1;
        if (c.termtype == 6)
            c.scoflags |= 16;
    }
    // Zero marks a font as not chosen yet; the tests for csfont and csboldfont further down rely
    // on it.
    c.csfont = c.csgraphfont = c.csboldfont = 0;
    c.ownfont = 0;
    char name[256];
    bool present;
    int16_t f = fontresource(128, name, sizeof name, &present);
    if (f >= 0) {
        c.screenfont = uint16_t(f);
        // A VT100 font serves all three character set roles at once, so the later search for a
        // character set font is skipped.
        if (!std::strcmp(name, vt100fontname)) {
            c.csfont = c.csgraphfont = c.csboldfont = uint16_t(f);
        } else if (samefontname(name, iso1fontname) || samefontname(name, decfontname) ||
                   samefontname(name, quorfontname)) {
            // csgraphfont stays 0 here, unlike with the VT100 font.
            c.csfont = c.csboldfont = uint16_t(f);
            c.ownfont = 1;
        } else if (samefontname(name, monafontname)) {
            c.ownfont = 1;
        }
    } else if (c.pcansi) {
        c.screenfont = uint16_t(firstfont({ansifontname, monacofontname}));
    } else {
        int16_t m = fontnumber(monafontname);
        c.screenfont = uint16_t(m >= 0 ? m : firstfont({monacofontname}));
        c.ownfont = m >= 0;
    }
    f = fontresource(129, name, sizeof name, &present);
    c.nobold = 0;
    // Three cases: no resource means bold is switched off and drawn in the screen font; an
    // installed font is used as named; a named but missing font gets a substitute that fits the
    // terminal type.
    if (!present) {
        c.nobold = 1;
        c.boldfont = c.screenfont;
    } else if (f >= 0) {
        c.boldfont = uint16_t(f);
        if (samefontname(name, iso1fontboldname) || samefontname(name, decfontboldname) ||
            samefontname(name, quorfontboldname))
            c.csboldfont = uint16_t(f);
    } else {
        c.boldfont = uint16_t(c.pcansi ? firstfont({ansifontboldname, monacofontboldname})
                                       : firstfont({monafontboldname, monacofontboldname}));
    }
    // Only reached when the screen font brought no character set of its own. The ISO font is
    // preferred, and its bold form is looked up only while bold is on; the VT100 font is the
    // second choice.
    if (!c.csfont) {
        int16_t iso = fontnumber(iso1fontname);
        if (iso >= 0) {
            c.csfont = uint16_t(iso);
            if (!std::strcmp(iso1fontname, vt100fontname))
                c.csgraphfont = uint16_t(iso);
            else if (!c.nobold) {
                int16_t isob = fontnumber(iso1fontboldname);
                if (isob >= 0)
                    c.csboldfont = uint16_t(isob);
            }
        } else {
            int16_t vt = fontnumber(vt100fontname);
            if (vt >= 0)
                c.csfont = c.csgraphfont = uint16_t(vt);
        }
    }
    // Has to follow every assignment to csfont. If no character set font was found, both stay 0.
    if (!c.csboldfont)
        c.csboldfont = c.csfont;
    f = fontresource(130, name, sizeof name, &present);
    c.statusfont = uint16_t(f >= 0 ? f : firstfont({monacofontname}));
    f = fontresource(131, name, sizeof name, &present);
    // Printing falls back to the screen font, which is already settled here, while the status line
    // falls back to Monaco.
    c.printfont = uint16_t(f >= 0 ? f : c.screenfont);
}

static void afterfontswitch(SessionRecord* s)
{
    SessionSettings& c = s->settings;
    std::memset(c.fontmenuwords, 0, sizeof c.fontmenuwords);
}

static void courierprint(SessionSettings& c)
{
    int16_t courier = fontnumber(courierfontname);
    if (courier >= 0) {
        c.printfont = uint16_t(courier);
        // The size changes only together with the font; when the screen font is used instead, the
        // user's print size is kept.
        c.printfontsize = 10;
    } else {
        c.printfont = c.screenfont;
    }
}

void setmonafont()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    SessionSettings& c = s->settings;
    c.screenfont = uint16_t(firstfont({monafontname, monacofontname}));
    // Must come before gettranslatenum, because installtable reads this flag to decide whether
    // output goes through the table.
    c.outputtranslate = 1;
    gettranslatenum(s->ibm3270mode ? 1 : 263);
    courierprint(c);
    c.boldfont = uint16_t(firstfont({monafontboldname, monacofontboldname}));
    afterfontswitch(s);
}

// Needs no code of its own, since setmonafont already picks table 1 in 3270 mode and 263
// otherwise.
void setmonaibmfont()
{
    setmonafont();
}

void setpcansifont()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    SessionSettings& c = s->settings;
    int16_t ansi = fontnumber(ansifontname);
    if (ansi >= 0) {
        c.screenfont = uint16_t(ansi);
        // With the ANSI font, host bytes go to the screen unchanged and only input uses table 267.
        // Monaco, the substitute, needs the output half as well.
        c.outputtranslate = 0;
    } else {
        c.screenfont = uint16_t(firstfont({monacofontname}));
        c.outputtranslate = 1;
        courierprint(c);
    }
    gettranslatenum(267);
    c.boldfont = uint16_t(firstfont({ansifontboldname, monacofontboldname}));
    afterfontswitch(s);
}

// ---- translate tables ----

static void mirrortranslate(SessionRecord* s)
{
    SessionSettings& c = s->settings;
    // The pointers are copied into the session's context, so any change to transin, transout or
    // nullbyte has to be followed by this call.
    s->ctx.translateinput = const_cast<uint8_t*>(c.transin);
    s->ctx.translateoutput = const_cast<uint8_t*>(c.transout);
    s->ctx.ibmnull = c.nullbyte;
    // The globals belong to the current session; setting them for another one would make the
    // current session translate with the wrong tables.
    if (s == emdp) {
        translateinput = s->ctx.translateinput;
        translateoutput = s->ctx.translateoutput;
        ibmnull = c.nullbyte;
    }
}

void settranslatedefaults(SessionRecord* s)
{
    SessionSettings& c = s->settings;
    initnulltranslate();
    // A 3270 session always needs a real conversion between ASCII and EBCDIC, and its null is
    // whatever EBCDIC 0 turns into. Other sessions pass bytes through and use 255.
    if (s->ibm3270mode) {
        c.transin = asctoebc;
        c.transout = ebctoasc;
        c.nullbyte = ebctoasc[0];
    } else {
        c.transin = c.transout = nulltranslate;
        c.nullbyte = 255;
    }
    mirrortranslate(s);
}

static void endtranslatechange(SessionRecord* s)
{
    s->settings.translatestate = 0;
}

// Returns the session to its built-in translation. Turning output translation back on is part of
// it, so every caller that ends here loses an earlier setting of 0.
void resettranslate()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    SessionSettings& c = s->settings;
    // transin and transout may point into this block; settranslatedefaults below replaces them
    // before anything translates again.
    disposehandle(c.tablehandle);
    c.tablehandle = nullptr;
    c.tablenumber = 0;
    c.outputtranslate = 1;
    settranslatedefaults(s);
    endtranslatechange(s);
}

// Input through bytes 256-511 of the loaded table, output through bytes 0-255
// while output translation is on.
static void installtable(SessionRecord* s, bool fromnumber)
{
    SessionSettings& c = s->settings;
    initnulltranslate();
    // Both callers have checked for 512 bytes. The session keeps raw pointers into the block, so
    // it must not move or be freed while installed.
    const uint8_t* t = hptr(c.tablehandle);
    c.transin = t + 256;
    // With output translation off, a 3270 session that picks a table by number gets null 0, the
    // first byte of the identity table; reinstalling the same table gives 255.
    c.transout = c.outputtranslate ? t : nulltranslate;
    // Choosing a table takes the null from the output table; reinstalling, from the table.
    if (!s->ibm3270mode)
        c.nullbyte = 255;
    else
        c.nullbyte = fromnumber ? c.transout[0] : (c.outputtranslate ? t[0] : 255);
    mirrortranslate(s);
    endtranslatechange(s);
}

// Applies the loaded table again, for example after outputtranslate has changed. Without a table
// of at least 512 bytes it resets, which also sets outputtranslate to 1.
void settranslate()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    if (!s->settings.tablehandle || gethandlesize(s->settings.tablehandle) < 512)
        resettranslate();
    else
        installtable(s, false);
}

// Loads table n for the current session. Number 0, a missing resource and one under 512 bytes all
// end in resettranslate, so the session is never left without a table.
void gettranslatenum(uint16_t n)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    SessionSettings& c = s->settings;
    disposehandle(c.tablehandle);
    c.tablehandle = nullptr;
    Handle h = n ? getresource(rt("taBL"), int16_t(n)) : nullptr;
    if (h && gethandlesize(h) >= 512) {
        // The session later frees its table with disposehandle, so the block must not remain tied
        // to the resource file.
        h = keepresource(h);
    } else {
        if (h)
            releaseresource(h); // a short table is no table
        h = nullptr;
    }
    if (!h) {
        resettranslate();
        return;
    }
    // Recorded only once the table is known to be usable, and separately for each mode, so a
    // choice in 3270 mode does not overwrite the other number.
    if (s->ibm3270mode)
        c.ibmtablenumber = n;
    else
        c.tablenumber = n;
    // Locked before installtable takes addresses inside the block.
    hlock(h);
    c.tablehandle = h;
    installtable(s, true);
}

// Picks the table that suits a font name. The comparison is exact here, without the tolerance for
// marks that samefontname has.
void gettranslatebyname(const char* font)
{
    SessionRecord* s = emdp;
    if (!s || !font)
        return;
    SessionSettings& c = s->settings;
    bool ibm = s->ibm3270mode != 0;
    if (!std::strcmp(font, quorfontname) && quorfontname[0]) {
        c.outputtranslate = 1;
        if (ibm)
            gettranslatenum(64);
        else
            resettranslate();
        return;
    }
    // These fonts contain the host's own character set, so output stays untranslated and the table
    // serves input only. The flag is cleared before the table is loaded because installtable reads
    // it.
    if (!ibm) {
        const struct {
            const char* name;
            uint16_t table;
        } own[] = {{ansifontname, 267}, {decfontname, 265}, {iso1fontname, 263}};
        for (const auto& o : own)
            if (o.name[0] && !std::strcmp(font, o.name)) {
                c.outputtranslate = 0;
                gettranslatenum(o.table);
                return;
            }
    }
    // Outside 3270 mode the loop above has already returned for these three names, so ownname can
    // only be true in 3270 mode.
    bool ownname = (ansifontname[0] && !std::strcmp(font, ansifontname)) ||
        (decfontname[0] && !std::strcmp(font, decfontname)) || (iso1fontname[0] && !std::strcmp(font, iso1fontname));
    if (s->kind == kConnEditOnly || ownname) {
        resettranslate();
        return;
    }
    c.outputtranslate = 1;
    // Other fonts get the general table: 1 for 3270 mode, 263 otherwise.
    gettranslatenum(ibm ? 1 : 263);
}

// ---- colour maps ----

bool decodecolormap(const uint8_t* p, size_t len, RGBColor* out)
{
    ByteReader r = br_make(p, len);
    // The whole length is checked before the first colour is stored, so a failed call leaves out
    // untouched. Bytes past the map are ignored.
    if (!br_has(r, kColorMapSize))
        return false;
    for (int i = 0; i < 32; i++) {
        out[i].red = br_u16(r);
        out[i].green = br_u16(r);
        out[i].blue = br_u16(r);
    }
    return true;
}

// The exact inverse of decodecolormap. Each colour takes six bytes, so entry 16 starts at byte 96,
// and p needs room for 192.
void encodecolormap(const RGBColor* in, uint8_t* p)
{
    for (int i = 0; i < 32; i++) {
        putbe16(p + 6 * i, in[i].red);
        putbe16(p + 6 * i + 2, in[i].green);
        putbe16(p + 6 * i + 4, in[i].blue);
    }
}

// Chooses the 'Cmap' id from the session's mode. Loading and saving both use it, so each mode has
// its own stored palette and the flags must be set before either is called.
int16_t colormapid(const SessionRecord* s)
{
    const SessionSettings& c = s->settings;
    bool host = c.ousehostcolor != 0;
    bool userback = c.ousehostcoloruserback != 0;
    // A 3270 screen without extended attributes has no host colours: its
    // fields are drawn in the base colours.
    if (s->ibm3270mode)
        return host && c.ibm_extended ? (userback ? 135 : 132) : 131;
    if (!host)
        return 128;
    bool sixteen = c.ovt16color != 0;
    if (c.pcansi || sixteen) {
        if (userback)
            return 134;
        // For a session without user background, pcansi alone gives 130, pcansi with bit 16 of
        // scoflags gives 136, and ovt16color gives 136 even without pcansi.
        return ((c.scoflags & 16) || sixteen) ? 136 : 130;
    }
    return userback ? 133 : 129;
}

// Returns 1 only when a complete map was read; otherwise the palettes keep their present colours.
int32_t getcolormap()
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    SessionSettings& c = s->settings;
    // Noted before the reopening, so a file that was already open is left open for whoever is
    // using it.
    bool wasclosed = s->docresfile[0] == kClosedResFile;
    int32_t found = 0;
    if (reopenconfig(s, fsRdPerm, 0, 0) == 0) {
        if (Handle h = get1resource(rt("Cmap"), colormapid(s))) {
            RGBColor map[32];
            if (decodecolormap(hptr(h), gethandlesize(h), map)) {
                // Entries 0 to 15 go to the first palette and 16 to 31 to the second; savecolormap
                // joins them in the same order.
                std::memcpy(c.palette1, map, sizeof c.palette1);
                std::memcpy(c.palette2, map + 16, sizeof c.palette2);
                found = 1;
            }
            releaseresource(h);
        }
        if (wasclosed)
            closeconfig(s, 0);
    }
    // Follows the flags alone, so it is set even when no map was found. The value is a highest
    // index: 15 for sixteen colours, 31 when the second palette is used too, 1 for base colours.
    bool host = c.ousehostcolor != 0;
    if (host && !c.ousehostcoloruserback && !(s->ibm3270mode && c.ibm_extended))
        c.maxpalette = ((c.scoflags & 16) || c.ovt16color) ? 31 : 15;
    else
        c.maxpalette = 1;
    return found;
}

void savecolormap()
{
    SessionRecord* s = emdp;
    if (!s || reopenconfig(s, fsRdWrPerm, 0, 0) != 0)
        return;
    SessionSettings& c = s->settings;
    int16_t id = colormapid(s);
    // reopenconfig has just made the document's file current; its number is kept for the update
    // after the resource is changed.
    int16_t file = curresfile();
    Handle h = get1resource(rt("Cmap"), id);
    OSErr err = noErr;
    if (!h) {
        h = newhandle(kColorMapSize);
        if (h) {
            static const uint8_t empty[1] = {0};
            addresource(h, rt("Cmap"), id, empty);
            err = reserror();
            if (err != noErr) {
                // A handle that could not be added belongs to no file, so it is disposed directly,
                // while resources already in the file are released.
                disposehandle(h);
                h = nullptr;
            }
        } else {
            err = memFullErr;
        }
    }
    // A stored map that is too short is enlarged before encodecolormap writes its full length. The
    // assignment inside the test carries the error to the message below.
    if (h && gethandlesize(h) < kColorMapSize && (err = sethandlesize(h, kColorMapSize)) != noErr) {
        releaseresource(h);
        h = nullptr;
    }
    if (h) {
        RGBColor map[32];
        std::memcpy(map, c.palette1, sizeof c.palette1);
        std::memcpy(map + 16, c.palette2, sizeof c.palette2);
        encodecolormap(map, hptr(h));
        changedresource(h);
        updateresfile(file);
        // Read before the release, because a later resource call can replace the error.
        err = reserror();
        releaseresource(h);
    }
    if (err != noErr) {
        char text[256];
        formatmessage(text, sizeof text, configmessage(128, "Could not save the %s settings"), "Color", err);
        configerror(text);
    }
    closeconfig(s, 0);
}

// ---- the x-font list ----

static const uint8_t* xfontfilename()
{
    // Static because its address is returned; the next call that needs the fallback writes the
    // same name into it.
    static uint8_t fallback[64];
    if (xFontFile && xFontFile[0])
        return xFontFile;
    ctopstr("Quorvel X Fonts", fallback, sizeof fallback);
    return fallback;
}

// Gives a new handle the caller owns, or null when the file is missing, cannot be opened or is too
// long. An empty file gives an empty handle, not null.
static Handle readtextfile(int16_t vol, int32_t dir, const uint8_t* pname)
{
    char name[64];
    ptocstr(pname, name, sizeof name);
    FileSpec spec;
    if (makefsspec(vol, dir, name, &spec) != noErr || !fsspecexists(spec))
        return nullptr;
    FILE* f = std::fopen(pathfromfsspec(spec).c_str(), "rb"); // only ever read
    if (!f)
        return nullptr;
    Handle h = newhandle(0);
    uint8_t buf[4096];
    size_t n;
    while (h && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // The size is tested before the bytes are added. Seven full blocks make 28672 bytes; an
        // eighth would make 32768 and the file is refused. Clearing h also ends the loop.
        if (gethandlesize(h) + n > 32767 || ptrandhand(buf, h, n) != noErr) {
            disposehandle(h); // the same limit as a text window
            h = nullptr;
        }
    }
    std::fclose(f);
    return h;
}

OSErr xfontfilespec(FileSpec* out)
{
    const uint8_t* name = xfontfilename();
    char c[256];
    // A length byte is at most 255, so the text and its ending zero always fit in 256 bytes.
    std::memcpy(c, name + 1, name[0]);
    c[name[0]] = 0;
    OSErr err = makefsspec(setresvol, setresdir, c, out);
    return err == fnfErr ? OSErr(noErr) : err; // a list not saved yet is a place to save it
}

// Returns the raw text, which the caller owns and hands to buildxFonts; xFonts itself is not
// changed here.
Handle loadxFonts()
{
    disposehandle(xFontHand);
    xFontHand = nullptr;
    const uint8_t* name = xfontfilename();
    // The copy in the settings folder comes first, so a user's edits win. If there is none, the
    // application's list is copied there, and if that fails too the application's own file is read
    // in place.
    Handle h = readtextfile(setresvol, setresdir, name);
    if (!h && copyfile(name, appvolhome, appdirhome, name, setresvol, setresdir) == 0)
        h = readtextfile(setresvol, setresdir, name);
    if (!h)
        h = readtextfile(appvolhome, appdirhome, name);
    return h;
}

// Parses one line into an entry; false when the line names no font.
static bool xfontline(const uint8_t* p, size_t n, XFont* out)
{
    size_t i = 0;
    // The comment is cut off before the quotes are looked at, so a slash inside a font name
    // removes the closing quote and the line is rejected.
    for (size_t k = 0; k < n; k++)
        if (p[k] == '/') {
            n = k; // the rest is a comment
            break;
        }
    while (i < n && p[i] == ' ')
        i++;
    if (i >= n || p[i] != '"')
        return false;
    // A line such as "Abc" 9 12 /note gives the name Abc, length 3, and the sizes 9, 12 and an
    // ending 0.
    size_t start = ++i;
    while (i < n && p[i] != '"')
        i++;
    if (i >= n || i == start)
        return false; // no closing quote, or an empty name
    // A longer name is shortened to what a length byte can hold; i is already at the closing
    // quote, so the sizes are still read from the right place.
    size_t len = std::min<size_t>(i - start, 255);
    out->name[0] = uint8_t(len);
    std::memcpy(out->name + 1, p + start, len);
    i++;
    int count = 0;
    while (count < kXFontSizes) {
        size_t j = i;
        while (j < n && p[j] == ' ')
            j++;
        // In 12abc the 12 is stored, then no blank follows and the list ends there.
        if (j == i || j >= n)
            break; // a size follows at least one blank
        bool neg = false;
        if (p[j] == '-' || p[j] == '+')
            neg = p[j++] == '-';
        size_t d = j;
        uint32_t v = 0;
        // Stops as soon as the value passes 65535. The largest result is then 65535 * 10 + 9 =
        // 655359, so 32 bits cannot overflow.
        while (j < n && p[j] >= '0' && p[j] <= '9' && v <= 65535)
            v = v * 10 + uint32_t(p[j++] - '0');
        // A sign without digits, a negative number, zero or a value above 65535 ends the list, and
        // the sizes before it are kept.
        if (j == d || neg || v == 0 || v > 65535)
            break;
        out->sizes[count++] = uint16_t(v);
        i = j;
    }
    // The ending zero comes on top of kXFontSizes values, so the array needs one more element than
    // that.
    out->sizes[count] = 0;
    return true;
}

// Parses a copy, so text remains the caller's. The old entries are cleared even when text is null,
// which empties the list.
Handle buildxFonts(Handle text)
{
    std::memset(xFonts, 0, sizeof xFonts);
    disposehandle(xFontHand);
    xFontHand = nullptr;
    if (!text)
        return nullptr;
    xFontHand = handtohand(text);
    if (!xFontHand)
        return nullptr;
    static const uint8_t nul = 0;
    ptrandhand(&nul, xFontHand, 1);
    const uint8_t* p = hptr(xFontHand);
    // Leaves the added zero out of the text to be parsed.
    size_t len = gethandlesize(xFontHand) - 1;
    size_t at = 0;
    int entries = 0;
    // The limit counts lines, not fonts: blank and comment lines use it up too. It also keeps
    // entries inside xFonts.
    for (int line = 0; line < kXFontMax && at < len; line++) {
        size_t end = at;
        while (end < len && p[end] != '\r' && p[end] != '\n')
            end++;
        // A rejected line writes nothing to its slot, so the next font takes it. The entries stay
        // without gaps, which testxFont needs because it stops at the first empty name.
        if (end > at && xfontline(p + at, end - at, &xFonts[entries]))
            entries++;
        // Steps over one line end. For a CR and LF pair the LF is skipped as well, so it does not
        // count as an empty line.
        at = end + 1;
        if (at < len && p[at - 1] == '\r' && p[at] == '\n')
            at++;
    }
    return xFontHand;
}

// Tells whether the list names this font at this size; with drawantialias off the answer is 0 for
// every font.
int32_t testxFont(int16_t font, int16_t size)
{
    if (!drawantialias)
        return 0;
    char name[256];
    fontname(font, name, sizeof name);
    if (!name[0])
        return 0;
    for (int i = 0; i < kXFontMax && xFonts[i].name[0]; i++) {
        char entry[256];
        ptocstr(xFonts[i].name, entry, sizeof entry);
        if (!samefontname(entry, name))
            continue;
        for (int k = 0; k < kXFontSizes && xFonts[i].sizes[k]; k++)
            if (xFonts[i].sizes[k] == uint16_t(size))
                return 1;
        // The first entry with the name decides; a second entry for the same font is not searched.
        return 0;
    }
    return 0;
}

// ---- beep sound ----

void savebeepresource(Handle sound)
{
    // Takes over the handle: it is disposed if the file cannot be opened and otherwise kept as the
    // session's beep. A null sound only removes the stored one.
    SessionRecord* s = emdp;
    if (!s || reopenconfig(s, fsRdWrPerm, 0, 0) != 0) {
        disposehandle(sound);
        return;
    }
    SessionSettings& c = s->settings;
    int16_t file = curresfile();
    // Freed before the new sound is stored, so the caller must not pass the handle the session
    // already holds.
    disposehandle(c.beepsound);
    c.beepsound = nullptr;
    if (Handle old = get1resource(rt("snd "), 0)) {
        removeresource(old);
        updateresfile(file);
        if (reserror() != noErr)
            configerrornumber(configmessage(140, "Could not remove the old sound"), reserror());
        // Once removed from the file the block is an ordinary handle, so it is disposed, not
        // released.
        disposehandle(old);
    }
    c.beepsound = sound;
    if (sound) {
        uint8_t name[32];
        ctopstr("Beep sound", name, sizeof name);
        addresource(sound, rt("snd "), 0, name);
        if (reserror() != noErr) {
            configerror(configmessage(141, "Could not add the sound"));
        } else {
            changedresource(sound);
            updateresfile(file);
            if (reserror() != noErr)
                configerrornumber(configmessage(142, "Could not save the sound"), reserror());
            // Closing the file frees the resources that belong to it. Detaching keeps the block
            // alive for beepsound, and it waits until updateresfile has written the data.
            detachresource(sound);
        }
    }
    closeconfig(s, 0);
}

int32_t macrecords()
{
    return soundinputavailable();
}

int32_t macClassicX()
{
    isClassicX = 0;
    return 0;
}

// ---- start-up ----

int32_t openfonts()
{
    // The User folder is looked for beside the application's resource file. Only an unknown or
    // unreadable folder gives -1; single files that do not qualify are passed over.
    std::string dir = pathforfolderid(appresfsp.vref, appresfsp.parid);
    if (dir.empty())
        return -1;
    std::string user = dir + "/User";
    DIR* d = opendir(user.c_str());
    if (!d)
        return -1;
    while (struct dirent* e = readdir(d)) {
        // Also skips the folder's entries for itself and its parent.
        if (e->d_name[0] == '.')
            continue;
        std::string full = user + "/" + e->d_name;
        struct stat st;
        FileSpec spec;
        if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || fsspecfrompath(full, &spec) != noErr)
            continue;
        fspopenresfile(spec, fsRdPerm); // fonts are only read; the forks stay open
    }
    closedir(d);
    // Opening a resource file makes it the current one, so the application's file is selected
    // again after the loop.
    if (appresfid != kResClosed)
        useresfile(appresfid);
    return 0;
}

// Returns an array the caller frees with delete[], or null after a message. The map is decoded
// into a local array first, so nothing is allocated for a short resource.
static RGBColor* loadcolormap(int16_t id)
{
    Handle h = getresource(rt("Cmap"), id);
    RGBColor* map = nullptr;
    if (h) {
        RGBColor tmp[32];
        if (decodecolormap(hptr(h), gethandlesize(h), tmp)) {
            map = new (std::nothrow) RGBColor[32];
            if (map)
                std::memcpy(map, tmp, sizeof tmp);
        }
        releaseresource(h);
    }
    if (!map)
        configerror("Can't load Color map");
    return map;
}

// Frees the previous block before loading, so globalconfig can run again without piling up copies.
// The old handle is invalid afterwards and must be replaced by the result.
static Handle loaddetached(ResType type, int16_t id, Handle old)
{
    disposehandle(old);
    return keepresource(getresource(type, id));
}

void globalconfig()
{
    initnulltranslate();
    std::snprintf(apppath, sizeof apppath, "%s", applicationfolder().c_str());
    if (Handle size = getresource(rt("SIZE"), -1)) {
        // The flag is bit 2 of the first byte: 0x04 gives 1, 0x58 gives 0.
        if (gethandlesize(size) >= 1)
            mfbackonly = (hptr(size)[0] >> 2) & 1;
        releaseresource(size);
    }
    buildkeytitles();
    iconh = loaddetached(rt("ICON"), 2, iconh);
    // Must come before the loop below, which reads the font names out of strfont.
    getstringtables();
    // The position in this list is the index in the string table. Entries 1 and 3 are not used
    // here, but their places must stay.
    char* const names[20] = {
        quorchicagofontname, nullptr,          newyorkfontname,     nullptr,          monacofontname,
        monacofontboldname,  courierfontname,  courierfontboldname, monafontname,     monafontboldname,
        quorfontname,        quorfontboldname, iso1fontname,        iso1fontboldname, decfontname,
        decfontboldname,     ansifontname,     ansifontboldname,    aplfontname,      aplfontboldname};
    for (int i = 0; i < 20; i++)
        if (names[i])
            ptocstr(pstringentry(strfont, i), names[i], 64);
    // The numbers depend on the names just copied; a font that is not installed gets -1.
    quorchicagofont = fontnumber(quorchicagofontname);
    alafont = fontnumber(quorfontname);
    aplfont = fontnumber(aplfontname);
    // Without an installed APL font, the fixed-width family draws the APL
    // symbols through the built-in APL font's map.
    if (aplfont < 0 && *aplfontname)
        aplfont = registerfont(aplfontname, "", registercharset(aplfontunicode));
    quormonafont = fontnumber(monafontname);
    // The order is fixed: entry i is loaded from id 128 + i, and these are the same ids colormapid
    // returns.
    RGBColor** maps[9] = {&asccolormap,     &aschostcolormap,         &pcansicolormap,         &ibmcolormap,
                          &ibmhostcolormap, &aschostcolormapuserback, &pcansicolormapuserback, &ibmhostcolormapuserback,
                          &scoansicolormap};
    for (int i = 0; i < 9; i++) {
        // Any pointer to the old map taken from these globals is invalid after this.
        delete[] * maps[i];
        *maps[i] = loadcolormap(int16_t(128 + i));
    }
    const struct {
        Handle* slot;
        int16_t id;
    } pictures[] = {{&iconpict, 0},    {&shrinkpict, 1},     {&tapepict, 2},      {&busypict, 256},
                    {&shiftpict, 257}, {&dubshiftpict, 258}, {&ledpict1, 129},    {&ledpict2, 130},
                    {&ledpict3, 131},  {&ledpict4, 132},     {&printpict, 133},   {&lockpict, 134},
                    {&fontpict, 135},  {&blinkpict, 259},    {&reversepict, 260}, {&underscorepict, 261}};
    for (const auto& p : pictures)
        *p.slot = loaddetached(rt("PICT"), p.id, *p.slot);
    textcursor = loaddetached(rt("CURS"), 1, textcursor);
    editcursor = loaddetached(rt("CURS"), 5, editcursor);
    apltable = loaddetached(rt("taBL"), 127, apltable);
    // The resources' APL tables, else the built-in ones (which go with the
    // built-in APL font).
    translateoutputibmGE = aplgeoutput;
    // The built-in tables are set first, so a rerun never leaves pointers into the block
    // loaddetached has just freed.
    translateinputibmGE = aplgeinput;
    translateinputGEtrue = aplgetrue;
    // The resource holds three tables of 256 bytes at 0, 256 and 512. A shorter one is ignored as
    // a whole, so the three pointers always come from the same source.
    if (apltable && gethandlesize(apltable) >= 768) {
        hlock(apltable);
        translateoutputibmGE = hptr(apltable);
        translateinputibmGE = hptr(apltable) + 256;
        translateinputGEtrue = hptr(apltable) + 512;
    }
}
