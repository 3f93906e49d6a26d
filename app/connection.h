// Opening and closing connections: the transport by kind, completion of the
// connect, orderly close, clean-up, keepalive and reconnection.  The layers
// below reach these through core_connect (core/connect.h), which app/tables.cpp
// fills with app_coreconnect.
#pragma once
#include "core/connect.h"

#include <cstdint>

struct SessionRecord;

int32_t openconn(SessionRecord* s);
int32_t opn_usr();
uint32_t closeconn(SessionRecord* s);
uint32_t docloseconn();
int32_t cls_usr();
int32_t resetsendbuf();
int32_t nullputchar(uint8_t byte);
int32_t nullputflush();

// The telnet start that follows the connect (and the TLS handshake when the
// session uses TLS): terminal type and connect macro at once for raw or
// forced sessions, then option negotiation.
int32_t opn_usr_telnetstart();

// Ends a session's automatic reconnection: the scheduled attempt is dropped and
// the next failure starts again with the shortest wait.
void conn_stopreconnect(SessionRecord* s);

// The end of a connection for `reason` on the current session's status line
// (a reconnection armed after an abnormal end), and its window-menu mark.
void term_report(int32_t reason);
// Received shell or SSH data: the first starts the session (terminal type,
// connect macro), then the bytes go to the terminal.
void c_writedata(uint8_t* data, int32_t count);
// The receive slot of a serial line (and of a new record): the bytes go straight to the terminal.
void conn_terminalreceive(SessionRecord* s, uint8_t* data, int32_t count);
// The bodies of net/'s hooks up and config's version check's (app/tables.cpp
// puts them there): an alert (conn_alerted), the string list's wording of a
// connection message (conn_wordingasked) and the version check's notice
// (versionannounced).
void conn_showerror(const char* text);
const char* conn_messagewording(int16_t n);
int32_t conn_showversion(const char* message);
// What core's core_connect slot holds (app/tables.cpp fills it).
extern const CoreConnect app_coreconnect;
