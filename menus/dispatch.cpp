// The one menu-command dispatcher, the barring rule, and the small menus
// carried out here (ASCII, Telnet submenu, SSH, documents, Help).
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/sessionconfig.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "net/socket.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "telnet/telnet.h"
#include "terminal/match.h"
#include "textwin/textwin.h"
#include "terminal/scrollback.h"

#include <cstdio>
#include <cstring>
#include <string>

// Routes a menu pick, packed as a menu id and an item, to the function that carries it out.
// docommand is the main path: it refuses disabled items, records the pick if a macro is being
// recorded, calls the entry of menucarriers at the id less 128, then lets the folder menus
// refresh. Picks made by keys or buttons enter through itemkeyed, which goes straight to the same
// table. Help requests take another path, where menuhelptarget works out which item is meant and
// menugethelp opens the document and searches it. The table at the end hands these entry points to
// the dialogs.
uint8_t asciimenuchar(int16_t item);

namespace {

bool intable(int16_t index)
{
    return index >= 0 && index < kMenuCount;
}

void unhilite()
{
    // The menu title stays lit while autokeycommand is set.
    if (!autokeycommand)
        hilitemenu(0);
}

// A positive result of opendocument names the general message to show.
void documenterror(int32_t r)
{
    // Zero and negative results show nothing. The text is copied into a bounded buffer first and
    // cut at 255 characters.
    if (r > 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s", generalmessage(int16_t(r)));
        error(text);
    }
}

void itemname(int16_t index, int16_t item, uint8_t* out)
{
    // Set to an empty string first, so callers can test the length byte to learn that the menu or
    // its text is missing.
    out[0] = 0;
    if (intable(index) && menu[index])
        getmenuitemtext(menu[index], item, out);
}

void menuascii(int16_t item)
{
    uint8_t c = asciimenuchar(item);
    // An edit-only session has no host to send to, so the character goes straight into its text.
    if (!invalidconn(emdp) && emdp->kind == kConnEditOnly)
        textwkeyinsert(c);
    else
        putaction(' ', c);
}

void menutelnetsub(int16_t item)
{
    static const char letters[] = "xXACUB";
    // Keeps the index within the six letters: item 1 gives x and item 6 gives B.
    if (item < 1 || item > 6)
        return;
    if (!invalidconn(emdp) && emdp->scrollbackview)
        emgotoline(scrollbacklines(emdp));
    tncommand(uint8_t(letters[item - 1]));
}

void menussh(int16_t item)
{
    if (!macipopen || invalidconn(emdp))
        return;
    switch (item) {
    case 1:
        typemyaddress();
        break;
    case 2:
        typepeeraddress();
        break;
    case 3:
        sendhostname();
        break;
    default:
        break;
    }
}

void menudocument(int16_t item)
{
    Str255 name;
    itemname(25, item, name);
    if (!name[0])
        return;
    // The shared documents come first and the count includes their separator. With three shared
    // files it is 4, so item 5 is the first of the user's own.
    bool shared = item <= globdocmenuitemcount;
    documenterror(openuserdocument(shared ? globdocvol : docvol, shared ? globdocdir : docdir, name,
                                   int16_t(!(myEvent.modifiers & optionKey))));
}

// The menu is a parameter because the program's own Help menu and the system's help menu both end
// up here.
void menuhelp(MenuHandle m, int16_t item)
{
    Str255 name;
    getmenuitemtext(m, item, name);
    if (name[0])
        documenterror(conf_app.documentasked(helpvol, helpdir, name, 1, 1, 1));
}

// The About window: a text window of the version and the credits.
static void aboutQuor()
{
    if (newconn(nullptr, nullptr, kConnEditOnly) != 0)
        return;
    // newconn has made the new window the current session, so emdp is read only after it.
    SessionRecord* s = emdp;
    std::string text = std::string("Quorvel version ") + QUORVEL_VERSION + ", built " + __DATE__ + "\r\r" +
        "A terminal client for telnet, SSH, serial lines and local shells.\r";
    textwappend(text.data(), text.size(), 0);
    // The credits are optional; without the resource the window shows just the version lines.
    if (Handle h = getresource(fourcc("TEXT"), 128)) {
        textwappend(reinterpret_cast<const char*>(hptr(h)), gethandlesize(h), 0);
        releaseresource(h);
    }
    // Done after the text is appended, so the window does not count as edited by the user.
    seteditchanged(s, 0);
    sethhostname("About Quorvel", &s->name, 1);
    setappfilename();
    s->docvref = appvolhome;
    s->docdirid = appdirhome;
    savetextwindname(s);
}

void carryapple(int16_t, int16_t item)
{
    if (item == 1)
        aboutQuor();
    else if (item == kPreferencesItem)
        openpreferences();
}

} // namespace

// Item 1 is character 0, item 28 is 27 (escape) and item 32 is 31. Delete lies outside that run
// and has item 33 to itself.
uint8_t asciimenuchar(int16_t item)
{
    return item == 33 ? 127 : uint8_t((item - 1) & 31);
}

// The position in this table is the menu id less 128, so the order must match the ids; 133, for
// instance, is entry 5. The eight font entries, ids 143 to 150, share one function and are the
// reason the id is passed along.
MenuCarrier menucarriers[kMenuCount] = {
    carryapple,
    [](int16_t, int16_t item) { menufile(item); },
    [](int16_t, int16_t item) { menuedit(item); },
    [](int16_t, int16_t item) { menuwind(item); },
    [](int16_t, int16_t item) { menuctrl(item); },
    [](int16_t, int16_t item) { menumacro(item); },
    [](int16_t, int16_t item) { menunetwork(item); },
    [](int16_t, int16_t item) { menuserial(item); },
    [](int16_t, int16_t item) { menuascii(item); },
    [](int16_t, int16_t item) { menutransfer(item); },
    [](int16_t, int16_t item) { menucurkey(item); },
    [](int16_t, int16_t item) { menupfkey(item); },
    [](int16_t, int16_t item) { menuhelp(menu[12], item); },
    [](int16_t, int16_t item) { menucursor(item); },
    [](int16_t, int16_t item) { menutelnetsub(item); },
    menufonts,
    menufonts,
    menufonts,
    menufonts,
    menufonts,
    menufonts,
    menufonts,
    menufonts,
    [](int16_t, int16_t item) { menusession(item); },
    [](int16_t, int16_t item) { menu5250pfkey(item); },
    [](int16_t, int16_t item) { menudocument(item); },
    [](int16_t, int16_t item) { menusetibmattr(item, int16_t((myEvent.modifiers & shiftKey) != 0)); },
    [](int16_t, int16_t item) { menussh(item); },
    [](int16_t, int16_t item) { menunew(item); },
};

// docommand records through this pointer, so the receiver of recorded actions can be exchanged;
// recordtoken is the default.
Action (*menurecordproc)(Action a) = recordtoken;

int32_t menukeycommand(uint8_t c)
{
    return menukey(c);
}

// Packs item and modifiers into one byte by giving each combination its own band: plain from 0,
// Shift from 64, Option from 128, both from 160, both with Caps Lock from 192. Option with item 5
// gives 133.
bool menurecordcode(int16_t item, uint16_t modifiers, uint8_t* code)
{
    bool shift = modifiers & shiftKey, option = modifiers & optionKey, caps = modifiers & alphaLock;
    int base = 0, room = 64;
    if (caps && option && shift)
        base = 192;
    else if (option && shift)
        base = 160, room = 32;
    else if (option)
        base = 128, room = 32;
    else if (shift)
        base = 64;
    // Option with item 40 would give 168, which reads back as Shift-Option with item 8, so an item
    // past its band is refused.
    if (item < 0 || item >= room)
        return false;
    *code = uint8_t(base + item);
    return true;
}

bool menurecorded(int16_t menuid)
{
    // The key menus are recorded as the keys they send; the attributes menu too.
    if (menuid < 128 || menuid > 128 + kMenuCount - 1)
        return false;
    return menuid != 136 && menuid != 138 && menuid != 139 && menuid != 152 && menuid != 154;
}

void docommand(int32_t command)
{
    // The upper 16 bits are the menu and the lower 16 the item: 0x00850002 is menu 133, item 2. A
    // menu of 0 means nothing was picked.
    int16_t id = int16_t(command >> 16);
    int16_t item = int16_t(command & 0xFFFF);
    if (id == 0)
        return;
    // The system help menu has no place in the table, so the test for disabled items leaves it
    // out.
    if (id != kSystemHelpMenuID && itemisdisabled(int16_t(id - 128), item)) {
        unhilite();
        return;
    }
    // Recording comes before the command runs; the item that stops a recording relies on this when
    // it takes its own pick out again.
    if (tokenrecording && menurecorded(id)) {
        if (id == 130 && item == 5 && !invalidconn(emdp) && !emdp->textwindowmode) {
            menucarriers[2](id, item); // the paste is recorded as the text it sends
            unhilite();
            return;
        }
        uint8_t code;
        int16_t index = int16_t(id - 128);
        if (menurecordcode(item, myEvent.modifiers, &code)) {
            menurecordproc(Action{uint8_t(index), code});
        } else {
            // An item past its band would replay as another item: record it by its title.
            uint8_t form[2 * 258];
            int32_t n = menu2macro(index, item, form, int32_t(sizeof form), 1);
            // The form is a row of two-byte actions. Testing i + 1 drops an odd last byte and
            // skips the loop when n is zero or negative.
            for (int32_t i = 0; i + 1 < n; i += 2)
                menurecordproc(Action{form[i], form[i + 1]});
        }
    }
    if (id == kSystemHelpMenuID)
        menuhelp(getmenuhandle(kSystemHelpMenuID), item);
    else if (id >= 128 && id < 128 + kMenuCount && menucarriers[id - 128])
        menucarriers[id - 128](id, item);
    // A document the command saved into the Sessions or Documents folder is listed at once.
    foldermenusread();
    unhilite();
}

// Returns 0 when the command should run as usual, 1 when there is nothing to explain, 2 when the
// pick is itself About or help, and 3 when the target has been filled in.
int32_t menuhelptarget(int32_t menuresult, uint16_t modifiers, MenuHelpTarget* t)
{
    int16_t id = int16_t(menuresult >> 16);
    int16_t item = int16_t(menuresult & 0xFFFF);
    *t = MenuHelpTarget{};
    if (id == 0 || id == 140 || (id < 0 && id != kSystemHelpMenuID))
        return 1;
    if (id == kSystemHelpMenuID || id == 128)
        return 2;
    if (id == 131 && item > 12)
        return 0; // a window entry: carried out as usual
    t->menuid = id;
    t->item = item;
    // Submenus of the Control and File menus stand for their parent items.
    if (id >= 143 && id <= 150) {
        t->menuid = 132;
        // Menus 143 to 150 map to items 5 to 12 of the Control menu; 145, for example, becomes
        // item 7.
        t->item = int16_t(5 + id - 143);
    } else if (id == 153) {
        t->menuid = 129;
        t->item = 6;
    } else if (id == 151) {
        t->menuid = 129;
        t->item = 7;
    }
    t->document = 71;
    if (id == 136 || id == 138 || id == 139 || id == 152 || id == 154)
        t->document = 70;
    else if (id == 137)
        t->document = 82;
    else if (id == 131 && item == 4)
        t->document = 72;
    bool shift = modifiers & shiftKey, option = modifiers & optionKey;
    // Set last, so a modifier overrides the document chosen from the menu. Shift and Option
    // together give the prefix Shift-Option-.
    if (shift || option) {
        std::snprintf(t->prefix, sizeof t->prefix, "%s%s", shift ? "Shift-" : "", option ? "Option-" : "");
        t->document = 69;
    }
    return 3;
}

// A result of 0 tells the caller to carry the command out after all; 1 means the request has been
// dealt with here.
int32_t menugethelp(int32_t menuresult)
{
    hilitemenu(0);
    MenuHelpTarget t;
    switch (menuhelptarget(menuresult, myEvent.modifiers, &t)) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        if (int16_t(menuresult >> 16) == 128)
            aboutQuor();
        else
            menuhelp(getmenuhandle(kSystemHelpMenuID), int16_t(menuresult & 0xFFFF));
        return 1;
    default:
        break;
    }
    Str255 text;
    itemname(int16_t(t.menuid - 128), t.item, text);
    if (!text[0])
        return 1;
    int32_t r = conf_app.documentasked(helpvol, helpdir, pstringentry(strpascal, t.document), 1, 1, 1);
    if (r != 0) {
        documenterror(r);
        return 1;
    }
    // Builds the text to look for: the prefix, then the item's title in quotes and a colon. Shift
    // with an item named Paste gives Shift-"Paste":
    helpsearchtext(t.prefix, text, "%s\"%s\":", fstring, sizeof fstring);
    // Cleared so that the Shift or Option used to ask for help does not affect the two actions
    // posted next.
    myEvent.modifiers = 0;
    // In the coding docommand records, this pair is item 1 of menu 13, and the next is item 17 of
    // menu 2 with Option, since 145 is 128 + 17. They are posted in that order.
    putaction(13, 1);
    putaction(2, 145);
    return 1;
}

namespace {

// A key or button that stands for a menu item: the item as the menu's own
// pick, without the barring rule or recording.
void itemkeyed(int16_t menuindex, int16_t item)
{
    if (menuindex >= 0 && menuindex < kMenuCount && menucarriers[menuindex])
        menucarriers[menuindex](int16_t(menuindex + 128), item);
}

// The key session's emulation menus; the bar is drawn again when they changed.
void keymodechanged(SessionRecord* s)
{
    if (keymenus(s))
        myDrawMenuBar();
}

// A font by its name, or else a size (empty: none typed).
void fontchosen(SessionRecord* s, const char* name, const uint8_t* size, int16_t print, int16_t screen)
{
    // A name takes precedence and ends the call. Otherwise the size menu is set again even if no
    // size was typed.
    if (name) {
        setfont(name, print, screen);
        return;
    }
    if (size[0])
        setfontsize(size, print, screen);
    setfontsizemenu(s);
}

} // namespace

// The dialogs reach the menus through this table of functions.
const DialogMenus menus_dialogcalls = {
    .commandchosen = docommand,
    .settingschanged = menucheck,
    .helpasked = menugethelp,
    .keymodechanged = keymodechanged,
    .itemkeyed = itemkeyed,
    .fontchosen = fontchosen,
};
