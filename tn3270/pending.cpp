// Bodies of 3270 operations called before the 3270 emulation exists.
#include "tn3270/tn3270.h"


// ---- telnet (the emulation switch) ----
#include "terminal/line25.h"

int32_t ibmproc_token(Action) { return 0; }          // pending: ibmproc_token
int32_t ibmsendchar(uint8_t) { return -1; }          // pending: ibmsendchar
int32_t ibmsendstr(const uint8_t*, size_t) { return -1; } // pending: ibmsendstr
// ---- end telnet ----

// ---- macros (the macro commands) ----
void ft_abort() {} // pending: ft_abort
void putibmreset() {} // pending: putibmreset
// ---- end macros ----
