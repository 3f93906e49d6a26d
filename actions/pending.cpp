// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "core/connect.h"

void flushactions() {}                             // pending: flush the action queue
int32_t putaction(uint8_t, uint8_t) { return -1; } // pending: queue an Action
int32_t postmacro(Handle) { return -1; }           // pending: queue a macro
Handle modemmacroh = nullptr;                      // pending: the modem macro ('CONN' 3)
// ---- end conn ----
