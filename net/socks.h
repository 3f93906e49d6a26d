// SOCKS4 for telnet and SSH sessions: the CONNECT request once the proxy's
// connection is up, and the proxy's 8-byte reply, read before the protocol's
// own bytes.  Both act on the current session (emdp).
#pragma once
#include <cstdint>

// Sends the SOCKS4 CONNECT request; the flush result, or -1 at a refused byte.
int32_t sendsocksconnect();
// One byte of the proxy's 8-byte reply; 0 while incomplete, 1 when granted
// (the session's notify->opened has been told), -1 when refused (the
// connection is then closing with the proxy's answer).
int32_t socksnegoprocess(uint8_t c);
