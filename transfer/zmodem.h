// ZMODEM: the frame layer (zframes.cpp) and the two engines (zreceive.cpp,
// zsend.cpp).  Only 16-bit CRC frames are spoken: binary headers are the ZBIN
// form; ZBIN32 headers are skipped as noise and CANFC32 is never offered.
#pragma once
#include "transfer/crc16.h"
#include "transfer/xfer.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum : uint8_t {
    ZPAD = '*',
    ZDLE = 0x18,
    ZBIN = 'A',
    ZHEX = 'B',
    ZCRCE = 'h',
    ZCRCG = 'i',
    ZCRCQ = 'j',
    ZCRCW = 'k',
    ZRUB0 = 'l',
    ZRUB1 = 'm',
};

enum : uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

// Header bytes: positions low byte first; flags ZF0 in byte 3, ZF1 in byte 2.
enum : int { ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3, ZF3 = 0, ZF2 = 1, ZF1 = 2, ZF0 = 3 };

// ZRINIT capabilities (ZF0) and ZSINIT flags.
enum : uint8_t {
    CANFDX = 0x01,
    CANOVIO = 0x02,
    CANBRK = 0x04,
    CANRLE = 0x08,
    CANLZW = 0x10,
    CANFC32 = 0x20,
    ESCCTL = 0x40,
    ESC8 = 0x80,
    TESCCTL = 0x40,
};
// ZFILE conversion (ZF0) and management (ZF1) options.
enum : uint8_t {
    ZCBIN = 1,
    ZCNL = 2,
    ZCRESUM = 3,
    ZMNEWL = 1,
    ZMCRC = 2,
    ZMAPND = 3,
    ZMCLOB = 4,
    ZMNEW = 5,
    ZMDIFF = 6,
    ZMPROT = 7,
    ZMSKNOLOC = 0x80,
};

// Codes of ZdleRead besides data: a frame end character plus this.
constexpr int32_t kGotFrameEnd = 256;
// Results shared by the readers.
enum : int32_t { kZOk = 0, kZTimeout = 1, kZError = 4 };
// The most bytes GetHeader reads while hunting for a header.
constexpr int32_t kHeaderBudget = 3800;
// The receiver's data area: subpackets of up to 8 KiB (sz -8), one byte to spare.
constexpr size_t kZDataMax = 8192;

extern const char* const FrameTypes[20];
// The name of a frame type for the trace (its number above 19).
std::string zframename(uint8_t type);
std::string zframeendname(int32_t end);

// The send buffer every header and subpacket is built in (TxPtr its end).
extern uint8_t* TxBuffer;
extern size_t TxSize;
extern size_t TxPtr;
extern uint8_t lastsent;
// How each byte is escaped: 0 plain, 1 always, 2 CR (after '@' or with Zctlesc), 3 with Zctlesc.
extern const uint8_t zescapeclass[256];
// Escapes one byte into TxBuffer.
void zsendline(uint8_t c);

// Building a header or subpacket into `out` (for tests and the engines).
size_t zhexheader(uint8_t* out, uint8_t type, const uint8_t hdr[4]);
size_t zbinheader(uint8_t* out, uint8_t type, const uint8_t hdr[4]);
size_t zdatasubpacket(uint8_t* out, const uint8_t* data, size_t length, uint8_t end);

// While a ZGather lives, the headers and subpackets sent are gathered and
// offered to the line every kZOffer bytes, which takes what it can without
// waiting; beyond kZAhead bytes it has not taken, the sender waits for it.
// What is left goes whole before an answer is waited for (a read that finds
// the TransferBuffer empty) or when zflush is called; it ends with a flush
// (or, when a cancel is unwinding it, with what was gathered dropped).
constexpr size_t kZGather = size_t(64) << 10;
constexpr size_t kZOffer = size_t(8) << 10;
constexpr size_t kZAhead = kZGather;
struct ZGather {
    ZGather();
    ~ZGather() noexcept(false);
    ZGather(const ZGather&) = delete;
    ZGather& operator=(const ZGather&) = delete;
};
void zflush();

void SendHexHeader(uint8_t type, const uint8_t hdr[4]);
void SendBinaryHeader(uint8_t type, const uint8_t hdr[4]);
void SendDataZM(const uint8_t* data, size_t length, uint8_t end);
int32_t GetHeader(uint8_t* type, uint8_t hdr[4]);
int32_t ReceiveData(uint8_t* buffer, size_t maximum, size_t* length, uint8_t* end);
int32_t ZdleRead(uint8_t* c);

// Header helpers.
inline void stohdr(uint8_t hdr[4], uint32_t pos)
{
    hdr[0] = uint8_t(pos);
    hdr[1] = uint8_t(pos >> 8);
    hdr[2] = uint8_t(pos >> 16);
    hdr[3] = uint8_t(pos >> 24);
}
inline uint32_t rclhdr(const uint8_t hdr[4])
{
    return uint32_t(hdr[0]) | uint32_t(hdr[1]) << 8 | uint32_t(hdr[2]) << 16 | uint32_t(hdr[3]) << 24;
}

// The ZFILE information a receiver reads: name, length, modification time (Unix seconds).
struct ZFileInfo {
    std::string name;
    uint32_t length = 0;
    bool haslength = false;
    uint32_t modtime = 0;
    bool hastime = false;
};
ZFileInfo zparsefileinfo(const uint8_t* data, size_t length);
