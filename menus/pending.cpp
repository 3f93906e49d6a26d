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
// ---- end telnet ----

// ---- keys (key translation and the action machinery) ----

// ---- end keys ----

// ---- windows (the terminal window code) ----
// ---- end windows ----

// ---- docs (passwords, URLs, AppleEvents, quit) ----
// ---- end docs ----

// ---- scroll (selection and scrollback) ----

// ---- end scroll ----
// ---- dialogs (menus and dialogs) ----
// The handlers of the menus whose own work comes later.
// ---- end dialogs ----

// ---- menubar (the menu handlers) ----
// Operations of subsystems not built yet that the menu handlers call.

// Until the button bar's control font lands.
// ---- end menubar ----
