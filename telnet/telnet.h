// Telnet services that menus, SSH, 3270, file transfer and the connection
// code call.  Everything acts on the current session (emdp).  The receive
// machine, terminal types and keepalive the connection code calls are also
// declared in core/connect.h.
#pragma once
#include "platform/memory.h"
#include "core/telnetstate.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// What telnet asks the user: a slot that app/tables.cpp fills with dialogs/'
// Kerberos login (telnet sits below it).  The login asked takes the name (preset
// when known) and a password of `size` bytes, whether the ticket is
// forwardable and its lifetime in minutes, and answers 1 OK or 2 Cancel.
// Why a connection cannot go on is told by the connection code's conn_alerted.
struct TelnetPrompts {
    int32_t (*kerberosloginasked)(char* name, char* password, size_t size, int32_t* forwardable, int32_t* lifetime);
};
extern TelnetPrompts tn_prompts;

// What happened in a telnet session that the floors above act on
// (app/tables.cpp fills it).
struct TelnetEvents {
    // The host's first data started the session: its connect macro is
    // queued; 0 when there was none to queue.
    int32_t (*started)(Handle connectmacro);
};
extern TelnetEvents tn_events;

// ---- The receive machine ----

// Runs one received chunk through the telnet machine (bytes may be changed in
// place: bit 7 cleared, the rest deciphered when ENCRYPT input starts).
void wr_usr(uint8_t* buffer, int32_t count);
// Hands a complete AUTHENTICATION or ENCRYPT subnegotiation (in the session's
// buffer) to the option modules; `rest`..`end` are the chunk's bytes after the SE.
void process_suboption(uint8_t* rest, uint8_t* end);

// ---- Output and negotiation ----

// The names of the byte values for the negotiation log ("" for most data bytes).
extern const char* const telnettitle[256];
// Bytes through the session's put-byte slot, logged by name while the session
// logs negotiation; 0, or -1 at the first byte refused.  No byte is doubled.
int32_t telnetsendchar(uint8_t c);
int32_t telnet_sendstr(const char* text);
int32_t telnetsendbuf(const uint8_t* buffer, int32_t count);
// IAC SB <option> data IAC SE with every 255 of the data doubled, flushed.
int32_t telnetsendsub(uint8_t option, const uint8_t* data, size_t count);
void send3270regime();
void sendstart_tls();
// Binary 1 (on) or 2 (off); the 8-bit flag is set either way.
int32_t settnbinary(int16_t state, int16_t send);
// Echo mode 1 (local) or 2 (the host echoes); 0 or the menu result.
int32_t settnecho(int16_t mode, int16_t send);
// The 3270 erase keys the menus carry out; the menus fill it as they are set
// up (`setupmenu`).  The Telnet menu reads the binary, echo and send modes
// from the session's settings as it opens.
struct TelnetMenus {
    // EC or EL asked for in a 3270 session, where they are local keys: the
    // item of the IBM cursor menu that does it.
    void (*eraseasked)(int16_t item) = nullptr;
};
extern TelnetMenus tn_menus;
void telnetreset();
// The receive slot telnetreset installs: received bytes into the receive machine.
void telnet_receive(SessionRecord* s, uint8_t* data, int32_t count);
// The offers of a newly opened connection (also the START_TLS wait's timer
// callback, with the session as argument).
int32_t dotelnetnego();
void dotelnetnego_proc(intptr_t session);
// 'x' EC, 'X' EL, 'A' AYT, 'C' IP with DM, 'U' AO, 'B' Break (the
// session's own, through its transport's sendbreak).
void tncommand(uint8_t letter);
// Telnet's Break, IAC BRK then IAC DM, each pair flushed; nothing without the
// telnet protocol.  A telnet session's transport.sendbreak (telnetreset
// installs it).
void sendtelbreak();
// The attention key of 3270 sessions: the session's Break, flushed.
void sendAttn();
void tn_init();
// The START_TLS wait gives up after this many one-second retries.
constexpr uint16_t kStartTlsWaitMax = 30;

// ---- Window size, keepalive, session macros ----

// The window's size in a NAWS subnegotiation, to a host that asked for it
// (DO NAWS).  A telnet session's transport.resize (telnetreset installs it).
void sendtelnaws();
void sendkeepalive();
// The keepalive timer of a session (its record as the argument; a released
// one is ignored): one keepalive sent, and the timer set again.
void keepalive_proc(intptr_t session);
// Where a 3270 session's received records go: the data stream reads the
// bytes of one, then its end (a slot that app/tables.cpp fills from
// tn3270/'s ibm_telnetcalls; FT3270 hands on the screen's records the same way).  A running transfer's bytes go to the data
// sink the transfer set in the session (`datasink`, core/transferstate.h).
struct Telnet3270 {
    void (*recordreceived)(const uint8_t* data, size_t count);
    void (*recordended)();
};
extern Telnet3270 tn_3270;
