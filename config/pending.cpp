// Bodies of this subsystem's operations that are built later.
#include "config/passwords.h"
#include "config/pending.h"

void installappleevents() {} // pending: installappleevents

// ---- keys (key translation and the action machinery) ----
uint16_t quorlocked;
int32_t checkmpw5() { return 0; } // pending: checkmpw5 (the program is never locked yet)
// ---- end keys ----
