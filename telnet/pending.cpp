// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

#include "telnet/telnet.h"

// ---- conn (the connection code) ----
#include "core/connect.h"
#include "core/session.h"
#include "core/shell.h"

// pending: telnet receive machine; until it lands the bytes go straight to the emulator (raw TCP)
void wr_usr(uint8_t* buffer, int32_t count)
{
    conn_deliver(emdp, buffer, count);
}
void telnetreset() {}                            // pending: telnet state reset
int32_t dotelnetnego() { return 0; }             // pending: option negotiation
int32_t sendsocksconnect() { return 0; }         // pending: SOCKS4 request
void sendkeepalive() {}                          // pending: keepalive by kind
int32_t hostconncomplete(Handle) { return 0; }   // pending: connect macro
int32_t hostclosemacro(Handle) { return 0; }     // pending: close macro
void termreset() {}                              // pending: terminal type reset
void gettermtype() {}                            // pending: first allowed terminal type
void settermtype(int16_t) {}                     // pending: set the terminal type
uint8_t decrypt(void*, uint8_t byte) { return byte; }  // pending: ENCRYPT input
void auth_encrypt(void*, uint8_t*, int32_t) {}   // pending: ENCRYPT output
// ---- end conn ----
