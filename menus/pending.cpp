// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "menus/menus.h"

void updatewindmenumark(SessionRecord*) {}             // pending: Window menu mark
void resetemwindowtitle(SessionRecord*) {}             // pending: window title
int32_t setmsession(SessionRecord*) { return 0; }      // pending: session menu
int32_t setmenuconn(SessionRecord*) { return 0; }      // pending: connection menu
void myDrawMenuBar() {}                                // pending: menu bar redraw
int32_t itemisdisabled(int16_t, int16_t) { return 0; } // pending: disabled menu items
// ---- end conn ----
