// Bodies of this subsystem's operations that are built later.
#include "config/passwords.h"
#include "config/pending.h"

void installappleevents() {} // pending: installappleevents

// Operations of other subsystems that this one calls before they are built.
#include "core/services.h"
#include "terminal/windowplace.h"

void needscrap() {} // pending: needscrap (the clipboard)
int32_t opendocument(int16_t, int32_t, const uint8_t*, int16_t, int16_t, int16_t) // pending: opendocument
{
    return 105; // no document opens yet
}
void kerberos_cleanup() {} // pending: kerberos_cleanup
int32_t killwind(SessionRecord*) { return 0; } // pending: killwind
