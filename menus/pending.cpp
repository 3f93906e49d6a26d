// Bodies of menu operations called before the menus exist.
#include "menus/menus.h"

#include <cstring>

// --- config ---
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "menus/menus.h"

#include <cstring>

// ---- end conn ----

// ---- telnet (negotiation) ----
void menucurkey(int16_t) {} // pending: menucurkey
// ---- end telnet ----

// ---- keys (key translation and the action machinery) ----
#include "actions/actions.h"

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
// ---- end windows ----

// ---- docs (passwords, URLs, AppleEvents, quit) ----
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
void menutransfer(int16_t) {}                  // pending: File Transfer menu
void menupfkey(int16_t) {}                     // pending: 3270 menu
void menu5250pfkey(int16_t) {}                 // pending: 5250 menu
void menusetibmattr(int16_t, int16_t) {}       // pending: IBM Attributes menu
// ---- end dialogs ----

// ---- menubar (the menu handlers) ----
// Operations of subsystems not built yet that the menu handlers call.
#include "core/session.h"

int32_t menuedittext(int16_t) { return 0; } // pending: the text window's Edit commands
void menueditcursor(int16_t) {}             // pending: menueditcursor (text-window cursor motion)
void doreset() {}                           // pending: doreset (the 3270 reset)
void updatefindstring() {}                  // pending: updatefindstring (the find palette)
Handle recordbeepsound() { return nullptr; } // pending: the sound recorder
void openICpreferences() {}                 // pending: openICpreferences
void textfontwindow() {}                    // pending: textfontwindow
int32_t logopen(int16_t) { return 0; }      // pending: logopen (the capture file)
// Until the key-macro editor, the button bar and the text windows' macros land.
#include "actions/actions.h"
void updatecontrolview(SessionRecord*) {} // pending: updatecontrolview
void setcontrolfont() {}                  // pending: setcontrolfont
void addmacrobutton() {}                  // pending: addmacrobutton
void textdomacro(int16_t) {}              // pending: textdomacro
int32_t keyxappend(SessionRecord*) { return 0; } // pending: keyxappend
void CSVwindow(const uint8_t*, SessionRecord*) {} // pending: CSVwindow
void togglemacros() {}                    // pending: togglemacros
ModelessDialogRecord* setkeymacro(ResType, int16_t, const uint8_t*, void (*)(ModelessDialogRecord*), void*, int16_t) // pending: setkeymacro
{
    return nullptr;
}
void setkeymacrosetitem(int16_t, ModelessDialogRecord*) {} // pending: setkeymacrosetitem
// ---- end menubar ----
