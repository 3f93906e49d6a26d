// The version check: one TCP connection, separate from the sessions, that asks
// the maker's web server for /version.txt and hands a newer release's notice
// to the new-version dialog.  Resolving and connecting never hold up the loop.
#pragma once
#include "core/transport.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kVersionReplyLimit = 16384;

struct TcpHelperConnection {
    char* hostspec = nullptr; // the server and port ("host 80")
    HostAddress address;
    int32_t fd = -1;
    char* request = nullptr;
    Handle reply = nullptr;
    SendRing ring;
    uint16_t connected = 0;
    uint16_t connectpending = 0;
    uint16_t opening = 0;
    uint16_t up = 0;
    uint32_t datapending = 0;
    int32_t closereason = 0;
    uint16_t flushpending = 0;
    // Name resolution runs on a helper thread that only resolves and answers through this socket.
    int32_t resolvefd = -1;
    uint16_t resolving = 0;
    uint16_t processed = 0; // the reply's end (byte 4) was handled
    uint64_t deadline = 0;  // the tick the check gives up at, whatever state it is in
};

// How long a check may take from its start, in seconds: a server that never
// answers, or trickles its reply, is dropped quietly after it.
extern uint32_t versioncheckseconds;

extern TcpHelperConnection tcpconnections;
extern int32_t tcpconnectioncount;
extern int32_t latestversion, latestbeta;

// The server's reply is worth telling (its message, "" for an empty reply):
// the version dialog shows it (app/tables.cpp fills it) unless a test puts
// its own recorder here.
extern int32_t (*versionannounced)(const char* message);

// The request for a server: "GET /version.txt HTTP/1.1" with its Host line; a static text.
const char* versionrequest(const char* host);
void tcpopenconn(const char* hostspec, const char* request);
int32_t tcpconn_open(TcpHelperConnection* c);
int32_t tcpconn_makestream(TcpHelperConnection* c);
int32_t tcpconn_ex(TcpHelperConnection* c);
uint32_t tcpconn_data_rcvd(TcpHelperConnection* c);
int32_t tcpconn_upcall(TcpHelperConnection* c);
int32_t processdata(TcpHelperConnection* c);
void polltcpconnections();
// Polls the version check's connection, at most once every mactcpwait ticks
// (not again from inside a poll).
void pollversioncheck();
// Closes the connection and frees its blocks (the record is used once per start).
void tcpconn_reset(TcpHelperConnection* c);
// The server's message as plain text: control bytes (C0, DEL and C1 0x80-0x9F)
// other than CR and tab dropped, LF made CR.
void versionplaintext(char* text);

// The maker's web server ("host port"), 'STR ' 3998 of the program's own
// resources; empty when none is named, and then no check is made.
constexpr int16_t kVersionServerId = 3998;
const char* webversionhost();
// The request for that server (versionrequest with its name).
const char* webversiondata();
