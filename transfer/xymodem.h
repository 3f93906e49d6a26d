// XMODEM, XMODEM-1K and YMODEM batch, both ways, for the current session.
//
// The engines speak through `xyline`, a table of the line functions (read
// one byte with a time limit, send a run, the cancel check, the progress
// refresh, the cancel sequence).  Left null, the session's own line is used:
// its TransferBuffer, SerialSend, the progress dialog and SendCancel; a test
// may put a descriptor's table there.
#pragma once
#include "platform/types.h"

#include <cstddef>
#include <cstdint>

enum : uint8_t { kSOH = 0x01, kSTX = 0x02, kEOT = 0x04, kACK = 0x06, kNAK = 0x15, kCAN = 0x18, kSUB = 0x1A };

struct XyLine {
    // 0 with a byte, 1 when none came within `ticks`, 2 when the transfer is cancelled.
    int (*readbyte)(uint8_t* byte, uint32_t ticks);
    // 0 when sent, 2 when cancelled while sending.
    int (*send)(const uint8_t* bytes, size_t count);
    // Non-zero when the user cancelled (keeps the program alive meanwhile).
    int (*cancelled)();
    // The progress: bytes so far, total, blocks, errors and a status text (may be null).
    void (*progress)(uint32_t mark, uint32_t total, uint32_t blocks, int16_t errors, const char* status);
    // Gives back a byte read that was the host's text, not the transfer's (may be null).
    void (*unread)(uint8_t byte);
    // Tells the peer's program that this side has abandoned the transfer (may be null).
    void (*abandon)();
};
extern const XyLine* xyline; // null: the current session's line

// A built block: its length and bytes (start, number, complement, data, check).
struct XyBlock {
    size_t length = 0;
    uint8_t bytes[3 + 1024 + 2];
};

// The block of `data` (128 or 1024 bytes, the rest NUL) with number `n`.
void xmakeblock(XyBlock* b, uint8_t n, const uint8_t* data, size_t count, size_t size, bool crc);
// YMODEM block 0 for a name and an exact length: 128 bytes, or 1024 when they
// need it; an empty name makes the closing block 0.
void HeaderBlock(XyBlock* b, const uint8_t* name, size_t namelen, uint64_t length, bool crc);

// Sends one file (YMODEM while the session's `batch` setting is on): 0, 1
// too many errors, 2 cancelled, 3 cancelled by the receiver, a file error,
// or -47 while a transfer runs.  After 1 and 2 the receiver has been sent
// the cancel sequence, so that the host's program stops at once.
int32_t XTransmit(const uint8_t* name, int16_t vol, int32_t dir);
// Receives into the named file (XMODEM) or, with an empty name and `batch`
// on, every file of a YMODEM batch into the download folder; codes (and the
// cancel sequence after 1 and 2) as XTransmit.
int32_t XReceive(const uint8_t* name, int16_t vol, int32_t dir);
// Discards arriving bytes until the line has been quiet for `ticks`: 1, or 2
// when cancelled or when it never goes quiet within ten times XModemtimeout.
int Ignore(uint32_t ticks);
