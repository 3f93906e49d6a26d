// Host text and name resolution: a line of host text becomes an
// IPv4 socket address and a port.
#pragma once
#include "core/transport.h"

#include <cstdint>

struct SessionRecord;

constexpr int32_t kMaxHostSpec = 99;

// The local machine's IPv4 address (network byte order), found by macip_init.
extern uint32_t localaddress;

// Fills `address` from the host text of the current session; 0, or -1 after an alert.
int32_t resolve_name(const char* text, HostAddress* address);
// Resolves host text into a session's target address (the session made current for it).
int32_t resolve_name(const char* text, SessionRecord* s);
// Frees the connection texts a session holds: its resolved name, serial port
// name and modem string (called when the session is released).
void freehostname(SessionRecord* s);
// The dotted-number form (suffix included) into the numeric address and port; 0 or -1.
int32_t getdmch(const char* text, HostAddress* address);
// Resolves a host name: the address (network order), 0 when unknown, all ones when
// the network set-up fails.  Keeps the canonical name in the session when one is current.
uint32_t mtdnresolve(HostAddress* address, const char* name);
// Copies `text` to `host` (at most hostsize bytes with its zero), cut at the separator,
// and reads the suffix into port and number; the count of values read (0 to 2).
int32_t parse_hlasthost(const char* text, char* host, int32_t hostsize, int32_t* port, int32_t* number);
// The default port of the current session: 22 for SSH, 992 with TLS, else 23.
uint32_t defaultport();
// Fills the socket-address image from the numeric address and port.
void fillsockaddr(HostAddress* address);
