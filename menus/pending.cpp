// Bodies of menu operations called before the menus exist.
#include "menus/menus.h"

#include <cstring>

// --- config ---
void buildmacromenu() {}                                // pending: buildmacromenu
void settranslatemenu(SessionRecord*) {}                // pending: settranslatemenu
void setfontmenu(SessionRecord*) {}                     // pending: setfontmenu
void setfontsizemenu(SessionRecord*) {}                 // pending: setfontsizemenu
void updatesessionmenu() {}                             // pending: updatesessionmenu
void updatedocmenu() {}                                 // pending: updatedocmenu
void setwindowtitle(SessionRecord*, const uint8_t*) {}  // pending: setwindowtitle
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "menus/menus.h"

#include <cstring>

void updatewindmenumark(SessionRecord*) {}             // pending: Window menu mark
void resetemwindowtitle(SessionRecord*) {}             // pending: window title
int32_t setmsession(SessionRecord*) { return 0; }      // pending: session menu
int32_t setmenuconn(SessionRecord*) { return 0; }      // pending: connection menu
// ---- end conn ----

// ---- telnet (negotiation) ----
void setsendm(int16_t) {}   // pending: setsendm (Network menu mark)
void setmecho(int16_t) {}   // pending: setmecho
void setmbinary(int16_t) {} // pending: setmbinary
void menucurkey(int16_t) {} // pending: menucurkey
void ibmkeyenable() {}      // pending: ibmkeyenable
// ---- end telnet ----

// ---- keys (key translation and the action machinery) ----
#include "actions/actions.h"

int32_t ismenutitle(const uint8_t*, int16_t) { return 0; } // pending: ismenutitle
int32_t keymenus(SessionRecord*) { return 0; }            // pending: keymenus
int32_t menuedit(int16_t) { return 0; }                   // pending: menuedit (scrollback pages)
// pending: menucursor (the Cursor menu); until it lands the keys queue their cursor Actions
void menucursor(int16_t n)
{
    switch (n) {
    case 13: keyputaction('M', 'R'); break;
    case 7: keyputaction('M', 'L'); break;
    case 9: keyputaction('M', 'D'); break;
    case 11: keyputaction('M', 'U'); break;
    case 3: keyputaction('A', 'D'); break;
    default: break;
    }
}
// ---- end keys ----

// ---- windows (the terminal window code) ----
int32_t menucheck(SessionRecord*) { return 0; } // pending: menucheck
// ---- end windows ----

// ---- docs (passwords, URLs, AppleEvents, quit) ----
int32_t iswindmenutitle(const uint8_t*, int16_t) { return -1; } // pending: iswindmenutitle
SessionRecord* windmenutwp(int16_t) { return nullptr; }      // pending: windmenutwp
// ---- end docs ----

// ---- scroll (selection and scrollback) ----
#include "core/session.h"

void scrolloff() // pending: scrolloff (the Edit menu's mark); the scrollback stops
{
    if (emdp)
        emdp->settings.scrollbackon = 0;
}
void selmenuitems(SessionRecord*) {} // pending: selmenuitems
// ---- end scroll ----
// ---- dialogs (menus and dialogs) ----
// The handlers of the menus whose own work comes later.
void menufile(int16_t) {}                      // pending: File menu
void menuwind(int16_t) {}                      // pending: Window menu
void menuctrl(int16_t) {}                      // pending: Control menu
void menumacro(int16_t) {}                     // pending: Macros menu
void menunetwork(int16_t) {}                   // pending: Telnet menu
void menutransfer(int16_t) {}                  // pending: File Transfer menu
void menupfkey(int16_t) {}                     // pending: 3270 menu
void menu5250pfkey(int16_t) {}                 // pending: 5250 menu
void menusetibmattr(int16_t, int16_t) {}       // pending: IBM Attributes menu
void menufonts(int16_t, int16_t) {}            // pending: font and character-set menus
void menusession(int16_t) {}                   // pending: sessions submenu
void menunew(int16_t) {}                       // pending: New menu
void sendhostname() {}                         // pending: sendhostname
int16_t popupwindow[256];                                   // pending: the window pop-up
void getwindowtitle(WindowPtr w, uint8_t* out)             // pending: getwindowtitle
{
    char t[256];
    out[0] = 0;
    if (!w)
        return;
    getwtitle(w, t, sizeof t);
    size_t n = std::strlen(t);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, t, n);
}
SessionRecord* windmenuselect(int16_t, uint16_t) { return nullptr; } // pending: windmenuselect
int32_t windmenustyle(WindowPtr, uint8_t) { return -1; }   // pending: windmenustyle
// ---- end dialogs ----
// ---- macros (the macro commands) ----
int32_t windmenumark(WindowPtr, uint8_t) { return 0; }         // pending: windmenumark
int16_t globsessionmenuitemcount;
int32_t findmenutitle(int16_t, int16_t, uint8_t* out) // pending: findmenutitle
{
    out[0] = 0;
    return 0;
}
int32_t findwindmenutitle(int16_t, uint8_t* out) // pending: findwindmenutitle
{
    out[0] = 0;
    return 0;
}
void setmacrom(int16_t) {} // pending: setmacrom (the Macros menu's recording items)
void macrowindow(const uint8_t*, SessionRecord*, int16_t) {} // pending: macrowindow (a listing needs text windows)
void menueditcursor(int16_t) {} // pending: menueditcursor
// ---- end macros ----
