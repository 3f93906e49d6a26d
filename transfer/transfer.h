// File transfer: what the rest of the program calls.
#pragma once
#include "platform/types.h"
#include "core/transferstate.h"
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>

extern uint32_t run_zmodem;

struct SessionRecord;
// What the terminal's term_transfers slot holds (app/tables.cpp fills it).
struct TermTransfers;
extern const TermTransfers xfer_termcalls;
// A session's pending TransferRequest (kNoTransfer when none), and whether FT3270 runs in it.
uint16_t transferrequest(SessionRecord* s);
uint16_t ft3270running(SessionRecord* s);
void settransferrequest(SessionRecord* s, uint16_t request);
// 0 idle, 1 receiving, 2 sending; clearing it (and TransferWindow) cancels the transfer.
extern uint16_t Transfer;
// The terminal window of the session that runs the transfer, or null.
extern WindowPtr TransferWindow;

void zmodem_service();
int32_t ZModemInit();
// Allocates the current session's TransferBuffer (mtcp_readbufsize bytes) and work areas; 0 or -1.
int32_t makeftmem();
// Frees the current session's TransferBuffer and work areas (at release, and by the 3270 buffer code).
void ftrecovermem();
// The session's data sink set to its TransferBuffer: what the session
// receives while a transfer is asked for (or FT3270 runs) goes there.
// makeftmem sets it; a buffer made by other means needs it too.
void xfertakereceived(SessionRecord* s);
// The host-transfer work areas made with the buffer: 0 packets (4090 bytes),
// 1 replies (20), 2 unpacking (181), 3 data (2010), 4 file (1024), 5 header (128).
uint8_t* ftworkarea(SessionRecord* s, int n);
// Sends the cancel sequence (eight CAN, ten backspaces; IAC AO and DO
// TIMING-MARK on telnet) and empties the TransferBuffer.
void SendCancel();
void zmodemcleanup();
// Asks for a file and sends it (protocol 0 XMODEM family, 1 ZMODEM); asks
// where an XMODEM download goes, or receives by ZMODEM or YMODEM.
void FileTransmit(int16_t protocol);
void FileReceive(int16_t protocol);
// Sends a file (an empty name: every file of the folder); 0 or an error or cancel code.
int32_t ZTransmit(const uint8_t* name, int16_t vol, int32_t dir);
int32_t XTransmit(const uint8_t* name, int16_t vol, int32_t dir);
void SCPTransmit(const uint8_t* name, int16_t vol, int32_t dir);
// Set: the remote receiver is started ("rz") before a ZMODEM send.
extern uint8_t autorzstring;
// Transfer trace flags: the trace, and the hex dump of headers and blocks.
extern uint8_t doMonitor, doMonitorDump;
// Received data while a transfer runs, into the TransferBuffer (a NUL after
// a CR is dropped on telnet outside BINARY); the last byte it stored (a CR
// NUL split across chunks is one CR).
void zmftsave(const uint8_t* data, size_t count);
extern uint8_t zmlastchar;

// FT3270.
void cft(uint8_t c);
void cft2();
void c19ft(uint8_t c);
void tnft(const uint8_t* buffer, size_t count);
void ft_usr();
int32_t arcrefresh();

void ICconfig();
// The user item of the transfer progress dialog, handed to the toolbox by uppinit.
void DrawProgressBox_proc(WindowPtr dialog, int16_t item);
