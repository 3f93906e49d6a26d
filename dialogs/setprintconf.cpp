// The Printing settings dialog: how the key session prints (on a page or to
// the serial printer), its screen and print fonts and sizes, and three
// program-wide print options that are written to the settings file at once.
#include "dialogs/settingsdialogs.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "net/serial.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/qd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t kSaveFailed = 182;
// The pop-up menus. The print and screen items of each kind share a handler, which tells them
// apart by these numbers.
constexpr int16_t kPrintFont = 40, kPrintSize = 42, kScreenFont = 44, kScreenSize = 46;

// The dialog's other items.
enum : int16_t {
    // Names without a number count on from the one before, so kRule is 10 and kSerialDefault is
    // 17. The explicit values step over numbers that have no name here.
    kRevert = 2,
    kDialogBar,
    kPrintScrolledOff,
    kSerialFormFeed,
    kHostExtent,
    kSerialPrinter,
    kModemPort,
    kPrinterPort,
    kRule,
    kCourierSession = 12,
    kPageNumbers,
    kAddLineFeeds,
    kPrintColour,
    kAskHostPrinting,
    kSerialDefault,
    kLeftMargin,
    kTopMargin = 20,
    kBottomMargin = 22,
    kRightMargin = 24,
    kSerialLeft = 26,
    kSerialTop = 28,
    kSerialPageLength = 30,
    kLinesToNumber = 32,
    kCourierAll = 36,
    kEjectAfterHost = 38,
};

struct PrintOriginals {
    // A new session setting has to be added in three places: here, in saveoriginals and in
    // restoresession. If one is missed, Revert either skips the setting or writes back a value
    // that was never saved.
    uint8_t printall;
    uint16_t vtprintserialaddff, vtprintextent;
    int16_t printserial;
    uint16_t oscourierprint, printaddpage, vtprintaddlf, printcolor, vtprintprompt;
    uint16_t leftmarg, topmarg, bottommarg, rightmarg;
    uint16_t serialleft, serialtop, seriallen, serialnumber;
    uint16_t vtprinteject;
    uint16_t printfont, printfontsize; // the screen's font and size come back through their menus
    // Program-wide values, saved and compared even when there is no key session.
    uint16_t courierprint, printserialdefault, usebport;
} original;

// A number field: its item, its setting and the values the printing code takes.
struct PrintField {
    int16_t item;
    uint16_t SessionSettings::*setting;
    // Both limits are allowed values. None goes above 32767, so the cast to uint16_t in
    // numberfield loses nothing.
    int32_t lo, hi;
};

const PrintField fields[] = {
    {kLeftMargin, &SessionSettings::tprintQDleftmarg, 0, 32767},
    {kTopMargin, &SessionSettings::tprintQDtopmarg, 0, 32767},
    {kBottomMargin, &SessionSettings::tprintQDbottommarg, 0, 32767},
    {kRightMargin, &SessionSettings::tprintQDrightmarg, 0, 32767},
    {kSerialLeft, &SessionSettings::tprintserialleftmarg, 0, 32767},
    {kSerialTop, &SessionSettings::tprintserialtopmarg, 0, 32767},
    {kSerialPageLength, &SessionSettings::tprintserialpagelen, 1, 32767}, // a page of no lines never ends
    {kLinesToNumber, &SessionSettings::tprintserialnumberline, 1, 9999},
};

// Both item lists end with a 0.
const int16_t lines[] = {kRule, 0};
const int16_t digits[] = {kLeftMargin,       kTopMargin,     kBottomMargin,
                          kRightMargin,      kSerialLeft,    kSerialTop,
                          kSerialPageLength, kLinesToNumber, 0};

// Declared ahead because printconf below refers to it before its body appears.
void saveoriginals();

SettingsDialog printconf = {
    &printdial,          4016,          72,      47,      lines, nullptr, digits, setprintconfupdate,
    setprintconfsetitem, saveoriginals, nullptr, nullptr, false, false};

void saveoriginals()
{
    // The three global values come before the session test, so they are saved even when there is
    // no valid key session to copy from.
    original.courierprint = globalsettings.courierprint;
    original.printserialdefault = printserialdefault;
    original.usebport = printport.usebport;
    if (invalidconn(keydp))
        return;
    const SessionSettings& c = keydp->settings;
    original.printall = c.printall;
    original.vtprintserialaddff = c.vtprintserialaddff;
    original.vtprintextent = c.vtprintextent;
    original.printserial = c.printserial;
    original.oscourierprint = c.oscourierprint;
    original.printaddpage = c.printaddpage;
    original.vtprintaddlf = c.vtprintaddlf;
    original.printcolor = c.printcolor;
    original.vtprintprompt = c.vtprintprompt;
    original.leftmarg = c.tprintQDleftmarg;
    original.topmarg = c.tprintQDtopmarg;
    original.bottommarg = c.tprintQDbottommarg;
    original.rightmarg = c.tprintQDrightmarg;
    original.serialleft = c.tprintserialleftmarg;
    original.serialtop = c.tprintserialtopmarg;
    original.seriallen = c.tprintserialpagelen;
    original.serialnumber = c.tprintserialnumberline;
    original.vtprinteject = c.vtprinteject;
    original.printfont = c.printfont;
    original.printfontsize = c.printfontsize;
}

void restoresession(SessionSettings& c)
{
    // The mirror of the session part of saveoriginals. It changes the settings only; revert brings
    // the copies kept in the session and the terminal into line.
    c.printall = original.printall;
    c.vtprintserialaddff = original.vtprintserialaddff;
    c.vtprintextent = original.vtprintextent;
    c.printserial = original.printserial;
    c.oscourierprint = original.oscourierprint;
    c.printaddpage = original.printaddpage;
    c.vtprintaddlf = original.vtprintaddlf;
    c.printcolor = original.printcolor;
    c.vtprintprompt = original.vtprintprompt;
    c.tprintQDleftmarg = original.leftmarg;
    c.tprintQDtopmarg = original.topmarg;
    c.tprintQDbottommarg = original.bottommarg;
    c.tprintQDrightmarg = original.rightmarg;
    c.tprintserialleftmarg = original.serialleft;
    c.tprintserialtopmarg = original.serialtop;
    c.tprintserialpagelen = original.seriallen;
    c.tprintserialnumberline = original.serialnumber;
    c.vtprinteject = original.vtprinteject;
    c.printfont = original.printfont;
    c.printfontsize = original.printfontsize;
}

// The global options take effect at once; a failed write says so and keeps the new value.
void saveglobals()
{
    if (saveglobalconfig() != 0)
        error(generalmessage(kSaveFailed));
}

void printpstr(const char* text, uint8_t* out)
{
    // Makes a Pascal string: the length goes into byte 0 and the characters follow without a
    // terminator. Longer text is cut to 255 characters, the most a length byte can hold, so out
    // needs 256 bytes.
    size_t n = std::min<size_t>(std::strlen(text), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, n);
}

void showfont(WindowPtr d, int16_t item, uint16_t number)
{
    ControlHandle c = getdialogitemcontrol(d, item);
    if (!c)
        return;
    // Starts out empty, so there is a terminated string to convert even if no name is written into
    // it.
    char name[256] = {0};
    getfontname(int16_t(number), name, sizeof name);
    Str255 t;
    printpstr(name, t);
    // The setting holds a font number while the menu lists names, so the entry is looked up by the
    // font's name.
    setcontrolvalue(c, popupentryvalue(c, t));
}

// The sizes' menus may hold "  9" or "9": the item is found by its number.
int32_t menusize(const uint8_t* t)
{
    // Blanks are skipped wherever they stand and any other character that isn't a digit refuses
    // the text: "  9" gives 9 and "12 pt" gives -1.
    int32_t n = 0;
    bool any = false;
    for (uint8_t i = 1; i <= t[0]; i++) {
        if (t[i] == ' ')
            continue;
        // The limit is tested before the next digit is added. After four digits, say 1200, a fifth
        // is refused, so the result never exceeds 9999 and can't overflow.
        if (t[i] < '0' || t[i] > '9' || n > 999)
            return -1;
        n = n * 10 + (t[i] - '0');
        any = true;
    }
    // A text of nothing but blanks, or an empty one, gives -1 and not 0, so it can't be taken for
    // a size.
    return any ? n : -1;
}

void showsize(WindowPtr d, int16_t item, uint16_t size)
{
    ControlHandle c = getdialogitemcontrol(d, item);
    // A missing control gives a null menu too, so the single test below covers both.
    MenuHandle m = c ? getmenuhandle(getcontrolmenu(c)) : nullptr;
    if (!m)
        return;
    for (int16_t i = 1; i <= countmenuitems(m); i++) {
        Str255 t;
        getmenuitemtext(m, i, t);
        // The size is never negative, so the -1 of an unreadable item matches nothing. If no item
        // has the size, the pop-up keeps its present value.
        if (menusize(t) == size) {
            setcontrolvalue(c, i);
            return;
        }
    }
}

// The text of the item chosen in a pop-up (empty when none).
void chosen(WindowPtr d, int16_t item, uint8_t* text)
{
    // Emptied first, so the caller gets a valid empty string when the control or its menu is
    // missing.
    text[0] = 0;
    ControlHandle c = getdialogitemcontrol(d, item);
    if (!c)
        return;
    if (MenuHandle m = getmenuhandle(getcontrolmenu(c)))
        getmenuitemtext(m, int16_t(getcontrolvalue(c)), text);
}

void fontpopup(WindowPtr d, int16_t item, SessionRecord* s)
{
    Str255 t;
    chosen(d, item, t);
    if (t[0]) {
        char name[256];
        // Turns the Pascal string into a C string. At most 255 characters are copied, which leaves
        // room in the 256 bytes for the terminator.
        std::memcpy(name, t + 1, t[0]);
        name[t[0]] = 0;
        // The font change runs in the port of the session's window, or in the dialog's port when
        // the session has no window. The port in use before comes back with popport.
        pushport(getwindowport(s->termwindow ? s->termwindow : d));
        // The last two arguments say whether the choice is for printing or for the screen. The
        // item is one of the two pop-ups, so exactly one of them is 1.
        dialog_menus.fontchosen(s, name, nullptr, int16_t(item == kPrintFont), int16_t(item == kScreenFont));
        popport();
    }
}

void sizepopup(WindowPtr d, int16_t item, SessionRecord* s)
{
    Str255 t;
    chosen(d, item, t);
    // The menu's own size items may be right-aligned ("  9"): the size is the number.
    uint8_t n = 0;
    Str255 size;
    // Copies the characters that aren't blanks, so "  9" becomes "9" with length 1. The result
    // can't be longer than the menu text, so it fits the same size of buffer.
    for (uint8_t i = 1; i <= t[0]; i++)
        if (t[i] != ' ')
            size[++n] = t[i];
    size[0] = n;
    dialog_menus.fontchosen(s, nullptr, size, int16_t(item == kPrintSize), int16_t(item == kScreenSize));
}

void numberfield(WindowPtr d, const PrintField& f, SessionRecord* s)
{
    if (!sd_fieldkey())
        return;
    int32_t v = 0;
    // A number that can't be read or is out of range leaves the setting at its last good value. In
    // the page length field, typing 0 changes nothing while 66 is stored.
    if (sd_readnumber(d, f.item, f.lo, f.hi, &v) != 1)
        return;
    s->settings.*f.setting = uint16_t(v);
    onditem(d, kRevert);
}

void revert(WindowPtr d, SessionRecord* s)
{
    // Compared before restoresession, which overwrites the setting; afterwards the two would
    // always be equal.
    const bool extentchanged = s->settings.vtprintextent != original.vtprintextent;
    restoresession(s->settings);
    // The session record keeps its own 0 or 1 for serial printing, which must follow the restored
    // setting just as it does after a click on the box.
    s->printserial = uint8_t(s->settings.printserial != 0);
    if (extentchanged) // otherwise the host's own choice stays
        s->term.printfullscreen = s->settings.vtprintextent ? 1 : 0;
    // The settings file is written only when one of the three global values differs from its
    // original, so reverting session settings alone causes no write.
    if (printserialdefault != original.printserialdefault || printport.usebport != original.usebport ||
        globalsettings.courierprint != original.courierprint) {
        printserialdefault = original.printserialdefault;
        printport.usebport = original.usebport;
        globalsettings.courierprint = original.courierprint;
        // Comes after the three assignments, so the file receives the restored values.
        saveglobals();
    } else {
        printport.usebport = original.usebport;
        globalsettings.courierprint = original.courierprint;
    }
    (void)d;
    sd_reverted(&printconf);
    dialog_menus.settingschanged(s);
}

} // namespace

void setprintconf()
{
    sd_open(&printconf);
}

void setprintconfupdate()
{
    WindowPtr d = printdial;
    if (!d)
        return;
    if (SessionRecord* s = sd_updatebegin(&printconf)) {
        const SessionSettings& c = s->settings;
        SetCheck(d, kPrintScrolledOff, int16_t(c.printall != 0));
        SetCheck(d, kSerialFormFeed, int16_t(c.vtprintserialaddff != 0));
        SetCheck(d, kHostExtent, int16_t(c.vtprintextent != 0));
        SetCheck(d, kSerialPrinter, int16_t(c.printserial != 0));
        SetCheck(d, kCourierSession, int16_t(c.oscourierprint != 0));
        SetCheck(d, kPageNumbers, int16_t(c.printaddpage != 0));
        SetCheck(d, kAddLineFeeds, int16_t(c.vtprintaddlf != 0));
        SetCheck(d, kPrintColour, int16_t(c.printcolor != 0));
        // The box is left alone for a 3270 session, and the click handler makes the same test, so
        // such a session can't change the setting here.
        if (!s->ibm3270mode)
            SetCheck(d, kAskHostPrinting, int16_t(c.vtprintprompt != 0));
        SetCheck(d, kEjectAfterHost, int16_t(c.vtprinteject != 0));
        for (const PrintField& f : fields)
            sd_setnumber(d, f.item, int32_t(c.*f.setting));
        // The end lies far beyond any number the field can show, so its whole text is selected and
        // typing replaces it.
        selectdialogitemtext(d, kLeftMargin, 0, 1000);
        showfont(d, kPrintFont, c.printfont);
        showfont(d, kScreenFont, c.screenfont);
        showsize(d, kPrintSize, c.printfontsize);
        showsize(d, kScreenSize, c.fontsize);
    }
    // These four boxes show program-wide values, so they stand outside the session block and are
    // set even when there is no key session.
    SetCheck(d, kSerialDefault, int16_t(printserialdefault != 0));
    SetCheck(d, kCourierAll, int16_t(globalsettings.courierprint != 0));
    // Both port buttons come from the one value usebport, 0 for the modem port and 1 for the
    // printer port, so they are never on together.
    SetCheck(d, kModemPort, int16_t(printport.usebport == 0));
    SetCheck(d, kPrinterPort, int16_t(printport.usebport == 1));
    sd_updateend(&printconf);
}

void setprintconfsetitem(int16_t item)
{
    WindowPtr d = printdial;
    if (!d)
        return;
    // Control-click asks for help on an item. It is tested before everything else, so it changes
    // no setting.
    if (myEvent.what == mouseDown && (myEvent.modifiers & controlKey)) {
        mdgethelp(pstringentry(strpascal, printconf.helpentry), d, item);
        return;
    }
    if (item == kDialogBar) {
        testDialogBar(d);
        return;
    }
    // The font and size pop-ups aren't handled here: they pass this test and reach fontpopup or
    // sizepopup in the second switch.
    if (item == printconf.popupitem) {
        handlewindpopup(d, getdialogitemcontrol(d, item));
        return;
    }
    // The global options need no session; the rest edit the key session's.
    switch (item) {
    case kModemPort:
    case kPrinterPort:
        // The comparison gives 1 for the printer port and 0 for the modem port, the values the
        // update routine and Revert work with.
        printport.usebport = uint16_t(item == kPrinterPort);
        SetCheck(d, kModemPort, int16_t(item == kModemPort));
        SetCheck(d, kPrinterPort, int16_t(item == kPrinterPort));
        saveglobals();
        onditem(d, kRevert);
        return;
    case kSerialDefault:
        printserialdefault = printserialdefault ? 0 : 1;
        SetCheck(d, kSerialDefault, int16_t(printserialdefault));
        onditem(d, kRevert);
        saveglobals();
        return;
    case kCourierAll:
        sd_flipglobal(d, kCourierAll, &globalsettings.courierprint);
        onditem(d, kRevert);
        return;
    default:
        break;
    }
    // From here on the items belong to the key session. The global options above have already
    // returned, so they work without one.
    if (invalidconn(keydp))
        return;
    SessionRecord* s = keydp;
    getcontext(s);
    GrafPtr was = nullptr;
    // The dialog's port is needed while the boxes are drawn. The port found here is put back at
    // the end, so the cases leave the switch with break and not with return.
    getport(&was);
    setport(getwindowport(d));
    SessionSettings& c = s->settings;
    switch (item) {
    case kRevert:
        revert(d, s);
        break;
    case kPrintScrolledOff:
        sd_flip(d, item, &c.printall);
        dialog_menus.settingschanged(s);
        break;
    case kSerialFormFeed:
        sd_flip(d, item, &c.vtprintserialaddff);
        break;
    case kHostExtent:
        sd_flip(d, item, &c.vtprintextent);
        // The terminal works from its own copy of this choice, so the setting and the copy change
        // together. Revert does the same, but only if the setting changed.
        s->term.printfullscreen = c.vtprintextent ? 1 : 0;
        break;
    case kSerialPrinter:
        sd_flip(d, item, &c.printserial);
        // Reduces the setting to 0 or 1 in the session's own copy, so the new choice holds for
        // this session at once.
        s->printserial = uint8_t(c.printserial != 0);
        break;
    case kCourierSession:
        c.oscourierprint = c.oscourierprint ? 0 : 1;
        SetCheck(d, kCourierSession, int16_t(c.oscourierprint));
        saveglobals();
        break;
    case kPageNumbers:
        sd_flip(d, item, &c.printaddpage);
        break;
    case kAddLineFeeds:
        sd_flip(d, item, &c.vtprintaddlf);
        break;
    case kPrintColour:
        sd_flip(d, item, &c.printcolor);
        break;
    case kAskHostPrinting:
        // The same test as in the update routine: with a 3270 session a click here does nothing.
        if (!s->ibm3270mode)
            sd_flip(d, item, &c.vtprintprompt);
        break;
    case kEjectAfterHost:
        sd_flip(d, item, &c.vtprinteject);
        break;
    case kPrintFont:
    case kScreenFont:
        fontpopup(d, item, s);
        break;
    case kPrintSize:
    case kScreenSize:
        sizepopup(d, item, s);
        break;
    default:
        // The text fields are found by their item number in the table. An item without a row
        // there, such as the rule, changes nothing.
        for (const PrintField& f : fields)
            if (f.item == item)
                numberfield(d, f, s);
        break;
    }
    // Handlers may run other dialogs or menus, so the old port is set again only if the dialog is
    // still a window.
    if (iswindow(d))
        setport(was);
}

void setprintconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&printconf, r);
}
