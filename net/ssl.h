// SSL/TLS on a telnet session's socket: set-up, the non-blocking handshake,
// the receive upcall and the send and read callbacks of the TLS layer.
#pragma once
#include "platform/tls.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// The handshake gives up after this long (30 seconds).
extern uint64_t ssl_handshakelimitms;

// Sets up TLS on the current session's socket and starts the handshake; 0 when
// it is done or under way, else the failure's status (the connection is aborted).
int32_t makesslconnection();
// Advances a handshake under way; called by the receive and flush paths.
int32_t ssl_continue();
int32_t ssl_upcall();
void ssl_close();
// Sends through TLS: 0 with *sent (possibly 0), -1 after a failure ended the connection.
int32_t ssl_send(const uint8_t* data, uint32_t length, uint32_t* sent);
uint32_t ssl_bufferedreadsize(SessionRecord* s);
// The read and write callbacks given to the TLS layer (the connection is the session record).
int32_t SocketRead(void* connection, uint8_t* data, size_t* length);
int32_t SocketWrite(void* connection, const uint8_t* data, size_t* length);
// The words for a TLS status.
const char* ssl_statustext(int32_t status);
