// Opening and closing connections: the transport by kind, completion of the
// connect, orderly close, clean-up, keepalive and reconnection.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct SshSessionRecord;

// What sessions ask of the SSH engine above them, defined by ssh/: an SSH
// connection's start and its transport slots, its close and the end of its
// state, the random pool's seed, and the current SSH state at a switch of
// sessions (null: none).
struct ConnSsh {
    int32_t (*init)(SessionRecord* s);
    int32_t (*put)(uint8_t byte);
    int32_t (*flush)();
    int32_t (*close)();
    void (*free)();
    void (*saveseed)();
    void (*setcontext)(SshSessionRecord* rec);
};
extern const ConnSsh conn_ssh;

// What the connection code asks of telnet above it, defined by telnet/: the
// current session's telnet reset before a connect, the option offers, the
// SOCKS4 request and a keepalive, and the end of a connection's
// authentication and encryption.
struct ConnTelnet {
    void (*reset)();
    int32_t (*offers)();
    int32_t (*socksrequest)();
    void (*keepalive)();
    void (*closed)(SessionRecord* s);
};
extern const ConnTelnet conn_telnet;

// What the connection code asks of the transfers above it, defined by them:
// received bytes into a running transfer's buffer, and at a connection's
// close the end of its ZMODEM and host transfers.
struct ConnTransfers {
    void (*save)(const uint8_t* data, size_t count);
    void (*zmodemclosed)();
    void (*hostclosed)();
};
extern const ConnTransfers conn_transfers;

// What the connection code and the passes ask through the dialogs above
// them, defined by dialogs/: an alert, whether a closed session's window may
// go, whether the session holding the serial port may close, and the
// version check's news.
struct ConnDialogs {
    int32_t (*alert)(const char* text);
    int32_t (*closewindow)(SessionRecord* s);
    int32_t (*closeserial)(SessionRecord* s);
    void (*version)(const char* text);
};
extern const ConnDialogs conn_dialogs;

int32_t openconn(SessionRecord* s);
int32_t opn_usr();
uint32_t closeconn(SessionRecord* s);
uint32_t docloseconn();
int32_t cls_usr();
int32_t resetsendbuf();
void keepalive_proc(intptr_t session);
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
