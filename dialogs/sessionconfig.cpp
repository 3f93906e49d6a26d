// The session configuration dialog: a session's name, kind, host and port or
// dial string, terminal type and keyboard, user name and saved password,
// Kerberos, encryption, SSL and SOCKS.  Everything chosen lives in working
// copies until OK has checked the texts and looked the names up; only then
// is the session changed, so Cancel (also after a failed look-up) keeps the
// session as it was.  The pop-up rows shared with other dialogs live here too.
#include "dialogs/sessionconfig.h"

#include "core/eventstate.h"
#include "dialogs/dialogs.h"

#include "config/above.h"
#include "config/passwords.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "net/resolve.h"
#include "net/serial.h"
#include "terminal/clipboard.h"
#include "terminal/termtype.h"
#include "core/session.h"
#include "net/socket.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "core/toolbox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// ---- Pop-up rows ----

PopupDesc NM_Popup[kPopupRows + 1] = {
    {19, 258, nullptr, nullptr, nullptr, 1, buildserialmenu},
    {24, 256, nullptr, nullptr, nullptr, 1, nullptr},
    {26, 257, nullptr, nullptr, nullptr, 1, nullptr},
    {40, 257, nullptr, nullptr, nullptr, 1, nullptr},
    {10, 259, nullptr, nullptr, nullptr, 1, nullptr},
    {12, 260, nullptr, nullptr, nullptr, 1, nullptr},
    {14, 261, nullptr, nullptr, nullptr, 1, nullptr},
    {16, 262, nullptr, nullptr, nullptr, 1, nullptr},
    {18, 263, nullptr, nullptr, nullptr, 1, nullptr},
    {7, 264, nullptr, nullptr, nullptr, 1, nullptr},
    {9, 265, nullptr, nullptr, nullptr, 1, nullptr},
    {11, 266, nullptr, nullptr, nullptr, 1, nullptr},
    {0, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

namespace {

// The menus of the session dialog's pop-ups, by their names in the menu file.
MenuHandle popupmenu(int16_t id)
{
    // A menu that getmenuhandle already knows is reused; otherwise one of the three session menus
    // is built from the menu file by its name. Other ids give null, and PopupInit then skips the
    // build step.
    if (MenuHandle m = getmenuhandle(id))
        return m;
    static const struct {
        int16_t id;
        const char* name;
    } names[] = {{256, "Session Terminal Types"}, {257, "Keyboard Mode"}, {258, "Session Serial Ports"}};
    for (const auto& n : names)
        if (n.id == id) {
            // A length-prefixed name: the count goes in the first byte and the text follows
            // without a terminator. The buffer takes 63 characters, so a longer name in the table
            // would need a larger one.
            uint8_t p[64];
            p[0] = uint8_t(std::strlen(n.name));
            std::memcpy(p + 1, n.name, p[0]);
            return newmenufromfile(p);
        }
    return nullptr;
}

} // namespace

// Makes the control for one row, hidden at first so the caller can set its value before showing
// it. Row fields are filled in only once the control exists, so popupfind does not match a row
// whose control could not be made. The closing row with item 0 is ignored.
void PopupInit(WindowPtr dialog, PopupDesc* row)
{
    if (!dialog || !row || row->item == 0)
        return;
    Rect box;
    getdialogitem(dialog, int16_t(row->item), nullptr, nullptr, &box);
    MenuHandle m = popupmenu(int16_t(row->menuid));
    static const uint8_t empty[1] = {0};
    ControlHandle c = newcontrol(dialog, &box, false, 1, 1, 1, kControlPopupButtonProc, 0);
    if (!c)
        return;
    setcontroltitle(c, empty);
    row->dialog = dialog;
    // Must be set before the build call below: buildserialmenu returns at once when the row has no
    // menu. The build must in turn come before setcontrolmenu, or the control's range would count
    // the items of the unfilled menu.
    row->menu = m;
    row->control = c;
    if (row->build && m)
        row->build(row);
    setcontrolmenu(c, int16_t(row->menuid)); // its range: the items of the (filled) menu
}

// Undoes PopupInit except for the menu, which stays in the row together with the last value.
// Clearing the control also stops popupfind from matching the row, and a second call does nothing
// harmful to it.
void PopupCleanup(PopupDesc* row)
{
    if (!row || row->item == 0)
        return;
    if (row->control)
        disposecontrol(row->control);
    row->control = nullptr;
    row->dialog = nullptr;
}

// Item numbers mean something only within one dialog, so a row matches only with its dialog and a
// live control. The row with item 0 ends the search, and null means the dialog has no such pop-up
// at the moment.
PopupDesc* popupfind(WindowPtr dialog, int16_t item)
{
    for (PopupDesc* r = NM_Popup; r->item; r++)
        if (r->dialog == dialog && r->control && r->item == uint16_t(item))
            return r;
    return nullptr;
}

// The row's value is the master copy and the control is brought into line with it, so code that
// changes a pop-up's choice must change the row as well.
void DrawPopUp_proc(WindowPtr dialog, int16_t item)
{
    if (PopupDesc* r = popupfind(dialog, item))
        setcontrolvalue(r->control, r->value);
}

// Tracks a click in the pop-up and returns 1 when the tracking ended on a part of the control,
// else 0 with the row and *choice untouched. The row keeps the menu item counted from 1, while
// *choice counts from 0: picking the third item stores 3 in the row and 2 in *choice. An inactive
// control counts as no pick.
int32_t PopupMousedown(WindowPtr dialog, int16_t item, int16_t* choice)
{
    PopupDesc* r = popupfind(dialog, item);
    if (!r || getcontrolhilite(r->control) == kControlInactive)
        return 0;
    Point local = myEvent.where;
    // The event holds screen coordinates, while the control's box is in those of the dialog, so
    // the point is converted with the dialog's port in force.
    pushport(getwindowport(dialog));
    globaltolocal(&local);
    popport();
    Rect box;
    getcontrolbounds(r->control, &box);
    // A point outside the box is replaced by one near its right edge at half height, so that
    // tracking starts inside the control. A box from top 100 to bottom 120 with right edge 300
    // gives the point 110 down, 296 across.
    if (!ptinrect(local, &box))
        local = Point{int16_t((box.top + box.bottom) / 2), int16_t(box.right - 4)};
    if (trackcontrol(r->control, local, nullptr) == kControlNoPart)
        return 0;
    r->value = int16_t(getcontrolvalue(r->control));
    if (choice)
        *choice = int16_t(r->value - 1);
    return 1;
}

// Refills the menu with the names of the serial ports, looking for ports first when none are
// known, and returns the number of items. Ports without a name are left out, so an item's number
// need not match its index in sernode; nmcommit therefore stores the item's text and not its
// number.
int16_t buildserialmenu(PopupDesc* row)
{
    if (!row || !row->menu)
        return 0;
    if (sernodecount == 0)
        serialinit();
    deleteallmenuitems(row->menu);
    for (int32_t i = 0; i < sernodecount; i++)
        if (sernode[i].name[0])
            appendmenuitemtext(row->menu, sernode[i].name);
    return countmenuitems(row->menu);
}

// ---- The rules of the pop-ups ----

const TerminalRow terminals[9] = {{-1, 0}, {5, 0}, {6, 0}, {2, 0}, {0, 0}, {3, 0}, {4, 0}, {1, 0}, {1, 1}};

// Finds the menu row for a set of barred terminal types. The first type not barred gives the row
// as soon as a later type is found barred, or when it is type 6. With types 0, 1 and 3 to 6
// barred, type 2 is first, type 3 is barred, and the fourth row is returned. With nothing barred,
// or with all seven barred, the answer is row 1. Type 1 has two rows: 8 without the extended flag,
// 9 with it.
int16_t termpopupvalue(const uint8_t barred[7], uint16_t extended)
{
    int16_t first = -1;
    for (int16_t t = 0; t < 7; t++) {
        if (first < 0) {
            if (barred[t])
                continue;
            first = t;
            if (t < 6)
                continue;
        } else if (!barred[t]) {
            continue;
        }
        // A single type is offered: its row.
        for (int16_t n = 0; n < 9; n++)
            if (terminals[n].type == first && (first != 1 || terminals[n].colour == (extended ? 1 : 0)))
                return int16_t(n + 1);
        return int16_t(first + 1);
    }
    return 1;
}

// The way back from termpopupvalue: row 1 clears all seven flags, and every other row bars all
// types but its own. Item 4 leaves type 2 as the one offered. The two colour values change only
// for the type 1 rows, to 0 and 0 for item 8 and to 1 and 1 for item 9; other picks keep what was
// there. Items outside 1 to 9 change nothing.
void termpopuppick(int16_t item, uint8_t barred[7], uint16_t* basecolor, uint16_t* extended)
{
    if (item < 1 || item > 9)
        return;
    const TerminalRow& r = terminals[item - 1];
    for (int16_t t = 0; t < 7; t++)
        barred[t] = r.type == -1 ? 0 : uint8_t(t != r.type);
    if (r.type == 1) {
        *basecolor = r.colour;
        *extended = r.colour;
    }
}

// Item 1 stands for no key map, 2 for the plain IBM mode, 3 for 5250, 4 to 9 for key maps 1 to 6,
// and 10 for the alternative IBM mode. 5250 wins when the alternative flag is set too, and a key
// map number is ignored in IBM mode.
int16_t keyboardpopupvalue(const KeyboardFields& k)
{
    if (!k.ibm)
        return k.keymap ? int16_t(k.keymap + 3) : int16_t(1);
    if (k.k5250)
        return 3;
    return k.alt ? int16_t(10) : int16_t(2);
}

// Must stay the mirror of keyboardpopupvalue. Item 5 gives c = 4 and so key map 2, which maps back
// to 2 + 3 = 5; item 10 gives c = 9, the IBM mode with the alternative flag.
KeyboardFields keyboardpopuppick(int16_t item)
{
    KeyboardFields k;
    int16_t c = int16_t(item - 1);
    k.ibm = c == 1 || c == 2 || c == 9;
    k.k5250 = c == 2;
    k.alt = c == 9;
    k.keymap = c >= 3 && c <= 8 ? uint16_t(c - 2) : 0;
    return k;
}

// Returns 1 and sets *port for a number from 1 to 65535, 0 for a null or empty text, and -1 for
// anything else. *port is written only when the result is 1. Leading zeros are accepted, so "0080"
// gives 80, while "0" is refused.
int32_t parseportfield(const char* text, int32_t* port)
{
    if (!text || !*text)
        return 0;
    int32_t v = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
        // Testing after each digit also keeps v from overflowing on a long text: before the next
        // digit it is at most 65535, so it can reach no more than 655359.
        if (v > 65535)
            return -1;
    }
    if (v < 1)
        return -1;
    *port = v;
    return 1;
}

int32_t documentnameok(const char* name, size_t length)
{
    // ':' separates the parts of a path in our file names, so it may not name a leaf either.
    return name && leafnameok(name, length) && !std::memchr(name, ':', length) ? 1 : 0;
}

// ---- The dialog's globals ----

WindowPtr nmdptr;
// nmconntype is the kind chosen; ipaddrvis is the kind whose fields the dialog now shows, with
// 0xFFFF for none yet. During a switch they differ for a moment, and readhostfields and nmsettcp
// depend on ipaddrvis still naming the old kind.
uint16_t nmconntype, ipaddrvis = 0xFFFF;

namespace {

// Item numbers in dialog 4007, which must agree with its item list. The four kind buttons kShell
// to kSsh have to stay consecutive, because nmdialbutset treats them as one range, and an item
// above 45 would be dropped by the range test in namewindow.
enum : int16_t {
    kOK = 1,
    kCancel = 2,
    kHelp = 3,
    kName = 5,
    kShell = 6,
    kSerial = 7,
    kTelnet = 8,
    kSsh = 9,
    kStatus = 10,
    kHost = 11,
    kPort = 12,
    kTermName = 13,
    kUser = 15,
    kPassword = 17,
    kGlobalSocks = 18,
    kSerialPopup = 19,
    kAuthenticate = 20,
    kEncrypt = 21,
    kSshOptions = 22,
    kTermPopup = 24,
    kKeyPopup = 26,
    kTelnetOptions = 27,
    kKerberosName = 28,
    kForward = 29,
    kSsl = 31,
    kFrame = 33,
    kSocks = 38,
    kSocksHost = 39,
    kSocksUser = 41,
    kPasswordLabel = 44,
    kMacroPassword = 45,
};

// Writing through a volatile pointer keeps the compiler from dropping the zeroing of memory that
// is not read again, as with a local buffer about to go out of scope.
void wipe(void* p, size_t n)
{
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (size_t i = 0; i < n; i++)
        b[i] = 0;
}

std::string itemstring(WindowPtr d, int16_t item)
{
    Str255 t;
    getdialogitemtext(d, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// The text of a zero-terminated handle, bounded by the handle.
std::string zhandle(Handle h)
{
    // A missing or empty handle reads as empty text, so callers can compare texts without testing
    // the handle first.
    if (!h || gethandlesize(h) == 0 || !hptr(h))
        return "";
    const char* p = reinterpret_cast<const char*>(hptr(h));
    return std::string(p, strnlen(p, gethandlesize(h)));
}

// The text of a length-prefixed handle, bounded by the handle.
std::string phandle(Handle h)
{
    if (!h || gethandlesize(h) == 0 || !hptr(h))
        return "";
    const uint8_t* p = hptr(h);
    // The length byte is not believed beyond the handle's end: a handle of 6 bytes whose first
    // byte says 9 gives 5 characters.
    size_t n = std::min<size_t>(p[0], gethandlesize(h) - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// The size includes the terminator, so even an empty text makes a handle of one byte.
Handle newzhandle(const std::string& s)
{
    return newhandlefrom(s.c_str(), s.size() + 1);
}

// One length byte can count no more than 255 characters, so longer text is cut there.
Handle newphandle(const std::string& s)
{
    uint8_t p[256];
    size_t n = std::min<size_t>(s.size(), 255);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, s.data(), n);
    return newhandlefrom(p, n + 1);
}

// An equal text keeps the present handle. A null handle also reads as empty text, so it is tested
// separately and gets a handle of its own even when the new text is empty.
void replacezhandle(Handle* h, const std::string& s)
{
    if (zhandle(*h) == s && *h)
        return;
    disposehandle(*h);
    *h = newzhandle(s);
}

// Folds only the letters a to z; accented characters must match byte for byte. The name checks of
// nmcheck and nmcommit rest on it, so a change of letter case alone neither renames a document nor
// counts as a new name.
bool sameignoringcase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// A connection still on its way up counts as well, since its kind and socket are already in use.
bool isconnectedoropening(const SessionRecord* s)
{
    return s->connected || s->net.transportup || s->net.connecting || s->net.openpending;
}

void setenabled(WindowPtr d, std::initializer_list<int16_t> items, bool on)
{
    for (int16_t i : items)
        on ? onditem(d, i) : offditem(d, i);
}

// The row is an index into NM_Popup: 0 serial ports, 1 terminal types, 2 keyboard. A row whose
// control does not exist is skipped, which is why the pop-ups have to be made before nmsettcp sets
// their state.
void popuphilite(int row, bool on)
{
    if (NM_Popup[row].control)
        hilitecontrol(NM_Popup[row].control, on ? 0 : kControlInactive);
}

// A tip placed at the field that was hit, after the name field took the focus.
void nmtip(WindowPtr d, int16_t item, int16_t message)
{
    selectdialogitemtext(d, kName, 0, kTEMaxLength);
    Rect r;
    // The field's top left corner is in the dialog's coordinates and is converted, with the
    // dialog's port in force, to the screen position where the tip goes.
    getdialogitem(d, item, nullptr, nullptr, &r);
    Point p{r.top, r.left};
    pushport(getwindowport(d));
    localtoglobal(&p);
    popport();
    fillwindow(1100, generalmessage(message), 0, 0, 12, 30, p.h, p.v);
}

// The tip of a field that does not apply to the kind shown (0: it applies).
int16_t tipfor(uint16_t kind, bool serialapplies)
{
    // The host field passes true for serialapplies because it doubles as the dial string: for a
    // serial session it gives 0, where the port field gives message 198. Telnet and SSH fall to
    // the default and have no tip.
    switch (kind) {
    case kConnSerial:
        return serialapplies ? int16_t(0) : int16_t(198);
    case kConnEditOnly:
        return 248;
    case kConnShell:
        return 199;
    default:
        return 0;
    }
}

// Shows `text` in the status line while a name is looked up; puts the old text back.
struct StatusShown {
    WindowPtr d;
    std::string was;
    StatusShown(WindowPtr dialog, const char* text) : d(dialog), was(itemstring(dialog, kStatus))
    {
        setitemstring(d, kStatus, text);
        // Drawn at once, because the look-up that follows runs before the dialog's event loop gets
        // another turn.
        drawdialogitem(d, kStatus);
    }
    ~StatusShown()
    {
        // The dialog may have gone away during the look-up, so its item is touched only if the
        // window still exists.
        if (isdialogwindow(d))
            setitemstring(d, kStatus, was);
    }
};

// Names are looked up as the session will be once OK is done: its default
// port follows the kind and the SSL choice of the dialog.
struct KindForLookup {
    // The session's real kind and SSL flag are kept here and put back by the destructor, so every
    // return from nmcheck, failed look-ups included, leaves the session as it was.
    SessionRecord* s;
    uint16_t kind, ssl;
    KindForLookup(SessionRecord* session, uint16_t k, uint16_t usessl)
        : s(session), kind(session->kind), ssl(session->usessl)
    {
        s->kind = k;
        s->usessl = usessl;
    }
    ~KindForLookup()
    {
        s->kind = kind;
        s->usessl = ssl;
    }
};

// What the dialog works on until OK or Cancel.
struct Working {
    // One of these lives on the stack of namewindow for as long as the dialog runs. The password
    // slot is chosen by updatepasswordfield, which is handed the login and macro copies below.
    SessionRecord* s = nullptr;
    uint8_t barred[7] = {0};
    uint16_t basecolor = 0, extended = 0;
    uint16_t usessl = 0, usesocks = 0, globalsocks = 0, forward = 0;
    KeyboardFields keys;
    std::string host, port, dial;
    uint8_t login[256] = {0}, macro[256] = {0}; // copies of the two password slots
    uint8_t* slot = nullptr;
    int16_t serialpick = 0;   // the serial port item picked, 0 none
    uint16_t macrochosen = 0; // the user ticked the macro password
    ~Working()
    {
        // The password copies are zeroed however the dialog ends, so they do not linger on the
        // stack.
        wipe(login, sizeof login);
        wipe(macro, sizeof macro);
    }
};

// Points to the local Working of namewindow and is null outside it. Except for savepasswordedit,
// the helpers use it without a test, so they may run only while the dialog is open.
Working* working = nullptr;

void showpasswordfield()
{
    Working& w = *working;
    // The kind or the authentication choice decides the slot, unless the macro slot was chosen by hand.
    if (nmdptr)
        updatepasswordfield(nmdptr, w.login, w.macro, &w.slot, int16_t(nmconntype), int16_t(oauthenticate),
                            int16_t(w.macrochosen));
}

// Has to be called before showpasswordfield whenever the slot may change, because the typed text
// belongs to the slot shown until then. Without a change or a slot it does nothing.
void savepasswordedit()
{
    if (passwordchanged && working && working->slot)
        updatepassword(working->slot);
}

// The host, port and dial texts of the kind shown, from the fields.
void readhostfields(WindowPtr d)
{
    // Goes by the kind shown and not by the one newly chosen, since one field serves as both host
    // and dial string. For a shell or edit-only session nothing is read, so the texts kept earlier
    // survive a visit to those kinds.
    Working& w = *working;
    if (ipaddrvis == kConnTelnet || ipaddrvis == kConnSsh) {
        w.host = itemstring(d, kHost);
        w.port = itemstring(d, kPort);
    } else if (ipaddrvis == kConnSerial) {
        w.dial = itemstring(d, kHost);
    }
}

// Telnet and SSH share one host and port text, while serial has its own dial string, so switching
// back and forth brings each text back. The kinds without an address pass null, which leaves both
// fields empty.
void showkind(WindowPtr d, uint16_t kind)
{
    Working& w = *working;
    if (kind == kConnTelnet || kind == kConnSsh)
        nmsettcp(d, kind, w.host.c_str(), w.port.c_str());
    else if (kind == kConnSerial)
        nmsettcp(d, kind, w.dial.c_str(), "");
    else
        nmsettcp(d, kind, nullptr, nullptr);
}

// Switches the dialog to another kind, or leaves everything as it was when the kind is not allowed
// now.
void pickkind(WindowPtr d, uint16_t kind, int16_t radio)
{
    SessionRecord* s = working->s;
    if (kind == kConnShell && itemisdisabled(28, 3))
        return;
    // A session that is connected or opening keeps its kind. Kind 0 is compared as telnet, just as
    // nmloadworking shows it, so a click on the telnet button of such a session is not refused.
    if (isconnectedoropening(s) && (s->kind ? s->kind : uint16_t(kConnTelnet)) != kind) {
        error(generalmessage(243));
        return;
    }
    // Must come before showkind, which empties the fields and moves ipaddrvis on; later, the text
    // typed for the old kind would be gone.
    readhostfields(d);
    nmdialbutset(d, radio);
    nmconntype = kind;
    showkind(d, kind);
    selectdialogitemtext(d, kName, 0, kTEMaxLength);
    // The edit is stored in the old slot first, then the field is shown for the new kind.
    // nmconntype has to be set by now, since showpasswordfield passes it on.
    savepasswordedit();
    showpasswordfield();
}

// Shows the stored host of the source that the program-wide check box selects, replacing whatever
// was typed. nmcheck compares the field with the same source to see whether it was edited.
void showsockshost(WindowPtr d)
{
    Working& w = *working;
    setitemstring(d, kSocksHost, zhandle(w.globalsocks ? hsockshost : w.s->settings.sockshost));
}

// Stores 'SOCK' 0 in the settings file (program-wide) or in the session's document.
void storesockshost(SessionRecord* s, bool global, const std::string& text)
{
    uint8_t p[256];
    ctopstr(text.c_str(), p, sizeof p);
    // The handle is made and disposed of here whichever branch runs. A session not yet saved has
    // no document to write to, so for it nothing is stored by this call.
    Handle h = newhandlefrom(p, size_t(p[0]) + 1);
    if (!h)
        return;
    if (global) {
        // The settings file is left as it was found: closed again only if this call opened it.
        bool wasopen = setresfid != kResClosed;
        if (opensettings() == 0) {
            updateresource(h, fourcc("SOCK"), 0, "");
            if (!wasopen)
                closesettings();
        }
    } else if (!s->unsaved && reopenconfig(s, fsRdWrPerm, 0, 0) == 0) {
        updateresource(h, fourcc("SOCK"), 0, "");
        closeconfig(s, 0);
    }
    disposehandle(h);
}

// Whether the session has a document of its own that a new name renames (a
// new session has none; one kept in the settings file never renames that file).
bool hasowndocument(const SessionRecord* s)
{
    const SessionSettings& c = s->settings;
    if (s->unsaved || c.docname[0] == 0)
        return false;
    // The comparison covers the length byte and the text, and the volume and directory must match
    // too, so a document that merely has the same name as the settings file in another folder
    // still counts as the session's own.
    bool settingsfile = setfile && std::memcmp(c.docname, setfile, size_t(setfile[0]) + 1) == 0 &&
        s->docvref == setresvol && s->docdirid == setresdir;
    return !settingsfile;
}

// What nmcheck found out, for nmcommit to apply. An address is valid only when its done flag is
// set; the flags also tell nmcommit which parts of the session to leave alone.
struct Lookups {
    HostAddress target, proxy;
    bool hostdone = false, proxydone = false;
    bool rename = false;
    bool releasesocket = false;
    std::string name, hostspec, sockstext;
    bool sockschanged = false;
};

std::string cut(const std::string& s, size_t n)
{
    return s.size() > n ? s.substr(0, n) : s;
}

// OK, first half: every check and look-up, nothing changed.  0 stays in the dialog.
int32_t nmcheck(WindowPtr d, Lookups& L)
{
    Working& w = *working;
    SessionRecord* s = w.s;
    uint16_t kind = nmconntype;
    // A serial or edit-only session needs no socket. One in use by a connection stops OK; an idle
    // one is only marked here and released in nmcommit, because a later check may still fail.
    if (macipopen && (kind == kConnSerial || kind == kConnEditOnly) && s->net.socket >= 0) {
        if (isconnectedoropening(s)) {
            error(generalmessage(146));
            return 0;
        }
        L.releasesocket = true;
    }
    // At least one terminal type must remain, since nmcommit takes the first one not barred. A
    // pick in the pop-up bars six types at most, so this concerns a session that came in with all
    // seven barred.
    if (std::all_of(w.barred, w.barred + 7, [](uint8_t b) { return b != 0; })) {
        error(generalmessage(145));
        return 0;
    }
    L.name = itemstring(d, kName);
    if (L.name.empty()) {
        // A beep alone leaves the user guessing why OK did nothing.
        error("The session needs a name: type one in the Session name field");
        selectdialogitemtext(d, kName, 0, kTEMaxLength);
        return 0;
    }
    // The name as it will be stored (the stored form is cut short).
    Handle cutname = nullptr;
    // The typed name is put through the same routine that stores it, so the comparison, the
    // document name and the final session name all use one form.
    sethhostname(L.name.c_str(), &cutname, 1);
    L.name = phandle(cutname);
    disposehandle(cutname);
    // A rename is wanted only for a saved session with its own document, when the name differs by
    // more than letter case. An unsaved session just takes the new name.
    if (!s->unsaved && s->name && hasowndocument(s) && !sameignoringcase(L.name, phandle(s->name))) {
        if (!documentnameok(L.name.data(), L.name.size())) {
            char text[300];
            formatmessage(text, sizeof text,
                          "The name \xD2%s\xD3 cannot name a document: it may not hold \xD2/\xD3, "
                          "\xD2:\xD3 or control characters, nor be \xD2.\xD3 or \xD2..\xD3",
                          L.name.c_str(), 0);
            error(text);
            selectdialogitemtext(d, kName, 0, kTEMaxLength);
            return 0;
        }
        FileSpec other;
        makefsspec(s->docvref, s->docdirid, L.name.c_str(), &other);
        if (fsspecexists(other)) {
            char text[300];
            formatmessage(text, sizeof text, "A document named \xD2%s\xD3 is already there. Replace it?",
                          L.name.c_str(), 0);
            if (queryok(text, d) != 1)
                return 0;
        }
        L.rename = true;
    }
    if (kind == kConnTelnet || kind == kConnSsh) {
        int32_t port = 0;
        // This only checks the text; the number itself is not used, as the port goes into the host
        // text below. An empty field gives 0 and passes.
        if (parseportfield(itemstring(d, kPort).c_str(), &port) < 0) {
            error("The port must be a number from 1 to 65535, or empty for the usual port");
            selectdialogitemtext(d, kPort, 0, kTEMaxLength);
            return 0;
        }
    }
    KindForLookup as(s, kind, w.usessl);
    L.sockstext = itemstring(d, kSocksHost);
    // Compared with the source that showsockshost displayed. An emptied field counts as changed
    // but is not looked up; nmcommit then stores the empty text.
    L.sockschanged = L.sockstext != zhandle(w.globalsocks ? hsockshost : s->settings.sockshost);
    if (L.sockschanged && !L.sockstext.empty()) {
        StatusShown shown(d, prompttext(46));
        if (resolve_name(L.sockstext.c_str(), &L.proxy) != 0)
            return 0;
        L.proxydone = true;
    }
    if (kind == kConnTelnet || kind == kConnSsh) {
        // Host "mvs1" and port "992" become "mvs1:992", and an empty port leaves "mvs1:". The text
        // is kept in L, so the session stores exactly what was looked up.
        L.hostspec = itemstring(d, kHost) + ":" + itemstring(d, kPort);
        StatusShown shown(d, prompttext(46));
        if (resolve_name(L.hostspec.c_str(), &L.target) != 0)
            return 0;
        L.hostdone = true;
    }
    return 1;
}

// Closes the session's document when it is open, so it can move.
void closedocument(SessionRecord* s)
{
    // A reference, so the assignment at the end marks the session's own field closed. The value is
    // held unsigned and cast back before it is compared with the signed file numbers.
    uint16_t& ref = s->docresfile[0];
    if (ref == kClosedResFile)
        return;
    // The application's own resource file must stay open and is merely forgotten here. If the
    // document is the open settings file, setresfid is marked closed too, or it would go on naming
    // a closed file.
    if (int16_t(ref) != appresfid) {
        if (int16_t(ref) == setresfid)
            setresfid = kResClosed;
        closeresfile(int16_t(ref));
    }
    ref = kClosedResFile;
}

// OK, second half: the session takes the dialog's choices.  0 stays (the
// document could not be renamed; nothing has changed yet); 2 when the telnet
// option the modeless dialogs show changed, else 1.
int32_t nmcommit(WindowPtr d, Lookups& L)
{
    Working& w = *working;
    SessionRecord* s = w.s;
    // Renaming comes first because it is the one step that can send the user back to the dialog;
    // the settings are touched only after it has succeeded.
    if (L.rename) {
        FileSpec doc;
        char cname[64];
        ptocstr(s->settings.docname, cname, sizeof cname);
        makefsspec(s->docvref, s->docdirid, cname, &doc);
        // If the document is no longer on disk there is nothing to rename, and only the stored
        // name changes.
        if (fsspecexists(doc)) {
            closedocument(s);
            uint8_t newname[64];
            ctopstr(L.name.c_str(), newname, sizeof newname);
            if (OSErr err = renamefile(doc, newname); err != noErr) {
                errornumber("The document could not be renamed", err);
                return 0;
            }
        }
        ctopstr(L.name.c_str(), s->settings.docname, sizeof s->settings.docname);
    }
    if (L.releasesocket) {
        tcp_release(s);
        tcpmemoryreclaim(s);
    }
    setconfchanged(s, 1);
    SessionSettings& c = s->settings;
    std::memcpy(c.termtypesbarred, w.barred, 7);
    c.ibm_basecolor = w.basecolor;
    c.ibm_extended = w.extended;

    if (L.rename || s->unsaved || !s->name || phandle(s->name).empty() || !sameignoringcase(L.name, phandle(s->name))) {
        sethhostname(L.name.c_str(), &s->name, 1);
        // Copies the length byte and the text, bounded by both the handle and the fixed field.
        if (s->name)
            std::memcpy(s->namecopy, hptr(s->name), std::min<size_t>(gethandlesize(s->name), sizeof s->namecopy));
        setappfilename();
    }
    if (s->termwindow && s->name) {
        setwindowtitle(s, hptr(s->name));
        windmenutitle(s->termwindow);
    }

    // Several choices are kept twice, in the live session and in its settings, and both must be
    // written or the running session and its saved form would disagree.
    s->kind = nmconntype;
    c.oconntype = nmconntype;
    s->usessl = c.usessl = w.usessl;
    c.globalsocks = w.globalsocks;
    c.usesocks = w.usesocks;
    // Compared before the next line overwrites the old value; the result tells namewindow whether
    // the modeless dialogs need an update.
    bool forcechanged = c.forceconn != oforceconn;
    c.forceconn = oforceconn;
    c.oauthenticate = oauthenticate;
    c.oencrypt = oencrypt;
    c.forwardcredentials = w.forward;
    s->ibm_keymode = c.ibm_keymode = w.keys.ibm;
    c.ibm5250keymode = w.keys.k5250;
    c.ibmaltkeymode = s->term.keys.ibmaltkeymode = w.keys.alt;
    s->term.keys.pfmapnumber = w.keys.keymap;

    // Without a pick in this dialog the port name stays as it is. The item's text is stored with
    // its length byte, the form in which nmshowpopups later looks it up in the menu.
    if (w.serialpick > 0 && NM_Popup[0].menu) {
        Str255 t;
        getmenuitemtext(NM_Popup[0].menu, w.serialpick, t);
        disposehandle(s->net.serial.portname);
        s->net.serial.portname = newhandlefrom(t, size_t(t[0]) + 1);
    }

    // The first type not barred becomes the session's terminal type: with only type 2 offered,
    // first ends at 2. nmcheck has made sure that there is one, so first stays below 7.
    int16_t first = 0;
    while (first < 7 && w.barred[first])
        first++;
    if (first != c.savedtermtype) {
        c.termtype = c.savedtermtype = first;
        if (s->termwindow) {
            // gettermtype takes no arguments, so the session and its window are made current for
            // it first. None of this runs when the type is unchanged, so an open window is not
            // disturbed.
            SessionScope in(s);
            setportwindow(s->termwindow);
            gettermtype();
        }
    }

    // Cut to one byte less than the field and then copied over zeros, so the stored name is
    // terminated and leaves no tail of a longer old one.
    std::string user = cut(itemstring(d, kUser), sizeof c.username - 1);
    std::memset(c.username, 0, sizeof c.username);
    std::memcpy(c.username, user.data(), user.size());

    // Text typed since the last switch is still outside the slots, so it has to be stored before
    // they are copied to the session.
    savepasswordedit();
    std::memcpy(c.autologinpassword, w.login, sizeof c.autologinpassword);
    std::memcpy(c.macropassword, w.macro, sizeof c.macropassword);

    replacezhandle(&c.kerberosname, itemstring(d, kKerberosName));
    replacezhandle(&c.termtypestring, itemstring(d, kTermName));

    if (L.sockschanged) {
        // Either the program-wide host or the session's own is replaced, and the same choice
        // decides which file storesockshost writes.
        Handle& source = w.globalsocks ? hsockshost : c.sockshost;
        replacezhandle(&source, L.sockstext);
        storesockshost(s, w.globalsocks != 0, L.sockstext);
    }
    if (L.proxydone)
        s->net.proxy = L.proxy;
    replacezhandle(&c.socksuser, itemstring(d, kSocksUser));

    if (nmconntype == kConnSerial) {
        std::string dial = itemstring(d, kHost);
        // A missing handle is made even when the dial string is empty, because phandle reads both
        // alike.
        if (phandle(s->net.serial.modemstring) != dial || !s->net.serial.modemstring) {
            disposehandle(s->net.serial.modemstring);
            s->net.serial.modemstring = newphandle(dial);
        }
    }
    // The host text and its address change together. The other kinds set no hostdone, so a session
    // switched to serial or shell keeps its former host.
    if (L.hostdone) {
        disposehandle(s->hostspec);
        s->hostspec = newzhandle(L.hostspec);
        s->net.target = L.target;
    }
    if (nmconntype == kConnSsh && s->unsaved)
        c.protocol = 2;
    // Saved last, so that the renamed document receives all the values set above.
    if (L.rename)
        saveconfig(s, fourcc("3278"), 0);
    return forcechanged ? 2 : 1;
}

// Closes the dialog: its pop-up controls, the password in clear, then the modal pattern.
void nmclose(Modal& modal)
{
    // The first three rows belong to this dialog. Their controls are disposed of while its window
    // still exists, before modalend.
    for (int row = 0; row < 3; row++)
        PopupCleanup(&NM_Popup[row]);
    // namewindow refuses to open while this is set, so clearing it is what allows the dialog to be
    // opened again.
    nmdptr = nullptr;
    clearpasswordstore();
    modalend(modal);
}

} // namespace

void nmdialbutset(WindowPtr d, int16_t item)
{
    SetRadioButton(d, kShell, kSsh, item);
}

// Lays the dialog out for a kind: empties both address fields, switches items on or off and fills
// in the texts given. A null text leaves its field empty. What needs changing is worked out from
// the kind shown before.
void nmsettcp(WindowPtr d, uint16_t kind, const char* host, const char* port)
{
    // Choosing the kind already shown leaves the text typed so far alone. To force a full layout,
    // set ipaddrvis to 0xFFFF first, as nmshowconnection does.
    if (kind == ipaddrvis)
        return;
    uint16_t before = ipaddrvis;
    static const uint8_t empty[1] = {0};
    setdialogitemtext(d, kHost, empty);
    setdialogitemtext(d, kPort, empty);
    auto put = [d](int16_t item, const char* text) {
        if (text)
            setitemstring(d, item, text);
    };
    // With no kind shown yet nothing is known about the items' state, so each branch then sets
    // them as if the kind had just been left.
    bool nonebefore = before == 0xFFFF;
    if (kind == kConnTelnet) {
        setenabled(d, {kGlobalSocks, kSocks, kSsl, kAuthenticate, kEncrypt, kForward, kTelnetOptions}, true);
        setenabled(d, {kSshOptions}, false);
        put(kHost, host);
        put(kPort, port);
    } else if (kind == kConnSsh) {
        setenabled(d, {kGlobalSocks, kSshOptions, kSocks}, true);
        setenabled(d, {kSsl, kAuthenticate, kEncrypt, kForward, kTelnetOptions}, false);
        put(kHost, host);
        put(kPort, port);
    } else if (kind == kConnSerial || kind == kConnEditOnly || kind == kConnShell) {
        // Moving between serial, edit-only and shell finds these items already off, so they are
        // switched off only when coming from telnet, from SSH or from no kind.
        if (before == kConnTelnet || before == kConnSsh || nonebefore)
            setenabled(d, {kSsl, kSocks, kGlobalSocks, kAuthenticate, kEncrypt, kForward, kSshOptions, kTelnetOptions},
                       false);
        if (kind == kConnSerial) {
            popuphilite(0, true);
            put(kHost, host);
            setenabled(d, {kSocks}, false);
        }
    }
    if ((before == kConnSerial || nonebefore) && kind != kConnSerial)
        popuphilite(0, false);
    if (kind == kConnEditOnly) {
        if (getdialogkeyboardfocus(d) != kName)
            selectdialogitemtext(d, kName, 0, kTEMaxLength);
        popuphilite(1, false);
        popuphilite(2, false);
    } else if (before == kConnEditOnly || nonebefore) {
        // The terminal and keyboard pop-ups are off for edit-only sessions alone, so they are
        // switched on again only when leaving that kind or at the first layout.
        popuphilite(1, true);
        popuphilite(2, true);
    }
    if (kind == kConnShell) {
        selectdialogitemtext(d, kName, 0, kTEMaxLength);
        put(kHost, host);
    }
    // Set last: the tests above need the old kind, and from here on readhostfields reads the
    // fields as the new one.
    ipaddrvis = kind;
}

// Sees each event before the dialog does and returns 1 when it has dealt with it. It handles Tab
// for the kinds with fewer fields, then lends the password globals to passwordfilter_proc.
int32_t nmwindowfilter_proc(WindowPtr d, EventRecord* ev, int16_t* item)
{
    *item = 0;
    bool key = ev->what == keyDown || ev->what == autoKey;
    uint8_t c = uint8_t(ev->message & charCodeMask);
    int16_t focus = getdialogkeyboardfocus(d);
    if (key && c == '\t' && !(ev->modifiers & cmdKey)) {
        // The field to jump to, with 0 for none. A serial session goes from the dial string
        // straight to the user name, past the port and terminal name, and from the password back
        // to the session name.
        int16_t to = 0;
        uint16_t kind = ipaddrvis;
        if (kind == kConnEditOnly)
            to = kName;
        else if (kind == kConnSerial)
            to = focus == kHost ? kUser : focus == kPassword ? kName : 0;
        else if (kind == kConnShell)
            to = focus == kName ? kTermName : focus == kPassword ? kName : 0;
        if (to) {
            selectdialogitemtext(d, to, 0, kTEMaxLength);
            return 1;
        }
        if (kind != kConnTelnet && kind != kConnSsh) {
            sysbeep(5);
            return 1;
        }
    }
    if (key && c != '\t' && !(ev->modifiers & cmdKey) && (focus == kUser || focus == kPassword))
        onditem(d, kCancel);
    // The password field edits pwstore; the field itself only ever holds bullets.
    bool inpassword = focus == kPassword;
    // A copy from before the key is handled, compared afterwards to see whether the password
    // really changed. The count is compared as well as the bytes.
    char before[256];
    int16_t beforecount = pwcount;
    std::memcpy(before, pwstore, sizeof before);
    // The filter works through these globals. They point at the password store only while that
    // field has the focus, and are cleared again below so that no other use of the filter edits
    // this store.
    alfilterpassword = inpassword;
    passworddest = inpassword ? pwstore : nullptr;
    passwordcount = pwcount;
    passwordpos = pwpos;
    passwordcapacity = int16_t(kMaxStoredPassword);
    int32_t taken = passwordfilter_proc(d, ev, item);
    if (inpassword) {
        pwcount = passwordcount;
        pwpos = passwordpos;
        if (pwcount != beforecount || std::memcmp(before, pwstore, sizeof before) != 0)
            passwordchanged = 1;
    }
    // The copy holds the password text, so it is cleared before the function returns.
    wipe(before, sizeof before);
    alfilterpassword = 0;
    passworddest = nullptr;
    passwordcount = passwordpos = 0;
    if (taken)
        return 1;
    if (modaldialog)
        bkrd_service(1);
    return 0;
}

namespace {

// The dialog's working copies start from the session as it is.
void nmloadworking(Working& w, SessionRecord* s)
{
    w.s = s;
    SessionSettings& c = s->settings;
    std::memcpy(w.barred, c.termtypesbarred, 7);
    w.basecolor = c.ibm_basecolor;
    w.extended = c.ibm_extended;
    nmconntype = s->kind == kConnNone ? uint16_t(kConnTelnet) : s->kind; // kind 0 is taken as telnet
    w.usessl = s->usessl;
    w.usesocks = c.usesocks;
    w.globalsocks = c.globalsocks;
    // These three stay in globals and not in Working because the telnet options dialog works on
    // them too; after it, the check boxes are set again from them. oauthenticate must be loaded
    // before showpasswordfield uses it.
    oforceconn = c.forceconn;
    oauthenticate = c.oauthenticate;
    oencrypt = c.oencrypt;
    w.forward = c.forwardcredentials;
    w.keys.ibm = s->ibm_keymode;
    w.keys.k5250 = c.ibm5250keymode;
    w.keys.alt = c.ibmaltkeymode;
    w.keys.keymap = s->term.keys.pfmapnumber;
    // This copies the full size of the working slot, while nmcommit copies back the size of the
    // session's field, so both must have the same size of 256 bytes.
    std::memcpy(w.login, c.autologinpassword, sizeof w.login);
    std::memcpy(w.macro, c.macropassword, sizeof w.macro);
}

// The text fields and the check boxes.
void nmshowfields(WindowPtr d, const Working& w, SessionRecord* s)
{
    SessionSettings& c = s->settings;
    setdialogitemlimit(d, kName, 31);
    // Leaves room for a colon and five port digits, 1 + 5 = 6, since nmcheck joins host and port
    // into one text.
    setdialogitemlimit(d, kHost, kMaxHostSpec - 6);
    setdialogitemlimit(d, kPort, 5);
    setdialogitemdigits(d, kPort, true);
    setdialogitemlimit(d, kUser, int32_t(sizeof c.username - 1));
    setdialogitemlimit(d, kPassword, int32_t(kMaxStoredPassword));
    setitemstring(d, kName, phandle(s->name));
    setitemstring(d, kTermName, zhandle(c.termtypestring));
    // The stored name is read only up to the field's size, so one that fills it without a
    // terminator is not overrun.
    setitemstring(d, kUser, std::string(c.username, strnlen(c.username, sizeof c.username)));
    // Cleared before the field is first shown, so that opening the dialog does not count as an
    // edit for savepasswordedit.
    passwordchanged = 0;
    passwordtype = 0;
    showpasswordfield();
    setitemstring(d, kKerberosName, zhandle(c.kerberosname));
    SetCheck(d, kSsl, int16_t(w.usessl));
    SetCheck(d, kSocks, int16_t(w.usesocks));
    SetCheck(d, kGlobalSocks, int16_t(w.globalsocks));
    SetCheck(d, kAuthenticate, oauthenticate);
    SetCheck(d, kEncrypt, oencrypt);
    SetCheck(d, kForward, int16_t(w.forward));
    showsockshost(d);
    setitemstring(d, kSocksUser, zhandle(c.socksuser));
    selectdialogitemtext(d, kName, 0, kTEMaxLength);
}

// The serial port, terminal type and keyboard pop-ups.
void nmshowpopups(WindowPtr d, const Working& w, SessionRecord* s)
{
    for (int row = 0; row < 3; row++) {
        PopupInit(d, &NM_Popup[row]);
        setdialoguseritem(d, int16_t(NM_Popup[row].item), DrawPopUp_proc);
    }
    // The saved port is found by its name in the menu just filled. Without a stored name or a
    // control the first item is taken.
    NM_Popup[0].value = s->net.serial.portname && NM_Popup[0].control
        ? popupentryvalue(NM_Popup[0].control, hptr(s->net.serial.portname))
        : int16_t(1);
    NM_Popup[1].value = termpopupvalue(w.barred, w.extended);
    NM_Popup[2].value = keyboardpopupvalue(w.keys);
    for (int row = 0; row < 3; row++)
        if (NM_Popup[row].control) {
            // The control is still hidden here, so it first appears with the right choice.
            setcontrolvalue(NM_Popup[row].control, NM_Popup[row].value);
            showcontrol(NM_Popup[row].control);
        }
    setdialoguseritem(d, kFrame, DrawUserFrame_proc);
}

// The connection kind's radio buttons and the host, port or dial string they show.
void nmshowconnection(WindowPtr d, Working& w, SessionRecord* s)
{
    // The stored text is split back into the two fields. A port of 0 leaves the port field empty,
    // which means the usual port.
    if (s->hostspec) {
        char host[256];
        int32_t port = 0, number = 0;
        std::string text = zhandle(s->hostspec);
        parse_hlasthost(text.c_str(), host, sizeof host, &port, &number);
        w.host = host;
        if (port != 0)
            w.port = std::to_string(port);
    }
    w.dial = phandle(s->net.serial.modemstring);

    // The same test makes pickkind ignore the shell, so the button and the rule agree.
    if (itemisdisabled(28, 3))
        offditem(d, kShell);
    // Indexed by the connection kind, so its order must follow the kConn values. A 0 entry has no
    // radio button, and a kind outside the table selects none.
    static const int16_t radios[6] = {0, kTelnet, kSsh, kSerial, 0, kShell};
    if (nmconntype < 6 && radios[nmconntype])
        nmdialbutset(d, radios[nmconntype]);
    // The global still holds the kind from the last time the dialog was open; without this reset
    // nmsettcp could return early and leave the new dialog's fields blank.
    ipaddrvis = 0xFFFF;
    showkind(d, nmconntype);
}

// A click in the kind, address, terminal and keyboard part; false when the item is not there.
bool nmconnectionitem(WindowPtr d, Working& w, int16_t item, uint16_t kind)
{
    int16_t choice = 0;
    switch (item) {
    case kShell:
        pickkind(d, kConnShell, kShell);
        break;
    case kSerial:
        pickkind(d, kConnSerial, kSerial);
        break;
    case kTelnet:
        pickkind(d, kConnTelnet, kTelnet);
        break;
    case kSsh:
        pickkind(d, kConnSsh, kSsh);
        break;
    case kHost:
    case kPort:
        if (int16_t tip = tipfor(kind, item == kHost))
            nmtip(d, item, tip);
        break;
    case kTermName:
        if (kind == kConnSerial || kind == kConnEditOnly)
            nmtip(d, item, kind == kConnSerial ? 198 : 248);
        break;
    case kSerialPopup:
        // The choice counts from 0 and the menu from 1, so 1 is added: choice 2 is stored as item
        // 3, and 0 remains free to mean that nothing was picked.
        if (kind == kConnSerial && PopupMousedown(d, item, &choice))
            w.serialpick = int16_t(choice + 1);
        break;
    case kTermPopup:
        if (kind != kConnEditOnly && PopupMousedown(d, item, &choice))
            termpopuppick(int16_t(choice + 1), w.barred, &w.basecolor, &w.extended);
        break;
    case kKeyPopup:
        if (kind != kConnEditOnly && PopupMousedown(d, item, &choice))
            w.keys = keyboardpopuppick(int16_t(choice + 1));
        break;
    default:
        // Tells namewindow to offer the item to nmsecurityitem.
        return false;
    }
    return true;
}

void nmtoggle(WindowPtr d, int16_t item, uint16_t& value)
{
    value = !value;
    SetCheck(d, item, int16_t(value));
}

// A click in the login, security and SOCKS part.
void nmsecurityitem(WindowPtr d, Working& w, int16_t item, uint16_t kind)
{
    Str255 name;
    switch (item) {
    case kGlobalSocks:
        nmtoggle(d, kGlobalSocks, w.globalsocks);
        showsockshost(d);
        break;
    case kAuthenticate:
        oauthenticate = !oauthenticate;
        SetCheck(d, kAuthenticate, oauthenticate);
        savepasswordedit();
        showpasswordfield();
        break;
    case kEncrypt:
        oencrypt = !oencrypt;
        SetCheck(d, kEncrypt, oencrypt);
        break;
    case kSshOptions:
        // Both option dialogs get the name as it stands in the field, which may differ from the
        // session's stored name.
        getdialogitemtext(d, kName, name);
        sshconfig(name);
        break;
    case kTelnetOptions:
        getdialogitemtext(d, kName, name);
        if (telnetconfig(name) == 0) {
            SetCheck(d, kAuthenticate, oauthenticate);
            SetCheck(d, kEncrypt, oencrypt);
        }
        break;
    case kKerberosName:
    case kSocksHost:
    case kSocksUser:
        // The SOCKS fields apply to telnet and SSH, the Kerberos name to telnet alone. For other
        // kinds a tip is shown where there is one, and the focus returns to the name.
        if (kind != kConnTelnet && !(kind == kConnSsh && item != kKerberosName)) {
            if (int16_t tip = tipfor(kind, false))
                nmtip(d, item, tip);
            if (item == kSocksUser && kind == kConnEditOnly)
                error(generalmessage(248));
            selectdialogitemtext(d, kName, 0, kTEMaxLength);
        }
        break;
    case kForward:
        nmtoggle(d, kForward, w.forward);
        break;
    case kSsl:
        nmtoggle(d, kSsl, w.usessl);
        break;
    case kSocks:
        nmtoggle(d, kSocks, w.usesocks);
        break;
    case kMacroPassword:
        savepasswordedit();
        // Flips the type now shown and not the earlier hand choice, because the kind or the
        // authentication setting may have selected the slot. The edit is stored before the switch.
        w.macrochosen = passwordtype ? 0 : 1;
        showpasswordfield();
        break;
    default:
        break;
    }
}

} // namespace

// Runs the dialog for the current session and returns 0 after a successful OK, or -1 when it was
// cancelled or could not open. Its parameter is not used.
int32_t namewindow(int16_t)
{
    if (chkbackground() == 1)
        return -1;
    SessionRecord* s = emdp;
    // One dialog at a time: its pop-up rows, password store and chosen kind are globals that two
    // dialogs would overwrite for each other.
    if (!s || nmdptr)
        return -1;
    Modal modal;
    if (!modalbegin(modal, 4007, nullptr))
        return -1;
    WindowPtr d = nmdptr = modal.d;
    setdialogcancelitem(d, kCancel);
    hilitemenu(0);
    setwrefcon(d, const_cast<HelpRecord*>(&namewindowhelp));

    Working w;
    // Set before the fields are filled, because showpasswordfield and showsockshost already read
    // through it.
    working = &w;
    nmloadworking(w, s);
    nmshowfields(d, w, s);
    // The pop-ups come before the connection part: nmsettcp turns them on or off, and popuphilite
    // skips a control that does not exist yet.
    nmshowpopups(d, w, s);
    nmshowconnection(d, w, s);
    // The fields paste from the system clipboard: our own copied text goes there
    // first, but only when it is newer (forcing it would drop another program's text).
    tetoscrap(0);
    drawdialog(d);

    int32_t result = -1;
    bool forcechanged = false;
    for (;;) {
        int16_t item = 0;
        runmodaldialog(nmwindowfilter_proc, &item);
        // Also ends the loop when the window has been closed from elsewhere; the result stays -1,
        // as for Cancel.
        if (item < 0 || !isdialogwindow(d))
            break;
        if (item < 1 || item > 45 || wantshelp(d, item))
            continue;
        if (item == kOK) {
            // New for every OK, so nothing from an attempt that failed is carried into the next.
            Lookups L;
            // The dialog can go away during a look-up. nmcommit reads the fields again, so it must
            // not run without the window.
            if (!nmcheck(d, L) || !isdialogwindow(d))
                continue;
            int32_t done = nmcommit(d, L);
            if (done == 0)
                continue;
            forcechanged = done == 2;
            result = 0;
            break;
        }
        if (item == kCancel)
            break;
        if (item == kHelp)
            helpdialog(namewindowhelp.title, nullptr, nullptr, namewindowhelp.textid, d, nullptr);
        else if (!nmconnectionitem(d, w, item, ipaddrvis))
            nmsecurityitem(d, w, item, ipaddrvis);
    }
    // Cleared before w goes out of scope, so that no dangling pointer stays behind.
    working = nullptr;
    nmclose(modal);
    // Done after the modal dialog is closed, and only when the setting that the modeless dialogs
    // show has changed.
    if (forcechanged)
        mdialogsupdate();
    return result;
}
