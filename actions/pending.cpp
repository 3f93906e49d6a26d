// Bodies of action operations called before the action subsystem exists.
#include "actions/actions.h"

// --- config ---
int32_t putaction(uint8_t, uint8_t) { return 0; } // pending: putaction
void tokenclassdisable(uint8_t) {}                // pending: tokenclassdisable
int32_t keyxinit(int16_t) { return 0; }           // pending: keyxinit
int32_t buildkeytitles() { return -1; }           // pending: buildkeytitles
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "core/connect.h"

void flushactions() {}                             // pending: flush the action queue
int32_t postmacro(Handle) { return -1; }           // pending: queue a macro
// ---- end conn ----

// ---- telnet (session macros and the emulation switch) ----
#include "core/services.h"
#include "core/session.h"
#include "telnet/services.h"

int32_t stdtoken(Action) { return 0; } // pending: stdtoken
void setibm_keymode(uint16_t) {}       // pending: setibm_keymode
void bkrd_token_service()              // pending: bkrd_token_service
{
    SessionRecord* was = emdp;
    token_service();
    getcontext(was);
}
// ---- end telnet ----
