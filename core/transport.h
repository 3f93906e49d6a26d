// Connection state of a session: socket, send ring, serial line, TLS.
// Owned by core/ (the connection layer).
#pragma once
#include <cstdint>

struct SessionRecord;

using PutByteProc = int32_t (*)(uint8_t byte);
using FlushProc = int32_t (*)();

// The put-byte and flush slots of a session.
struct SessionTransport {
    PutByteProc putbyte = nullptr;
    FlushProc flush = nullptr;
};

struct TransportState {
    int32_t socket = -1;
    int32_t serialfd = -1;
    int32_t otherfd = -1; // the pty master of a shell session
    uint16_t connecting = 0;
    uint16_t openpending = 0;
    uint16_t transportup = 0;
    uint16_t datapending = 0;
    int32_t closereason = 0;
    uint16_t flushpending = 0;
    uint16_t mactcpopen = 0;
};
