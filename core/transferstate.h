// The transfer state a session record holds: its pending request and the
// buffer of received bytes a running transfer reads.
#pragma once

#include <cstddef>
#include <cstdint>

// A session's pending transfer (other values below 32 come from the action ('f', n)).
enum TransferRequest : uint16_t {
    kNoTransfer = 0,
    kZmodemAutoReceive = 1, // into the download folder; also the code of the automatic start
    kProtocolSend = 3,      // by the session's protocol choice
    kProtocolReceive = 4,
    kZmodemSend = 5,
    kZmodemReceive = 6,
    kXmodemSend = 7,
    kXmodemReceive = 8,
    kYmodemSend = 9,
    kYmodemReceive = 10,
    kScpSend = 11,
    kScpReceive = 12,
};

// The receive buffer of a session's transfer: unread bytes lie from `read` to `end`.
struct TransferBuffer {
    uint8_t* start = nullptr;
    uint32_t size = 0;
    uint8_t* read = nullptr;
    uint8_t* end = nullptr;
};

// Where a session's received bytes go while its transfer takes them: the
// transfer code sets it (the context is the session, current at each call)
// as it makes the session's TransferBuffer and clears it when the buffer
// goes.  An empty member drops what it would have taken.
struct DataSink {
    // The bytes of a requested transfer (the XMODEM, YMODEM and ZMODEM families).
    void (*bytes)(void* context, const uint8_t* data, size_t count) = nullptr;
    // A 3270 file transfer's record: its bytes as they come, then its end (EOR).
    void (*record)(void* context, const uint8_t* data, size_t count) = nullptr;
    void (*recordend)(void* context) = nullptr;
    void* context = nullptr;
};
