// The TCP transport of telnet and SSH sessions: the non-blocking socket, the
// SendRing that key and protocol output is queued into, the readiness test,
// the receive upcalls and closing with a recorded reason.
#pragma once
#include "core/transport.h"

#include <cstdint>

struct SessionRecord;

extern uint16_t macipopen;
extern uint16_t mactcpopen;
extern uint16_t maxseg;           // the 3270 and transfer code flush every maxseg bytes
extern uint32_t mtcp_readbufsize; // one receive reads at most this much (65,535)

// An SSH connection reads larger pieces than a telnet one's slice: two packets
// of the channel's largest come in one read, not sixteen.
constexpr uint32_t kSshReadChunk = kReadChunk;

int32_t macip_init();
int32_t mactcp_init();
int32_t tcp_makestream();
int32_t mactcp_open();
uint32_t tcp_connected();
int32_t mactcp_put(uint8_t byte);
int32_t mactcp_ex();
uint32_t tcp_data_rcvd(SessionRecord* s);
// Readiness of many sessions' sockets in one poll: ready[i] is 1 when
// sessions[i]'s socket has data waiting as tcp_data_rcvd counts it.
void tcp_data_rcvd_all(SessionRecord* const* sessions, int count, uint8_t* ready);
// A bulk receive that expects at least `bytes` more from the host: a wait for
// data on the session's socket wakes once a batch of them has queued (at most
// 64 KB, and never more than a sixteenth of what is expected, so a compressed
// stream still fills it) rather than at each packet; 0 ends the batching.
// Data already queued is still seen and read, whatever the batch.  TCP
// sessions only (not TLS, a shell or a serial line).
void tcp_setbatch(SessionRecord* s, uint64_t bytes);
// The error of a connection that failed (a reset) with nothing left to read;
// 0 while it stands or data waits.  Reads nothing.
int32_t tcp_failedunread(SessionRecord* s);
int32_t tcp_upcall();
int32_t ssh_upcall();
int32_t mactcp_close();
int32_t mactcp_wrapup();
// ENCRYPT turns the current session's output on or off: every byte queued so
// far leaves as it would have before the switch (enciphered first when
// `encipher`, else as it is).
void mactcp_settlecrypt(bool encipher);
// The same for a given session (made current first), as the main loop calls them.
int32_t mactcp_close(SessionRecord* s);
int32_t mactcp_wrapup(SessionRecord* s);
int32_t mactcpclrsendbuf();
// The wrap-up shared by the transports: take and clear the reason, empty the
// ring and tell the session it is closed (the notify table's `closed`).
int32_t transport_wrapup();
int32_t tcp_release(SessionRecord* s);
void tcpmemoryreclaim(SessionRecord* s);
void mtreset();
// Shows a connection message on a session's status line (through its notify
// table) and keeps it as the session's last report.
void conn_report(SessionRecord* s, const char* text);
int32_t netgetport();

// Connection message n: the application's wording when `conn_wordingasked`
// gives one, else the built-in English text.
const char* conn_generalmessage(int16_t n);
// The application's wording of connection message n ("" for none); the
// application fills it (app/tables.cpp), a test may leave it empty.
extern const char* (*conn_wordingasked)(int16_t n);

// The global SOCKS host ('SOCK' 0 of the settings file), zero-terminated;
// the global settings load it.
extern Handle hsockshost;

// The read slice of one session's delivery (kSliceMicros): the main loop
// begins and ends it around a session's reads; slicespent is true once its
// time is gone, never outside a delivery.
void slicebegin();
void sliceend();
bool slicespent();

// Why a connection cannot go on (or another text for an alert) was raised:
// the application shows it (app/tables.cpp fills it), a test may put its own
// recorder here; until then the text is dropped.
extern void (*conn_alerted)(const char* text);
// Negotiation, a proxy reply or an event was captured: the text window's
// capture writes it (logliteral, filled by app/tables.cpp) unless a test
// puts its own recorder here.
extern int32_t (*tn_captured)(const uint8_t* bytes, size_t length);
void memzero(void* buffer, size_t count);
uint32_t otpresent();

// ---- The ring, shared by the socket, the shell and the version check. ----

// Allocates the 8,192-byte block when there is none and points put, get and end at it; 0 or -1.
int32_t ring_make(SendRing* r);
void ring_free(SendRing* r);
// Empties the ring (counts 0, both pointers at the base).
void ring_reset(SendRing* r);
// Stores one byte; 0, or -1 when the ring is full.
int32_t ring_put(SendRing* r, uint8_t byte);
// The next contiguous run to send: up to send_put, or to the end of the block
// when the data wraps or the ring is full.
uint32_t ring_runlength(const SendRing* r);
// Takes `count` sent bytes off the front.
void ring_consume(SendRing* r, uint32_t count);

// Monotonic milliseconds (for the time limits of the connection code).
uint64_t conn_nowms();

// Closes the current session's socket as mactcp_close does: TLS first, then
// shutdown and close, recording -1 (or close's errno) when the session was
// connected and no reason is set yet.  Nothing when there is no socket.
int32_t socketclose(SessionRecord* s);
// Records a close reason unless one is set already.
void setclosereason(SessionRecord* s, int32_t reason);
// A descriptor's readiness without waiting: 1 readable (or hung up, or in
// error), else 0.  `writable` receives POLLOUT when not null.
int32_t fdready(int32_t fd, int32_t* writable);
