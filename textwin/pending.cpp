// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "textwin/textwin.h"

void savescreen() {} // pending: screen to scrollback at close
void logclose() {}   // pending: close the capture
// ---- end conn ----
