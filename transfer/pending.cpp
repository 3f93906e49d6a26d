// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "core/connect.h"
#include "transfer/transfer.h"

void zmodemcleanup() {} // pending: end a transfer at close
void ft_disconnect() {} // pending: end FT3270 at close
// ---- end conn ----

// ---- telnet (the receive machine) ----
uint16_t Transfer = 0;
WindowPtr TransferWindow = nullptr;
void tnft(const uint8_t*, size_t) {} // pending: tnft (FT3270 records)
// ---- end telnet ----

// ---- keys (key translation and the action machinery) ----
uint16_t transferrequest(SessionRecord*) { return kNoTransfer; } // pending: the session's TransferRequest
uint16_t ft3270running(SessionRecord*) { return 0; }            // pending: FT3270
void ft_usr() {}                                                 // pending: ft_usr
// ---- end keys ----

// ---- macros (the macro commands) ----
uint8_t autorzstring;
uint8_t doMonitor, doMonitorDump;
int32_t ZModemInit() { return 1; }                            // pending: ZModemInit (no transfer can start yet)
void ZTransmit(const uint8_t*, int16_t, int32_t) {}           // pending: ZTransmit
void XTransmit(const uint8_t*, int16_t, int32_t) {}           // pending: XTransmit
void settransferrequest(SessionRecord*, uint16_t) {}          // pending: the session's TransferRequest
// ---- end macros ----
