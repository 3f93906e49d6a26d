// The state of a session's FT3270 transfer (ft3270of): a plain record, reset
// at each start; the work areas are sized when a transfer starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Flags of a running transfer.
enum : uint8_t {
    kFtReceiving = 0x01,  // the host sends the file
    kFtText = 0x02,       // a text transfer
    kFtNegotiated = 0x04, // the file has been agreed
    kFtFinishing = 0x08,  // the next host packet gets 'z'
    kFtEndOfFile = 0x10,
    kFtCancel = 0x20,     // the next host packet gets 'l'
    kFt8Bit = 0x40,       // packets travel unpacked
    kFtCharStream = 0x80, // packets end with DEL (VT and H19 sessions)
};

// The session's 3270 flag bit shown at the start and the end of a transfer.
constexpr uint16_t kFt3270Edge = 0x40;

struct Ft3270State {
    uint8_t modechar = 0; // the character of the start
    uint8_t flags = 0;
    uint8_t cancelpresses = 0; // PA1 presses since the start
    uint16_t packetsize = 0;   // data bytes per packet: 150 in a character stream, 2000 in records

    // The character-stream receiver: 0 length, 1 checksum, 2 payload.
    uint8_t rstate = 0;
    uint8_t rindex = 0;
    uint8_t head[8] = {0}; // the four length and four checksum characters
    uint32_t rawlen = 0;   // payload characters received (also past the area's end)

    // Work areas; `raw` holds a received payload before it is decoded.
    std::vector<uint8_t> raw;
    std::vector<uint8_t> data;     // the decoded packet
    std::vector<uint8_t> lastsent; // the last data packet, for a resend
    uint8_t reply[6] = {0};
    uint8_t replylen = 0;

    // The local file: a descriptor in the download folder, written under a
    // temporary name and renamed at the end.
    int fd = -1;
    int dirfd = -1;
    std::string name;     // the leaf in the download folder (UTF-8)
    std::string temp;     // the temporary leaf while receiving
    uint8_t replace = 0;  // the person agreed to replace an existing file
    uint8_t received = 0; // the file arrived whole: it is finished once the transfer is over
    uint32_t total = 0;
    uint32_t sofar = 0;
    std::vector<uint8_t> filebuf; // 1024 bytes gathered before each write
};
