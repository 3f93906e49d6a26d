// Bodies of 3270 operations whose owners have not landed yet.
#include "tn3270/tn3270.h"

// ---- macros (the macro commands) ----
// ---- end macros ----

// ---- scp (host file writing and text conversion) ----
#include "tn3270/indfile.h"
int32_t ftprocess(const uint8_t*, size_t) { return 0; } // pending: ftprocess
int32_t ftprepasciibuf(const uint8_t*, int32_t length, int16_t, uint8_t*, int32_t* room, const uint8_t*, int16_t,
                       int16_t*, int16_t, int16_t, int16_t, int16_t, int16_t)
{
    *room = 0; // pending: ftprepasciibuf
    return length;
}
// ---- end scp ----
