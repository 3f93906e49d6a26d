// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "textwin/textwin.h"

// ---- end conn ----

// ---- telnet (the negotiation log and the event line) ----
// ---- end telnet ----

// ---- keys (key translation and the action machinery) ----
// ---- end keys ----

// ---- dialogs (menus and dialogs) ----
// ---- end dialogs ----
