// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

#include "telnet/services.h"
#include "telnet/telnet.h"

// ---- conn (the connection code) ----
uint8_t decrypt(void*, uint8_t byte) { return byte; }  // pending: ENCRYPT input
void auth_encrypt(void*, uint8_t*, int32_t) {}   // pending: ENCRYPT output
// ---- end conn ----

// ---- telnet (the receive machine) ----
// pending: the AUTHENTICATION and ENCRYPT modules; until they exist no module is reached
int16_t auth_suboption(void**, const uint8_t*, int32_t, uint8_t*, int32_t*, const char*, uint8_t, uint8_t)
{
    return 4;
}
int16_t encrypt_suboption(void**, const uint8_t*, int32_t, uint8_t*, int32_t*, const char*, uint8_t, uint8_t)
{
    return 4;
}
int32_t encrypt_startoutput(void*) { return 0; } // pending: ENCRYPT output start
// ---- end telnet ----
