// Bodies of this subsystem's operations that are built later.
#include "config/passwords.h"
#include "config/pending.h"

void installappleevents() {} // pending: installappleevents

// ---- keys (key translation and the action machinery) ----
uint16_t quorlocked;
int32_t checkmpw5() { return 0; } // pending: checkmpw5 (the program is never locked yet)
// ---- end keys ----

// ---- ssh2 (the SSH-2 engine) ----
// pending: the master passphrase.  Until it is built the key is whatever a
// caller (a test) put in mpw5 while usempw5 is set; nothing is ever asked.
Handle mpw5 = nullptr;
uint16_t usempw5 = 0;

static int32_t rotatebytes(Handle h, bool right)
{
    if (!h)
        return 0;
    uint8_t* p = hptr(h);
    for (size_t i = 0; i < gethandlesize(h); i++)
        p[i] = right ? uint8_t((p[i] >> 1) | (p[i] << 7)) : uint8_t((p[i] << 1) | (p[i] >> 7));
    return 0;
}
int32_t charshift(Handle h) // pending: charshift
{
    return rotatebytes(h, true);
}
int32_t charbackshift(Handle h) // pending: charbackshift
{
    return rotatebytes(h, false);
}
Handle querympw5() // pending: querympw5
{
    return usempw5 && mpw5 && gethandlesize(mpw5) >= 16 ? mpw5 : nullptr;
}
// ---- end ssh2 ----
