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
