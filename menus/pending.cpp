// Bodies of menu operations called before the menus exist.
#include "menus/menus.h"

// --- config ---
int32_t itemisdisabled(int16_t, int16_t) { return 0; } // pending: itemisdisabled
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

void updatewindmenumark(SessionRecord*) {}             // pending: Window menu mark
void resetemwindowtitle(SessionRecord*) {}             // pending: window title
int32_t setmsession(SessionRecord*) { return 0; }      // pending: session menu
int32_t setmenuconn(SessionRecord*) { return 0; }      // pending: connection menu
void myDrawMenuBar() {}                                // pending: menu bar redraw
// ---- end conn ----

// ---- telnet (negotiation) ----
void setsendm(int16_t) {}   // pending: setsendm (Network menu mark)
void setmecho(int16_t) {}   // pending: setmecho
void setmbinary(int16_t) {} // pending: setmbinary
void menucurkey(int16_t) {} // pending: menucurkey
void ibmkeyenable() {}      // pending: ibmkeyenable
// ---- end telnet ----
