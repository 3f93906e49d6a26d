// The terminal type of a character session and the switch between the
// emulations: which interpreter takes the host's bytes, which key handlers
// send, and (when the session lets the type set up the window) the screen
// size, font and colours.  Entering and leaving 3270 mode is decided here once
// telnet has agreed what the 3270 data stream needs.
#include "terminal/termtype.h"

#include "config/fonts.h"
#include "config/strings.h"
#include "core/connect.h"
#include "core/session.h"
#include "terminal/chrome.h"
#include "terminal/keyout.h"
#include "terminal/h19.h"
#include "terminal/ibmscreen.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "terminal/windowplace.h"
#include "terminal/scrollback.h"

#include <cstring>
#include <string>

// Decides which interpreter, key handlers and colours the current session uses, and moves it into
// and out of 3270 mode. settermtype applies a character type in a set order: the interpreter, then
// the window, then termtype, then the palettes and keys. ibmtest enters 3270 mode once type 3278,
// the EOR flag and binary mode hold together, and falls back through termreset when they no longer
// do. The session's input slots must agree with the globals mode and vtmode, so the two are
// changed together here. settermtype and gettermtype do nothing while ibm3270mode is set.
const char ibm_types[] = "23542";

namespace {

constexpr int16_t kTypeIbm3278 = 1;
constexpr int16_t kTypePcAnsi = 5;
constexpr int16_t kTypePcAnsi25 = 6;
constexpr uint16_t kPcAnsi25Lines = 0x10;

// The names answered when the application's terminal-type list lacks them.
const char* const kTypeNames[7] = {"vt100", "IBM-3278-", "h19", "vt102", "vt220", "ansi", "pcansi-25"};

// An edit-only session's Actions go straight to the interpreter; the others pass through key
// output's proc_token first.
void characterkeys(SessionRecord* s)
{
    s->keyout.proctoken = s->kind == kConnEditOnly ? term_actions.passedon : proc_token;
    s->keyout.sendchar = asciisendchar;
    s->keyout.sendstr = asciisendstr;
}

void ibmkeys(SessionRecord* s)
{
    // An edit-only session keeps the character handlers even when 3270 keys are asked for.
    if (s->kind == kConnEditOnly) {
        characterkeys(s);
        return;
    }
    term_3270.keystaken(s);
}

void vtinput(SessionRecord* s)
{
    s->term.input.str = vt100str;
    s->term.input.chr = vt100;
}

// After a type's font family was switched in: the current session's window
// resized to its screen at the font size.
void fitfontswitch()
{
    if (emdp)
        setscreensize(int16_t(emdp->settings.fontsize), 0, 0, 1);
}

// Screen size and font of a type, when the session lets the type set them.
void setupwindow(SessionRecord* s, uint16_t rows, bool pcansifont)
{
    // A shell keeps its own screen and font, even when its settings let the type set them.
    if (!s->telnet.typesetswindow || s->kind == kConnShell)
        return;
    // Zero rows leaves the size alone. Only the row count is compared, so a 24 by 132 screen asked
    // for 24 rows keeps its 132 columns, while a change of rows also sets 80 columns.
    if (rows && s->term.screen.screenchars && s->term.screen.screenrows != rows)
        setvtsize(rows, 80);
    if (pcansifont)
        setpcansifont();
    else
        setmonafont();
    fitfontswitch();
}

bool hasscreen(const SessionRecord* s)
{
    return s->term.screen.screenchars != nullptr;
}

} // namespace

size_t termtypename(int16_t type, char* out, size_t cap)
{
    if (!out || cap == 0)
        return 0;
    out[0] = 0;
    SessionRecord* s = emdp;
    std::string text;
    Handle own = s ? s->settings.termtypestring : nullptr;
    // The session's own text wins over the type asked for, and ttyperestart is set whenever it is
    // the one answered.
    if (own && gethandlesize(own) && hptr(own)[0]) {
        const char* p = reinterpret_cast<const char*>(hptr(own));
        // The handle need not hold a terminating zero, so its size bounds the scan.
        text.assign(p, strnlen(p, gethandlesize(own)));
        s->telnet.ttyperestart = 1;
    } else {
        if (type < 0 || type > 6)
            type = 0;
        const char* name = stringentry(strtermtypes, type);
        text = (name && *name) ? name : kTypeNames[type];
        if (type == kTypeIbm3278) {
            // A model index above 4 would read past the five digits and is taken as 0. Index 2
            // gives "IBM-3278-5" from the built-in name, and "IBM-3278-5-E" when extended.
            uint16_t model = s && s->ibmmodelindex <= 4 ? s->ibmmodelindex : 0;
            text += ibm_types[model];
            if (s && s->settings.ibm_extended)
                text += "-E";
        }
    }
    // A name too long for the buffer is cut to cap - 1 characters, and the cut length is what is
    // returned.
    size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n;
}

// Changes only the flag and the key handlers; the screen, palettes and font of a full entry into
// 3270 mode are ibmtest's work.
int32_t ibmmode(int16_t on)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    s->ibm3270mode = uint16_t(on);
    if (on)
        ibmkeys(s);
    else
        characterkeys(s);
    return 0;
}

void termemulation(int16_t type)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    if (type == kTermTypeH19) {
        mode = kH19Ground;
        s->term.input.str = h19str;
        s->term.input.chr = h19;
    } else if (type == 0 || (type >= 3 && type <= 6)) {
        mode = kModeVt;
        // The parser starts at ground, so a sequence left half read under the previous type is not
        // continued.
        vtmode = kVtGround;
        vtinput(s);
    }
}

void termclear(const SessionRecord* s)
{
    // The VT clear string goes out only when vt100str is the session's interpreter; another one
    // would not be reading in VT mode.
    if (s->term.input.str == vt100str && charp)
        vt100str(reinterpret_cast<const uint8_t*>(vtclearstr), std::strlen(vtclearstr));
}

void settermtype(int16_t type)
{
    SessionRecord* s = emdp;
    if (!s || s->ibm3270mode)
        return;
    TerminalState& term = s->term;
    s->telnet.typesettled = 1;
    // This also drops a keyboard lock (kStatusKeyLock) left by the host or by 3270 mode.
    term.statusflags = 0;
    if (s->settings.tablenumber == 0)
        settranslatedefaults(s); // the identity both ways
    const bool shell = s->kind == kConnShell;
    // Types outside 0 to 6 become 4, among them the 8 that gettermtype passes when it finds none.
    // A shell whose type may set the window cannot be a 3278 either.
    if (type > 6 || type < 0 || (s->telnet.typesetswindow && shell && type == kTypeIbm3278))
        type = 4;

    switch (type) {
    case kTypeIbm3278:
        // The interpreter stays as it was: the 3270 side takes over only when ibmtest finds the
        // negotiation complete.
        setupwindow(s, 0, false);
        break;
    case kTermTypeH19:
        termemulation(type);
        term.pcansi = s->settings.pcansi = 0;
        term.scoflags = s->settings.scoflags = 0;
        setupwindow(s, 24, false);
        break;
    case kTypePcAnsi:
    case kTypePcAnsi25:
        termemulation(type);
        // The flag is kept twice, in the running state and in the settings, and each branch writes
        // both so that they agree.
        term.pcansi = s->settings.pcansi = 1;
        term.scoflags = s->settings.scoflags = type == kTypePcAnsi25 ? kPcAnsi25Lines : 0;
        setupwindow(s, type == kTypePcAnsi25 ? 25 : 24, true);
        break;
    default: // 0, 3 and 4
        termemulation(type);
        term.pcansi = s->settings.pcansi = 0;
        term.scoflags = s->settings.scoflags = 0;
        setupwindow(s, 24, false);
        break;
    }
    term.termtype = type;

    // With typesetswindow set, a shell's 3278 has already become 4, so the last test leaves the
    // colours of every shell alone here.
    if (s->telnet.typesetswindow && (term.pcansi || s->settings.ocolor || term.colour16) &&
        !(shell && type != kTypeIbm3278)) {
        s->settings.ocolor = 1;
        if ((term.pcansi || term.colour16) && pcansicolormap) {
            std::memcpy(s->settings.palette1, pcansicolormap, sizeof s->settings.palette1);
            // The map is one run of colours: palette1 is copied from its start and palette2 from
            // entry 16 on.
            std::memcpy(s->settings.palette2, pcansicolormap + 16, sizeof s->settings.palette2);
        }
        colorupd();
    }
    readcolormap();
    emcursoff();
    setcolormask();
    invalidatescreen(s);
    term_menus.keymodechanged(s->ibm_keymode, false);
}

bool offersonly3270(const SessionSettings& c)
{
    // A zero byte means the type is offered. The answer is true only when entry 1 is zero and
    // entries 0 and 2 to 6 are not.
    for (int16_t i = 0; i <= 6; i++)
        if ((c.termtypesbarred[i] == 0) != (i == kTypeIbm3278))
            return false;
    return true;
}

void gettermtype()
{
    SessionRecord* s = emdp;
    if (!s || s->ibm3270mode)
        return;
    int16_t type = 8; // none allowed: taken as 4
    for (int16_t i = 0; i <= 7; i++) {
        // The 3278 is passed over, so a session that offers nothing else ends up with type 4 here.
        if (i == kTypeIbm3278)
            continue;
        if (s->settings.termtypesbarred[i] == 0) {
            // Entry 7 is a second way to type 0: with 0 to 6 barred and 7 free, the result is 0.
            type = i == 7 ? 0 : i;
            break;
        }
    }
    settermtype(type);
}

// Resets the screen in the way of the type in force, then puts the session back on the VT
// interpreter with character keys and type 0, whatever it was before. A caller that wants another
// type must set it afterwards.
void termreset()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    // Read before the type is cleared below, since it picks the kind of reset.
    const int16_t type = s->term.termtype;
    // Without a screen model there is nothing to reset.
    if (hasscreen(s)) {
        switch (type) {
        case -1:
        case 0:
        case 3:
        case 4:
        case 5:
        case 6:
            if (type != -1 && s->term.draw.clearscr)
                s->term.draw.clearscr(1);
            emprep();
            vt100reset();
            newcursor();
            emend();
            break;
        case kTypeIbm3278:
            // Runs while ibm3270mode is still set; the flag is cleared only at the end.
            ibm3270reset();
            clrstatus_info();
            break;
        case kTermTypeH19:
            emprep();
            h19reset();
            newcursor();
            emend();
            break;
        default:
            break;
        }
    }
    s->term.termtype = 0;
    vtinput(s);
    // VT input is read in the VT mode only (an H19 reset leaves the H19 mode).
    mode = kModeVt;
    vtmode = kVtGround;
    s->ibm3270mode = 0;
    characterkeys(s);
}

// Called whenever the agreed options may have changed. It enters 3270 mode, confirms it or leaves
// it, and returns 1 only when the session is in it.
int32_t ibmtest()
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    TelnetState& t = s->telnet;
    if (s->term.termtype == kTypeIbm3278 && t.eorflag && s->settings.telnetbinary == 1) {
        // A screen kept from the last connection is set up for this one.
        if (s->ibm3270mode && !t.kept3270)
            return 1;
        t.kept3270 = 0;
        s->ibm3270mode = 1;
        ibmkeys(s);
        gettranslatenum(s->settings.ibmtablenumber);
        // The flag and the keys are set before the screen is made, so a failure has to undo both
        // before the connection is asked to close.
        if (ibm_make() != 0) {
            s->ibm3270mode = 0;
            characterkeys(s);
            core_connect.closeasked(s);
            return 0;
        }
        if (t.typesetswindow) {
            const RGBColor* first = (s->settings.ibm_extended && s->settings.ocolor) ? ibmhostcolormap : ibmcolormap;
            if (first)
                std::memcpy(s->settings.palette1, first, sizeof s->settings.palette1);
            if (ibmhostcolormap)
                std::memcpy(s->settings.palette2, ibmhostcolormap + 16, sizeof s->settings.palette2);
            colorupd();
            setmonaibmfont();
            fitfontswitch();
        }
        if (!readcolormap()) {
            // A document without 3270 colours of its own: the program's 3270
            // maps, not the character-session colours it was made with.
            const SessionSettings& c = s->settings;
            // The host's colours need both ousehostcolor and ibm_extended; with either off the
            // plain 3270 map is used. ousehostcoloruserback then chooses between the two host
            // maps.
            const RGBColor* map = !(c.ousehostcolor && c.ibm_extended) ? ibmcolormap
                : c.ousehostcoloruserback                              ? ibmhostcolormapuserback
                                                                       : ibmhostcolormap;
            if (map) {
                std::memcpy(s->settings.palette1, map, sizeof s->settings.palette1);
                std::memcpy(s->settings.palette2, map + 16, sizeof s->settings.palette2);
                colorupd();
            }
        }
        emcursoff();
        saveclip();
        fillscreencolor();
        restoreclip();
        t.typesettled = 1;
        s->ibm_keymode = 1;
        t.entered3270 = 1;
        // The session starts with its keyboard locked, and the status bar is made to show it.
        s->term.statusflags |= kStatusKeyLock;
        showsyslock();
        term_menus.keymodechanged(1, true);
        return 1;
    }
    t.kept3270 = 0;
    if (s->ibm3270mode) {
        // The options no longer hold: the scrollback is emptied and the screen reset. ibm_keymode
        // is cleared here because termreset leaves it as it is.
        scrollclear();
        termreset();
        s->ibm_keymode = 0;
    }
    return 0;
}
