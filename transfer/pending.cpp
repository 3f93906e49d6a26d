// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

#include "core/connect.h"
#include "transfer/transfer.h"

// ---- macros (the macro commands) ----
void XTransmit(const uint8_t*, int16_t, int32_t) {}           // pending: XTransmit
// ---- end macros ----

#include "transfer/xfer.h"

// ---- xymodem (XMODEM, YMODEM, MacBinary, BinHex, the type map) ----
int32_t XReceive(const uint8_t*, int16_t, int32_t) { return 1; } // pending: XReceive
// ---- end xymodem ----

