// Bodies of 3270 operations called before the 3270 emulation exists.
#include "tn3270/tn3270.h"

// --- config ---
// pending: asctoebc, ebctoasc (the code-page tables; zero until they are built)
uint8_t asctoebc[256];
uint8_t ebctoasc[256];
// --- end config ---

// ---- telnet (the emulation switch) ----
#include "terminal/line25.h"

const char ibm_types[] = "23542";
// pending: the 3270 emulation; until it exists a 3270 screen cannot be made
int32_t ibm_make()
{
    prerr25("3270 emulation is not available");
    return -1;
}
void ibm3270reset() {}                               // pending: ibm3270reset
void clrstatus_info() {}                             // pending: clrstatus_info
void cmd(const uint8_t*, size_t) {}                  // pending: cmd
void cmdcomplete() {}                                // pending: cmdcomplete
int32_t ibmproc_token(Action) { return 0; }          // pending: ibmproc_token
int32_t ibmsendchar(uint8_t) { return -1; }          // pending: ibmsendchar
int32_t ibmsendstr(const uint8_t*, size_t) { return -1; } // pending: ibmsendstr
// ---- end telnet ----

// ---- macros (the macro commands) ----
void ft_abort() {} // pending: ft_abort
void putibmreset() {} // pending: putibmreset
void setibmcursor() {} // pending: setibmcursor
// ---- end macros ----
