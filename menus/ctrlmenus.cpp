// The Control, Macros and Telnet menus of the current session: the program
// lock, the session's beep sound, recording, macro listings, the key-macro
// editor on the special macros and the menu macros, and the telnet modes and
// the addresses and host name typed into the session.
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/fonts.h"
#include "config/passwords.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/loopstate.h"
#include "net/resolve.h"
#include "config/globalconfig.h"
#include "textwin/textwin.h"
#include "core/session.h"
#include "net/socket.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/menus.h"
#include "platform/resources.h"
#include "platform/soundio.h"
#include "telnet/telnet.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"
#include "terminal/scrollback.h"
#include "transfer/filemap.h"

#include <cstdio>
#include <cstring>

namespace {

// The special macros of the Macros menu: item, resource, editor title.
struct SpecialMacro {
    // Matched by both specialfor and slotof, so a new row in the table also needs a case in
    // slotof.
    int16_t item;
    ResType type;
    int16_t id;
    // Number of the general message that becomes the editor window's title.
    int16_t title;
};
constexpr SpecialMacro specials[] = {
    {7, fourcc("CONN"), 3, 67},  {10, fourcc("CLIK"), 1, 65}, {11, fourcc("CLIK"), 0, 66},
    {12, fourcc("CONN"), 0, 63}, {13, fourcc("CONN"), 1, 64},
};

// Null is a normal answer here: menumacro then goes on to test whether the item is one of the
// appended menu macros.
const SpecialMacro* specialfor(int16_t item)
{
    for (const SpecialMacro& m : specials)
        if (m.item == item)
            return &m;
    return nullptr;
}

// Gives the address of the handle, not the handle itself, so that setmacrogen can free the old
// macro and put a new one in its place.
Handle* slotof(const SpecialMacro& m, SessionRecord* s)
{
    // Item 7 is tested before the session because its macro is global; it can be edited with no
    // valid session, while the other four live in the session record.
    if (m.item == 7)
        return &modemmacroh;
    if (invalidconn(s))
        return nullptr;
    switch (m.item) {
    case 10:
        return &s->clickmacro;
    case 11:
        return &s->dblclickmacro;
    case 12:
        return &s->connectmacro;
    case 13:
        return &s->closemacro;
    default:
        return nullptr;
    }
}

// Builds a Pascal string: a length byte, then the text without its null. The length byte holds 255
// at most, so longer text is cut there and out needs room for 256 bytes.
void ctrlpstring(const char* c, uint8_t* out)
{
    size_t n = std::min<size_t>(std::strlen(c), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, c, n);
}

void windowtitleof(SessionRecord* s, uint8_t* out)
{
    // An edit-only session shows its text window and not a terminal window, so the title comes
    // from that one.
    getwindowtitle(s->kind == kConnEditOnly ? s->textwindow : s->termwindow, out);
}

} // namespace

namespace {

void removebeep(SessionRecord* s)
{
    // The settings file must open before anything is freed; on failure the session keeps its sound
    // and the menu item stays as it was.
    if (reopenconfig(s, 3, 0, 0) != 0)
        return;
    disposehandle(s->settings.beepsound);
    s->settings.beepsound = nullptr;
    Handle h = get1resource(fourcc("snd "), 0);
    if (h) {
        removeresource(h);
        if (reserror() != noErr)
            error(generalmessage(242));
        disposehandle(h);
    }
    // Nothing is left to remove, so the item that led here goes off; menuctrl turns it on again
    // after the next recording.
    disableitem(4, 4);
    closeconfig(s, 0);
}

} // namespace

Handle recordbeepsound()
{
    Point where{50, 50};
    centerpoint(&where);
    // The old value is put back afterwards instead of 0, so a modal state that was already on
    // outlives the recording.
    uint16_t was = modaldialog;
    modaldialog = 1; // the background passes take no user input meanwhile
    Handle sound = sndrecord(
        where, [](void*) { MyNavCallBack(); }, nullptr);
    modaldialog = was;
    return sound;
}

// Called with the editor's result for a special macro. The slot gets its own copy of the edited
// text, and the edited handle itself is neither kept nor freed here.
void setmacrogen(MacroEdited* r)
{
    if (!r)
        return;
    Handle* slot = static_cast<Handle*>(r->target);
    Handle edited = r->macro;
    if (!slot)
        return;
    // The slot is cleared as soon as its handle is freed. An empty edit, or a failed allocation
    // below, then leaves a null slot, meaning no macro, instead of a pointer to freed memory.
    disposehandle(*slot);
    *slot = nullptr;
    if (edited && gethandlesize(edited) > 0) {
        *slot = newhandle(gethandlesize(edited));
        if (*slot)
            std::memcpy(hptr(*slot), hptr(edited), gethandlesize(edited));
    }
}

// Menu macros have no slot to fill: menumacro passes null for it, and the menu is simply read
// again from the resources.
void setmacromenu(MacroEdited*)
{
    rebuildmacromenu();
}

void execmenumacro(int16_t item)
{
    if (!menu[5] || opensettings() != 0)
        return;
    Str255 name;
    // The item's text is the name of its resource, so the lookup goes by name and does not depend
    // on the item's position.
    getmenuitemtext(menu[5], item, name);
    if (Handle h = get1namedresource(fourcc("MACM"), name)) {
        postmacro(h);
        releaseresource(h);
    }
    closesettings();
}

void sendhostname()
{
    SessionRecord* s = emdp;
    // Tested from the outside in: the handle, the block it points to, then the first character. An
    // empty host text therefore sends nothing.
    if (!macipopen || invalidconn(s) || !s->hostspec || !hptr(s->hostspec) || !hptr(s->hostspec)[0])
        return;
    // Leaves the scrollback view for the live screen before the name is typed.
    if (s->scrollbackview)
        emgotoline(scrollbacklines(s));
    char host[256];
    int32_t port = 0, number = 0;
    // The stored text can carry more than the host, so it is parsed and only the host part is
    // typed; port and number are discarded.
    if (parse_hlasthost(reinterpret_cast<const char*>(hptr(s->hostspec)), host, sizeof host, &port, &number) != 0)
        return;
    typeaskeys(reinterpret_cast<const uint8_t*>(host), std::strlen(host));
}

void menuctrl(int16_t item)
{
    SessionRecord* s = emdp;
    switch (item) {
    case 1:
        // One item serves both ways. When locked it only asks for the password check; when
        // unlocked, the lock is set only after querympw5 succeeds.
        if (quorlocked) {
            checkmpw5();
        } else if (querympw5()) {
            quorlocked = 1;
            if (mpw5global)
                shieldscreen(1);
        }
        break;
    case 2:
        // With Shift held this item does nothing.
        if (!(myEvent.modifiers & shiftKey))
            openICpreferences();
        break;
    case 3:
        if (invalidconn(s))
            break;
        if (Handle sound = recordbeepsound()) {
            savebeepresource(sound);
            // Tested after the save, so the remove item comes on only if the session really ended
            // up with a sound.
            if (s->settings.beepsound)
                enableitem(4, 4);
        }
        break;
    case 4:
        if (!invalidconn(s))
            removebeep(s);
        break;
    default:
        break;
    }
}

// Fixed items are handled in the switch, the special macros through their table, and items above
// 16 as the user's own menu macros.
void menumacro(int16_t item)
{
    SessionRecord* s = emdp;
    uint16_t mods = myEvent.modifiers;
    bool shift = mods & shiftKey, option = mods & optionKey;
    switch (item) {
    case 1:
        if (invalidconn(s))
            return;
        s->menustate.recordnopause = shift ? 1 : 0;
        putaction('R', 'B');
        return;
    case 2:
        // docommand records a menu pick before carrying it out, so the pick that ends the
        // recording is already in the macro and has to be taken out first.
        unrecordtoken();
        putaction('R', 'E');
        return;
    case 3: {
        if (invalidconn(s))
            return;
        Str255 title;
        windowtitleof(s, title);
        // Shift is tested first, so Shift and Option together open the font window.
        if (shift)
            textfontwindow();
        else if (option)
            CSVwindow(title, s);
        else
            macrowindow(title, s, 0);
        return;
    }
    case 4:
        if (invalidconn(s))
            return;
        // The setting is switched before the check mark is drawn from it.
        togglemacros();
        setconfchanged(s, 1);
        if (menu[5])
            checkmenuitem(menu[5], 4, s->settings.usekeymacros != 0);
        return;
    case 5: {
        // Without a valid key session the editor works on the global key macros: a null session
        // and a flag of 1.
        bool global = invalidconn(keydp);
        setkeymacro(0, 0, nullptr, nullptr, global ? nullptr : keydp, int16_t(global));
        return;
    }
    case 6:
        setlaunchmacro();
        return;
    case 9:
        if (querynewconf(1) != 0)
            return;
        addmacrobutton();
        return;
    case 15: {
        // The settings file is open only long enough to find an unused resource id; it is closed
        // again before the editor appears.
        if (opensettings() != 0)
            return;
        int16_t id = uniqueid(fourcc("MACM"));
        closesettings();
        Str255 title;
        ctrlpstring(untitledstr(), title);
        ModelessDialogRecord* r = setkeymacro(fourcc("MACM"), id, title, setmacromenu, nullptr, 1);
        if (r)
            setkeymacrosetitem(1111, r);
        return;
    }
    case 8:
    case 14:
        return;
    default:
        break;
    }
    if (const SpecialMacro* m = specialfor(item)) {
        if (item != 7 && querynewconf(1) != 0)
            return;
        Handle* slot = slotof(*m, s);
        if (!slot)
            return;
        Str255 title;
        ctrlpstring(generalmessage(m->title), title);
        setkeymacro(m->type, m->id, title, setmacrogen, slot, int16_t(item == 7));
        return;
    }
    // Items above 16 are the ones buildmacromenu appended. A key event or the Command key opens
    // the macro in the editor; any other pick runs it.
    if (item > 16 && menu[5]) {
        if (myEvent.what == keyDown || (mods & cmdKey)) {
            Str255 name;
            getmenuitemtext(menu[5], item, name);
            if (opensettings() != 0)
                return;
            Handle h = get1namedresource(fourcc("MACM"), name);
            // The id is read and the resource released in one call, so from here on h only tells
            // whether the macro was found.
            int16_t id = h ? releasedresid(h, nullptr) : 0;
            closesettings();
            if (h)
                setkeymacro(fourcc("MACM"), id, name, setmacromenu, nullptr, 1);
        } else {
            execmenumacro(item);
        }
    }
}

void menunetwork(int16_t item)
{
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return;
    bool telnetlike = s->kind == kConnTelnet || s->kind == kConnNone || s->kind == kConnSsh;
    switch (item) {
    case 2:
        if (telnetlike)
            return;
        // Item 2 does the same as item 3, but only in sessions that are not telnet, SSH or of no
        // kind.
        [[fallthrough]];
    case 3:
        s->settings.telnetbinary = s->settings.telnetbinary ? 0 : 1;
        s->settings.savedkeepbit7 = s->settings.telnetbinary;
        setmbinary(int16_t(s->settings.telnetbinary));
        setconfchanged(s, 1);
        return;
    case 4: {
        // Switches between 1 and 2: mode 2 becomes 1, and any other value becomes 2.
        uint16_t m = s->settings.sendmode == 2 ? 1 : 2;
        s->settings.sendmode = s->settings.savedsendmode = m;
        setsendm(int16_t(m));
        // Under the telnet protocol the mode counts as the connection's state, so the
        // configuration is not marked as changed.
        if (!s->settings.telnetprotocol)
            setconfchanged(s, 1);
        return;
    }
    case 5: {
        int16_t m = s->settings.echomode == 2 ? 1 : 2;
        // The echo change is passed to the telnet side first, then noted in the settings and the
        // menu text.
        settnecho(m, 1);
        if (s->settings.telnetprotocol)
            s->telnet.echorequest = uint16_t(m); // the host's next WILL or WONT ECHO only confirms it
        s->settings.echomode = s->settings.savedechomode = uint16_t(m);
        setmecho(m);
        if (!s->settings.telnetprotocol)
            setconfchanged(s, 1);
        return;
    }
    case 7:
        typemyaddress();
        return;
    case 8:
        typepeeraddress();
        return;
    case 9:
        sendhostname();
        return;
    default:
        return;
    }
}
